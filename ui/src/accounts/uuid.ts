// UUIDs as the accounts screens use them: the offline UUID derived from a player's name, and a
// UUID text read as its two 64-bit halves.
import { md5 } from '@noble/hashes/legacy.js';

const hex = (bytes: Uint8Array) => [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');

/** The UUID text 8-4-4-4-12 of 32 hexadecimal digits. */
export function hyphenate(digits: string): string {
  return [
    digits.slice(0, 8),
    digits.slice(8, 12),
    digits.slice(12, 16),
    digits.slice(16, 20),
    digits.slice(20),
  ].join('-');
}

/**
 * The UUID the game gives a player of this name when no authentication service vouches for it:
 * the name-based UUID (version 3) of "OfflinePlayer:" and the name.
 */
export function offlineUuidFromName(name: string): string {
  const digest = md5(new TextEncoder().encode(`OfflinePlayer:${name}`));
  digest[6] = (digest[6]! & 0x0f) | 0x30;
  digest[8] = (digest[8]! & 0x3f) | 0x80;
  return hyphenate(hex(digest));
}

/** 32 hexadecimal digits, or the 8-4-4-4-12 form, in either case. */
export function isUuidText(text: string): boolean {
  return /^[0-9a-f]{32}$/i.test(text) || /^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$/i.test(text);
}

/** The two halves of a UUID; throws "Failed to parse uuid" for any other text. */
export function uuidHalves(text: string): [bigint, bigint] {
  if (!isUuidText(text)) throw new Error('Failed to parse uuid');
  const digits = text.replaceAll('-', '');
  return [BigInt(`0x${digits.slice(0, 16)}`), BigInt(`0x${digits.slice(16)}`)];
}
