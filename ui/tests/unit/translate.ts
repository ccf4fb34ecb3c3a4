// The message function of one language of the catalogue, as the screens call it.
import type { Translate } from '../../src/game/format';
import { createCatalogue } from '../../src/i18n';

import { catalogue } from './tables';

export function translator(language: string): Translate {
  const i18n = createCatalogue(catalogue);
  i18n.global.locale.value = language;
  return (key, values = {}, count) =>
    count === undefined ? i18n.global.t(key, values) : i18n.global.t(key, values, count);
}
