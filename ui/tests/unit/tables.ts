// Every table of the message catalogue at once, as the tests read them (the page loads a
// language's table when it is first shown).
import type { MessageTable } from '../../src/i18n';

const modules = import.meta.glob<MessageTable>('../../src/i18n/locales/*.ts', {
  eager: true,
  import: 'default',
});

export const catalogue: Record<string, MessageTable> = Object.fromEntries(
  Object.entries(modules).map(([path, table]) => [path.replace(/^.*\/|\.ts$/g, ''), table]),
);
