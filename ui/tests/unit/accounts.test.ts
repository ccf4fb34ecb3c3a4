// The accounts screens' own reckoning: offline UUIDs, default skins, pictures named by profiles,
// the activity calendar, the device code's time left and which server or address is which.
import { describe, expect, it } from 'vitest';

import {
  activityLevel,
  calendarLayout,
  dailyCounts,
  weekdayName,
} from '../../src/accounts/calendar';
import { remainingTimeText } from '../../src/accounts/countdown';
import {
  accountEntries,
  profileKey,
  sameServer,
  sendsPasswordInClear,
} from '../../src/accounts/entries';
import {
  capeAccepted,
  defaultSkinForUuid,
  defaultSkins,
  skinUrlFromProfile,
} from '../../src/accounts/skins';
import { translator } from './translate';
import { isUuidText, offlineUuidFromName } from '../../src/accounts/uuid';

const texturesProperty = (document: unknown) => ({
  name: 'textures',
  value: Buffer.from(JSON.stringify(document)).toString('base64'),
  signature: null,
});

describe('offline UUIDs', () => {
  it('are the name-based UUIDs of "OfflinePlayer:" and the name', () => {
    expect(offlineUuidFromName('Steve')).toBe('5627dd98-e6be-3c21-b8a8-e92344183641');
    expect(offlineUuidFromName('Notch')).toBe('b50ad385-829d-3141-a216-7e7d7539ba7f');
    // Not ASCII: the name's UTF-8 bytes.
    expect(offlineUuidFromName('玩家')).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-3[0-9a-f]{3}-[89ab]/);
  });

  it.each([
    ['5627dd98e6be3c21b8a8e92344183641', true],
    ['5627DD98-E6BE-3C21-B8A8-E92344183641', true],
    ['5627dd98-e6be3c21-b8a8-e92344183641', false],
    ['5627dd98e6be3c21b8a8e9234418364', false],
    ['g627dd98e6be3c21b8a8e92344183641', false],
  ])('%s is a UUID text: %s', (text, valid) => expect(isUuidText(text)).toBe(valid));
});

describe('default skins', () => {
  it('are eighteen pictures, slim before wide, in the characters’ order', () => {
    expect(defaultSkins.map((s) => `${s.modelType}-${s.textureName}`).slice(0, 2)).toEqual([
      'slim-alex',
      'slim-ari',
    ]);
    expect(defaultSkins).toHaveLength(18);
    expect(defaultSkins[9]).toMatchObject({ modelType: 'wide', textureName: 'alex' });
    expect(defaultSkins.every((s) => s.url.endsWith('.png'))).toBe(true);
  });

  it('are chosen by the UUID’s 32-bit hash, never a negative index', () => {
    expect(defaultSkinForUuid('00000000-0000-0000-0000-000000000000')).toBe(defaultSkins[0]);
    // hash 5 → entry 5; hash -1 → floorMod(-1, 18) = 17.
    expect(defaultSkinForUuid('00000000000000000000000000000005')).toBe(defaultSkins[5]);
    expect(defaultSkinForUuid('00000000-ffff-ffff-0000-000000000000')).toBe(defaultSkins[17]);
    // The words of a UUID xor to 0x1234567 ^ 0x89abcdef as a signed number.
    const h = (0x01234567 ^ 0x89abcdef) | 0;
    expect(defaultSkinForUuid('01234567-0000-0000-89ab-cdef00000000')).toBe(
      defaultSkins[((h % 18) + 18) % 18],
    );
    expect(() => defaultSkinForUuid('Steve')).toThrow('Failed to parse uuid');
  });
});

describe('pictures of a profile', () => {
  it('come from its "textures" property; anything unreadable gives none', () => {
    const profile = {
      id: 'a',
      name: 'A',
      properties: [texturesProperty({ textures: { SKIN: { url: 'data:image/png;base64,AA' } } })],
    };
    expect(skinUrlFromProfile(profile)).toBe('data:image/png;base64,AA');
    for (const broken of [
      { properties: [{ name: 'textures', value: '!!' }] },
      { properties: [{ name: 'textures', value: btoa('not json') }] },
      { properties: [texturesProperty({ textures: { CAPE: { url: 'x' } } })] },
      { id: 'a' },
      null,
    ]) {
      expect(skinUrlFromProfile(broken as never)).toBeNull();
    }
  });

  it('of an external account prefer the pictures the account keeps', () => {
    const [entry] = accountEntries({
      microsoft: [],
      offline: [],
      yggdrasil: [
        {
          api_root: 'https://skins.example.org/api',
          identifier: 'id-1',
          profile: {
            id: 'p',
            name: 'P',
            properties: [texturesProperty({ textures: { SKIN: { url: 'https://x/skin.png' } } })],
          },
          textures: { SKIN: { url: 'data:image/png;base64,BB', metadata: null } },
        },
      ],
    });
    expect(entry).toMatchObject({ key: 'yggdrasil-p', skinUrl: 'data:image/png;base64,BB' });
    expect(profileKey(entry!.account)).toEqual({ Yggdrasil: 'id-1' });
  });

  it('of a cape are drawn only twice as wide as high and 64 pixels a step', () => {
    expect(capeAccepted(64, 32)).toBe(true);
    expect(capeAccepted(128, 64)).toBe(true);
    expect(capeAccepted(46, 22)).toBe(false);
    expect(capeAccepted(64, 64)).toBe(false);
    expect(capeAccepted(96, 48)).toBe(false);
  });
});

