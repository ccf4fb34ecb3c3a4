// What the multiplayer screens reckon without the page: room codes, NAT type names, the
// manager's view for a session state and how often the peers are asked for.
import { sessionStates, type Peer, type SessionStateName } from '../bindings/multiplayer';

// The 34 symbols of a room code: digits, then capitals without I and O.
const symbols = '0123456789ABCDEFGHJKLMNPQRSTUVWXYZ';
const codePattern =
  /^U\/([0-9A-HJ-NP-Z]{4})-([0-9A-HJ-NP-Z]{4})-([0-9A-HJ-NP-Z]{4})-([0-9A-HJ-NP-Z]{4})$/;

/**
 * "U/" and four groups of four symbols, read as one base-34 number (the first symbol the least
 * significant digit) that must be divisible by 7.
 */
export function isValidRoomCode(code: string): boolean {
  const match = codePattern.exec(code);
  if (!match) return false;
  // Horner's rule from the most significant digit, modulo 7 throughout.
  const digits = match.slice(1).join('');
  let remainder = 0;
  for (let i = digits.length - 1; i >= 0; i -= 1) {
    remainder = (remainder * 34 + symbols.indexOf(digits[i]!)) % 7;
  }
  return remainder === 0;
}

const natNames = [
  'Unknown',
  'OpenInternet',
  'NoPAT',
  'FullCone',
  'Restricted',
  'PortRestricted',
  'Symmetric',
  'SymUdpFirewall',
  'SymmetricEasyInc',
  'SymmetricEasyDec',
];

export function natName(nat: number): string {
  return natNames[nat] ?? `NAT ${nat}`;
}

/** A state from the launcher: a name as it stands, a number by its place in the list. */
export function stateName(state: unknown): SessionStateName {
  if (typeof state === 'number') return sessionStates[state] ?? 'unknown';
  if (typeof state === 'string' && (sessionStates as readonly string[]).includes(state)) {
    return state as SessionStateName;
  }
  return 'unknown';
}

export type ManagerView =
  | 'waiting'
  | 'hostScan'
  | 'hostReady'
  | 'guestCodeInput'
  | 'guestJoining'
  | 'guestReady'
  | 'exception';

export function managerView(state: SessionStateName, enteringCode: boolean): ManagerView {
  if (enteringCode) return 'guestCodeInput';
  switch (state) {
    case 'host-scanning':
    case 'host-starting':
      return 'hostScan';
    case 'host-ok':
      return 'hostReady';
    case 'guest-connecting':
    case 'guest-starting':
      return 'guestJoining';
    case 'guest-ok':
      return 'guestReady';
    case 'exception':
      return 'exception';
    default:
      return 'waiting';
  }
}

/** Milliseconds between peer queries, or null when the peers are not polled in this state. */
export function peerPollInterval(state: SessionStateName, peers: Peer[]): number | null {
  if (state !== 'host-ok' && state !== 'guest-ok') return null;
  const local = peers.find((peer) => peer.is_local);
  return local && local.nat !== 0 ? 60_000 : 10_000;
}
