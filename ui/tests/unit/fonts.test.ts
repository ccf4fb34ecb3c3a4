// The build's font cuts: which characters need a CJK face, the ranges that name them, and what
// each cut is made to hold.
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { monthName, weekdayName } from '../../src/accounts/calendar';
import { languages } from '../../src/i18n';
import {
  charsetCodePoints,
  cjkCodePoints,
  cjkCuts,
  cutCharacters,
  unicodeRange,
} from '../../vite/fonts';

import { catalogue } from './tables';

describe('the CJK font cuts', () => {
  it.each([
    ['Latin, Cyrillic and typography stay with the Latin faces', 'Añadir Русский “…” ·', []],
    [
      'ideographs, kana, Hangul and full-width punctuation',
      '日本語かナ한！「」',
      [0x300c, 0x300d, 0x304b, 0x30ca, 0x65e5, 0x672c, 0x8a9e, 0xd55c, 0xff01],
    ],
    ['emoji are not theirs, each character counts once', '🏰城城', [0x57ce]],
  ])('%s', (_, text, codes) => expect(cjkCodePoints(text)).toEqual(codes));

  it.each([
    [[], ''],
    [[0x4e00], 'U+4E00'],
    [[0x4e00, 0x4e01, 0x4e02, 0x4e04, 0xac00, 0xac01], 'U+4E00-4E02, U+4E04, U+AC00-AC01'],
  ])('writes %j as the range "%s"', (codes, range) => expect(unicodeRange(codes)).toBe(range));

  it("reads fontconfig's character set of the emoji font", () => {
    expect(charsetCodePoints(' 20 23 30-32 1f3f0\n')).toEqual([
      0x20, 0x23, 0x30, 0x31, 0x32, 0x1f3f0,
    ]);
    expect(charsetCodePoints('')).toEqual([]);
  });

  it("holds every character of its table, the calendar's date names and the language names every picker shows", () => {
    const held = cutCharacters(join(import.meta.dirname, '../../src'));
    const names = languages.map((l) => l.name).join('');
    for (const cut of cjkCuts) {
      const codes = new Set(held.get(cut.family));
      const days = [0, 1, 2, 3, 4, 5, 6].map((day) => weekdayName(day, cut.language));
      const months = Array.from({ length: 12 }, (_, month) => monthName(month, cut.language));
      const table =
        JSON.stringify(catalogue[cut.language]) + names + days.join('') + months.join('');
      const missing = cjkCodePoints(table).filter((code) => !codes.has(code));
      expect(missing.map((c) => String.fromCodePoint(c)).join(''), cut.family).toBe('');
    }
  });
});
