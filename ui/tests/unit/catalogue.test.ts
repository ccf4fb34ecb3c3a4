import { readFileSync } from 'node:fs';

import { describe, expect, it, vi } from 'vitest';

import {
  createCatalogue,
  initialLanguage,
  languages,
  loadTable,
  showLanguage,
  startingLanguage,
  type MessageTable,
} from '../../src/i18n';
import { polishPlural, russianPlural } from '../../src/i18n/plural';

import { catalogue } from './tables';

const keyList = readFileSync(new URL('./fixtures/catalogue-keys.txt', import.meta.url), 'utf8')
  .split('\n')
  .filter(Boolean);

function flatten(table: MessageTable, prefix = ''): [string, string][] {
  return Object.entries(table).flatMap(([key, value]): [string, string][] =>
    typeof value === 'string' ? [[prefix + key, value]] : flatten(value, `${prefix}${key}.`),
  );
}

const english = new Map(flatten(catalogue.en_us));
const placeholders = (text: string) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort();
const tags = (text: string) => (text.match(/<\/?\w+/g) ?? []).sort();
const written = languages.map((l) => l.code).filter((code) => code in catalogue);

describe('the message catalogue', () => {
  it.each(written)('%s has exactly the keys it should', (language) => {
    expect(
      flatten(catalogue[language])
        .map(([key]) => key)
        .sort(),
    ).toEqual([...keyList].sort());
  });

  it.each(written)('%s keeps the placeholders, markup and product name of English', (language) => {
    for (const [key, text] of flatten(catalogue[language])) {
      const source = english.get(key)!;
      expect(placeholders(text), `${language} ${key}`).toEqual(placeholders(source));
      expect(tags(text), `${language} ${key}`).toEqual(tags(source));
      if (source.includes('Brask Launcher'))
        expect(text, `${language} ${key}`).toContain('Brask Launcher');
      if (key !== 'game.summary.countUnit') expect(text.trim(), `${language} ${key}`).not.toBe('');
    }
  });

  it.each(written)(
    '%s: every message compiles, and only the hours have plural forms',
    (language) => {
      const i18n = createCatalogue(catalogue);
      i18n.global.locale.value = language;
      for (const key of keyList) {
        const text = i18n.global.t(key, { count: 2, guidelines: 'g' });
        // A message the compiler could not read comes back as its key.
        if (key !== 'game.summary.countUnit') expect(text, `${language} ${key}`).not.toBe(key);
        if (key !== 'game.time.hoursAgo') expect(text, `${language} ${key}`).not.toContain('|');
      }
      const forms = (catalogue[language].game as MessageTable).time as MessageTable;
      const count = (forms.hoursAgo as string).split(' | ').length;
      expect(count, language).toBe(['ru_ru', 'pl_pl'].includes(language) ? 4 : 2);
    },
  );

  it('falls back to English, then to the key itself', () => {
    const i18n = createCatalogue({ ...catalogue, de_de: { game: {} } });
    i18n.global.locale.value = 'de_de';
    expect(i18n.global.t('game.launch.progress.error')).toBe('Launch failed');
    expect(i18n.global.t('no.such.key')).toBe('no.such.key');
    i18n.global.locale.value = 'zh_cn';
    expect(i18n.global.t('game.launch.progress.gameStarted')).toBe('游戏已启动');
    expect(i18n.global.t('overlays.content.mods.disabledPrefix')).toBe('[已禁用] ');
  });

  it('loads a table when its language is first shown and switches every text at once', async () => {
    const i18n = createCatalogue();
    expect(i18n.global.availableLocales).toEqual(['en_us']);
    const shown = showLanguage('de_de', i18n);
    // Until the table is there the catalogue stays in the language it had.
    expect(i18n.global.locale.value).toBe('zh_cn');
    await shown;
    expect(i18n.global.locale.value).toBe('de_de');
    const german = new Map(flatten(catalogue.de_de));
    expect(i18n.global.t('game.launch.progress.gameStarted')).toBe(
      german.get('game.launch.progress.gameStarted'),
    );
    expect(await loadTable('en_us')).toBe(catalogue.en_us);
    expect(await loadTable('xx_xx')).toBeNull();
  });

  it('starts in Chinese with English behind it, until start-up shows the chosen language', () => {
    const i18n = createCatalogue();
    expect(initialLanguage).toBe('zh_cn');
    expect(i18n.global.locale.value).toBe('zh_cn');
    expect(i18n.global.fallbackLocale.value).toBe('en_us');
  });

  it.each([
    // setting, what the system says (an Error: the call fails), language, whether it was asked
    ['ja_jp', 'de_de', 'ja_jp', false],
    ['ja_jp', new Error('no locale'), 'ja_jp', false],
    [null, 'de_de', 'de_de', true],
    [undefined, 'fr_fr', 'fr_fr', true],
    [null, new Error('no locale'), 'zh_cn', true],
    [null, '', 'zh_cn', true],
  ] as const)(
    'starts with the setting %s and the system saying %s in %s',
    async (setting, system, expected, asked) => {
      let calls = 0;
      const systemLanguage = () => {
        calls += 1;
        return system instanceof Error ? Promise.reject(system) : Promise.resolve(system);
      };
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      try {
        expect(await startingLanguage(setting, systemLanguage)).toBe(expected);
      } finally {
        errors.mockRestore();
      }
      expect(calls).toBe(asked ? 1 : 0);
    },
  );

  it('shows the language asked for last when requests overlap, and English without a table', async () => {
    const i18n = createCatalogue();
    await Promise.all([showLanguage('ja_jp', i18n), showLanguage('fr_fr', i18n)]);
    expect(i18n.global.locale.value).toBe('fr_fr');
    await showLanguage('xx_xx', i18n);
    expect(i18n.global.locale.value).toBe('xx_xx');
    expect(i18n.global.t('game.launch.progress.error')).toBe('Launch failed');
  });

  it('chooses English plural forms and fills the count', () => {
    const i18n = createCatalogue(catalogue);
    i18n.global.locale.value = 'en_us';
    const hours = (n: number) => i18n.global.t('game.time.hoursAgo', n);
    expect([1, 2, 0].map(hours)).toEqual(['1 hour ago', '2 hours ago', '0 hours ago']);
  });

  // Counts that must share one form of the message in each language.
  const groups: Record<string, number[][]> = {
    ru_ru: [
      [1, 21, 101, 121],
      [2, 3, 4, 22, 24, 102],
      [5, 11, 12, 14, 20, 25, 111, 112],
    ],
    pl_pl: [[1], [2, 3, 4, 22, 24, 102], [5, 11, 12, 14, 20, 21, 25, 112]],
  };

  it.each(Object.keys(groups).filter((l) => l in catalogue))(
    '%s counts hours by its own rule',
    (language) => {
      const i18n = createCatalogue(catalogue);
      i18n.global.locale.value = language;
      const word = (n: number) => i18n.global.t('game.time.hoursAgo', n).replace(String(n), '#');
      const seen = groups[language].map((group) => {
        for (const n of group) {
          expect(i18n.global.t('game.time.hoursAgo', n), `${n}`).toContain(String(n));
          expect(word(n), `${language} ${n}`).toBe(word(group[0]));
        }
        return word(group[0]);
      });
      expect(new Set(seen).size, language).toBe(seen.length);
    },
  );

  it('picks the Russian and Polish forms by count', () => {
    const cases: [number, number, number][] = [
      // count, Russian form, Polish form (0 none, 1 one, 2 few, 3 many)
      [0, 0, 0],
      [1, 1, 1],
      [3, 2, 2],
      [5, 3, 3],
      [11, 3, 3],
      [12, 3, 3],
      [21, 1, 3],
      [22, 2, 2],
      [111, 3, 3],
      [112, 3, 3],
      [122, 2, 2],
    ];
    for (const [n, ru, pl] of cases) {
      expect(russianPlural(n, 4), `ru ${n}`).toBe(ru);
      expect(polishPlural(n, 4), `pl ${n}`).toBe(pl);
    }
    // Fewer than four forms: none, one, else many.
    expect([0, 1, 2, 11, 21].map((n) => russianPlural(n, 3))).toEqual([0, 1, 2, 2, 1]);
    expect([0, 1, 2, 11, 21].map((n) => polishPlural(n, 3))).toEqual([0, 1, 2, 2, 2]);
  });
});
