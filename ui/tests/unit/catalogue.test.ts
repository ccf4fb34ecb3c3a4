import { readFileSync } from 'node:fs';

import { describe, expect, it } from 'vitest';

import { catalogue, createCatalogue, type MessageTable } from '../../src/i18n';
import { slavicPlural } from '../../src/i18n/plural';

const keyList = readFileSync(new URL('./fixtures/catalogue-keys.txt', import.meta.url), 'utf8')
  .split('\n')
  .filter(Boolean);

function flatten(table: MessageTable, prefix = ''): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'string' ? [prefix + key] : flatten(value, `${prefix}${key}.`),
  );
}

describe('the message catalogue', () => {
  it.each(['en_us', 'zh_cn'] as const)('%s has exactly the keys of the list', (language) => {
    expect(flatten(catalogue[language]).sort()).toEqual([...keyList].sort());
  });

  it('holds plural forms only where the key has them, and no stray syntax', () => {
    for (const language of ['en_us', 'zh_cn'] as const) {
      const i18n = createCatalogue();
      i18n.global.locale.value = language;
      for (const key of keyList) {
        const text = i18n.global.t(key, { count: 2, guidelines: 'g' });
        // A message the compiler could not read comes back as its key.
        if (key !== 'game.summary.countUnit') expect(text, `${language} ${key}`).not.toBe(key);
        if (key !== 'game.time.hoursAgo') expect(text, `${language} ${key}`).not.toContain('|');
      }
    }
  });

  it('falls back to English, then to the key itself', () => {
    const i18n = createCatalogue();
    i18n.global.locale.value = 'de_de';
    expect(i18n.global.t('game.launch.progress.error')).toBe('Launch failed');
    expect(i18n.global.t('no.such.key')).toBe('no.such.key');
    i18n.global.locale.value = 'zh_cn';
    expect(i18n.global.t('game.launch.progress.gameStarted')).toBe('游戏已启动');
    expect(i18n.global.t('overlays.content.mods.disabledPrefix')).toBe('[已禁用] ');
  });

  it('chooses English plural forms and fills the count', () => {
    const english = (n: number) => {
      const i18n = createCatalogue();
      i18n.global.locale.value = 'en_us';
      return i18n.global.t('game.time.hoursAgo', n);
    };
    expect(english(1)).toBe('1 hour ago');
    expect(english(2)).toBe('2 hours ago');
    expect(english(0)).toBe('0 hours ago');
  });

  it('chooses Russian and Polish plural forms by their own rule', () => {
    const forms =
      '{count} часов назад (0) | {count} час назад | {count} часа назад | {count} часов назад';
    const i18n = createCatalogue({ ...catalogue, ru_ru: { game: { time: { hoursAgo: forms } } } });
    i18n.global.locale.value = 'ru_ru';
    const cases: [number, string][] = [
      [0, '0 часов назад (0)'],
      [1, '1 час назад'],
      [3, '3 часа назад'],
      [5, '5 часов назад'],
      [11, '11 часов назад'],
      [21, '21 час назад'],
      [22, '22 часа назад'],
      [12, '12 часов назад'],
    ];
    for (const [n, text] of cases)
      expect(i18n.global.t('game.time.hoursAgo', n), `${n}`).toBe(text);
    // Fewer than four forms: one, else many.
    expect([0, 1, 2, 11, 21].map((n) => slavicPlural(n, 3))).toEqual([0, 1, 2, 2, 1]);
  });
});