describe('the activity calendar', () => {
  it('of 366 days starting on a Wednesday begins with three empty cells', () => {
    const counts = new Array(366).fill(0);
    const layout = calendarLayout(
      counts,
      new Date(2026, 0, 1, 15, 30),
      translator('zh_cn'),
      'zh_cn',
    );
    expect(layout.cells[0]!.date.getDay()).toBe(3);
    expect(layout.leading).toBe(3);
    expect(layout.columns).toBe(53);
    // January 2025 covers the first five columns; the last column, alone in January 2026, has no
    // label.
    expect(layout.months[0]).toEqual({ label: '1月', left: 32 });
    expect(layout.months.at(-1)!.label).toBe('12月');
    expect(layout.cells[0]!.tooltip).toBe('2025-01-01 · 0 次启动');
  });

  it('names months and days in the language shown', () => {
    const day = new Date(2026, 0, 1);
    const layout = (language: string) =>
      calendarLayout([0, 0, 2], day, translator(language), language);
    expect(layout('en_us').cells[2]!.tooltip).toBe('2026-01-01 · launches: 2');
    const year = (language: string) =>
      calendarLayout(new Array(366).fill(0), day, translator(language), language).months;
    expect(year('en_us').map((m) => m.label)).toContain('Jan');
    expect(year('de_de').map((m) => m.label)).toContain('Mai');
    expect([1, 3, 5].map((d) => weekdayName(d, 'zh_cn'))).toEqual(['周一', '周三', '周五']);
    expect([1, 3, 5].map((d) => weekdayName(d, 'en_us'))).toEqual(['Mon', 'Wed', 'Fri']);
  });

  it('counts launches per local day over the last year', () => {
    const now = new Date(2026, 5, 15, 10, 0);
    const at = (date: Date) => ({
      profile: { Offline: 'u' },
      instance_id: 'i',
      launch_at_unix_secs: date.getTime() / 1000,
    });
    const counts = dailyCounts(
      [
        at(new Date(2026, 5, 15, 0, 0, 1)),
        at(new Date(2026, 5, 15, 9, 0)),
        at(new Date(2025, 5, 15, 0, 0)),
        at(new Date(2025, 5, 14, 23, 59)),
        at(new Date(2026, 5, 16, 0, 1)),
      ],
      now,
    );
    expect(counts).toHaveLength(366);
    expect(counts.at(-1)).toBe(2);
    expect(counts[0]).toBe(1);
    expect(counts.reduce((a, b) => a + b)).toBe(3);
  });

  it.each([
    [0, 0],
    [1, 1],
    [2, 1],
    [3, 2],
    [5, 2],
    [10, 3],
    [11, 4],
  ])('shows %i launches at level %i', (count, level) => expect(activityLevel(count)).toBe(level));
});

describe('sign-in helpers', () => {
  it.each([
    [0, '0 秒', '0 s'],
    [-3, '0 秒', '0 s'],
    [42, '42 秒', '42 s'],
    [60, '1 分 00 秒', '1 min 00 s'],
    [845, '14 分 05 秒', '14 min 05 s'],
  ])('shows %i seconds left as %s, in English %s', (seconds, chinese, english) => {
    expect(remainingTimeText(seconds, translator('zh_cn'))).toBe(chinese);
    expect(remainingTimeText(seconds, translator('en_us'))).toBe(english);
  });

  it('takes a server with and without its trailing "/" as the same', () => {
    expect(sameServer('https://skins.example.org/api/', 'https://skins.example.org/api')).toBe(
      true,
    );
    expect(sameServer('https://skins.example.org/api', 'https://skins.example.org/api2')).toBe(
      false,
    );
    expect(sameServer('https://a.example.org/api', 'https://b.example.org/api')).toBe(false);
    expect(sameServer('not a url', 'not a url')).toBe(false);
  });

  it.each([
    ['http://skins.example.org/api', true],
    ['http://192.168.1.4:8080/api', true],
    ['https://skins.example.org/api', false],
    ['http://127.0.0.1:8080/api', false],
    ['http://localhost/api', false],
    ['http://[::1]:80/api', false],
    ['skins.example.org', false],
  ])('warns of a password sent in clear to %s: %s', (root, warns) =>
    expect(sendsPasswordInClear(root)).toBe(warns),
  );
});
