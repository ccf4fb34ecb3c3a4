// Multiplayer rooms. The library download is the task object
// `MultiplayerLibraryDownloadTask` (tasks.ts).
import { invoke, listen, type Unsubscribe } from './core';
import type { Json, SessionEvent, SessionState } from './types';

/** A machine of the room; `nat` is the type of the network it is behind (0 when open). */
export interface Peer {
  hostname: string;
  ipv4: string;
  is_local: boolean;
  nat: number;
}

/** Resolves true when the library is present and intact; a rejection means it is not. */
export async function checkLibraryValid(): Promise<boolean> {
  try {
    await invoke<null>('plugin:multiplayer|cmd_check_library_valid');
    return true;
  } catch {
    return false;
  }
}

export const createRoom = (options: { playerName?: string; roomCode?: string } = {}) =>
  invoke<null>('plugin:multiplayer|cmd_create_room', options);
export const joinRoom = (roomCode: string, playerName: string) =>
  invoke<null>('plugin:multiplayer|cmd_join_room', { roomCode, playerName });
export const leaveRoom = () => invoke<null>('plugin:multiplayer|cmd_leave_room');
export const getSessionState = () =>
  invoke<SessionState>('plugin:multiplayer|cmd_get_session_state');
export const queryPeers = () => invoke<Peer[]>('plugin:multiplayer|cmd_query_peers');

export const sessionStates = [
  'waiting',
  'host-scanning',
  'host-starting',
  'host-ok',
  'guest-connecting',
  'guest-starting',
  'guest-ok',
  'exception',
] as const;
export type SessionStateName = (typeof sessionStates)[number] | 'unknown';

export function sessionStateName(state: number): SessionStateName {
  return sessionStates[state] ?? 'unknown';
}

export const sessionEventNames = [
  'state-changed',
  'player-joined',
  'player-left',
  'host-ready',
  'guest-ready',
  'fault',
] as const;
export type SessionEventName = (typeof sessionEventNames)[number];

type SessionHandler = (payload: Json) => void;

const sessionEvent = 'brask-quorrel://event';
const handlers = new Map<SessionEventName, SessionHandler[]>();
let subscription: Promise<Unsubscribe> | null = null;

function dispatch(event: SessionEvent): void {
  const name = sessionEventNames[event.type];
  if (name === undefined) return;
  for (const handler of [...(handlers.get(name) ?? [])]) handler(event.payload);
}

/**
 * Adds a handler for one kind of session event; the page subscribes to the launcher's session
 * events once, with the first handler. Resolves to the function that removes the handler.
 */
export async function onSessionEvent(
  name: SessionEventName,
  handler: SessionHandler,
): Promise<() => void> {
  const list = handlers.get(name) ?? [];
  list.push(handler);
  handlers.set(name, list);
  subscription ??= listen<SessionEvent>(sessionEvent, (record) => dispatch(record.payload));
  try {
    await subscription;
  } catch (error) {
    subscription = null;
    throw error;
  }
  return () => {
    const current = handlers.get(name);
    if (!current) return;
    const at = current.indexOf(handler);
    if (at >= 0) current.splice(at, 1);
    if (current.length === 0) handlers.delete(name);
  };
}
