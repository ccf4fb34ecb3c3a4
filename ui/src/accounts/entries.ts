// The stored accounts as the screens list them: one entry per account with its name, kind,
// pictures and UUID, the key the launch statistics file it under, and which entry is current.
import type { AccountLists, Json, JsonObject, ProfileKey } from '../bindings/types';
import { capeUrlFromProfile, skinUrlFromProfile } from './skins';

export type AccountType = 'Microsoft' | 'Yggdrasil' | 'Offline';

/** The settings' `current_account`: {"type", "data": the account record}. */
export interface CurrentAccount {
  type: AccountType;
  data: JsonObject;
}

export interface AccountEntry {
  key: string;
  name: string;
  type: AccountType;
  skinUrl: string | null;
  capeUrl: string | null;
  uuid: string;
  account: CurrentAccount;
}

const text = (value: Json | undefined): string => (typeof value === 'string' ? value : '');
const record = (value: Json | undefined): JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
const list = (value: Json | undefined): JsonObject[] =>
  Array.isArray(value) ? value.map(record) : [];

/** A texture the external account keeps as a picture of its own (a data URL), if any. */
function storedTexture(data: JsonObject, name: string): string | null {
  const url = record(record(data.textures)[name]).url;
  return typeof url === 'string' && url.startsWith('data:') ? url : null;
}

/** The entry of one account record of the given kind. */
export function accountEntry(type: AccountType, data: JsonObject): AccountEntry {
  const account = { type, data };
  if (type === 'Microsoft') {
    const profile = record(data.profile);
    const uuid = text(profile.uuid);
    const active = list(profile.capes).find((cape) => cape.state === 'ACTIVE');
    return {
      key: `microsoft-${uuid}`,
      name: text(profile.profile_name),
      type,
      skinUrl: text(list(profile.skins)[0]?.url) || null,
      capeUrl: text(active?.url) || null,
      uuid,
      account,
    };
  }
  if (type === 'Yggdrasil') {
    const profile = record(data.profile);
    const uuid = text(profile.id);
    return {
      key: `yggdrasil-${uuid}`,
      name: text(profile.name),
      type,
      skinUrl: storedTexture(data, 'SKIN') ?? skinUrlFromProfile(profile),
      capeUrl: storedTexture(data, 'CAPE') ?? capeUrlFromProfile(profile),
      uuid,
      account,
    };
  }
  const uuid = text(data.uuid);
  return {
    key: `offline-${uuid}`,
    name: text(data.name),
    type,
    skinUrl: text(data.skin) || null,
    capeUrl: null,
    uuid,
    account,
  };
}

/** Every stored account: Microsoft, then external, then offline, each in its file's order. */
export function accountEntries(lists: AccountLists): AccountEntry[] {
  return [
    ...lists.microsoft.map((data) => accountEntry('Microsoft', data)),
    ...lists.yggdrasil.map((data) => accountEntry('Yggdrasil', data)),
    ...lists.offline.map((data) => accountEntry('Offline', data)),
  ];
}

/** The settings' current account as a record, or null when it is none or not readable. */
export function currentAccountOf(value: Json): CurrentAccount | null {
  const current = record(value);
  const type = current.type;
  if (type !== 'Microsoft' && type !== 'Yggdrasil' && type !== 'Offline') return null;
  if (Object.keys(record(current.data)).length === 0) return null;
  return { type, data: record(current.data) };
}

/** What tells one stored account from every other of its kind. */
function identity(account: CurrentAccount): string {
  const { type, data } = account;
  if (type === 'Microsoft') return `${type}:${text(record(data.profile).uuid).toLowerCase()}`;
  if (type === 'Yggdrasil') return `${type}:${text(data.identifier).toLowerCase()}`;
  return `${type}:${text(data.uuid).toLowerCase()}`;
}

export function sameAccount(a: CurrentAccount | null, b: CurrentAccount | null): boolean {
  return a !== null && b !== null && identity(a) === identity(b);
}

/** The key the launch statistics keep an account's launches under. */
export function profileKey(account: CurrentAccount): ProfileKey {
  const { type, data } = account;
  if (type === 'Microsoft') return { Microsoft: text(record(data.profile).uuid) };
  if (type === 'Yggdrasil') return { Yggdrasil: text(data.identifier) };
  return { Offline: text(data.uuid) };
}

/** Two API roots name the same server when host and path agree, a trailing "/" aside. */
export function sameServer(a: string, b: string): boolean {
  const parse = (root: string) => {
    try {
      const url = new URL(root.trim());
      return `${url.host}${url.pathname.replace(/\/+$/, '')}`;
    } catch {
      return null;
    }
  };
  const left = parse(a);
  return left !== null && left === parse(b);
}

/**
 * True for an address on plain http whose host is not this computer: a password typed for it
 * would travel unencrypted, so the launcher refuses to send it.
 */
export function sendsPasswordInClear(root: string): boolean {
  let url: URL;
  try {
    url = new URL(root.trim());
  } catch {
    return false;
  }
  if (url.protocol !== 'http:') return false;
  const host = url.hostname.replace(/^\[|\]$/g, '');
  return !(host === 'localhost' || host === '::1' || /^127\.\d+\.\d+\.\d+$/.test(host));
}
