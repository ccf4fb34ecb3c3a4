// Rooms without a browser: room codes, NAT names, the manager's view for each state, the peer
// poll, and the store following the launcher's session through its events and replies.
import { readFileSync } from 'node:fs';

import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import {
  isValidRoomCode,
  managerView,
  natName,
  peerPollInterval,
  stateName,
} from '../../src/multiplayer/rooms';
import { useMultiplayerStore } from '../../src/stores/multiplayer';
import { fakeHost, type FakeHost } from './bridge';

describe('rooms', () => {
  it('checks room codes', () => {
    const valid = ['U/0000-0000-0000-0000', 'U/7000-0000-0000-0000', 'U/BBBB-AAAA-KKKK-AAAA'];
    for (const code of valid) expect(isValidRoomCode(code), code).toBe(true);
    const invalid = [
      'U/1000-0000-0000-0000',
      'U/000a-0000-0000-0000',
      'U/I000-0000-0000-0000',
      'U/O000-0000-0000-0000',
      'U/0000-0000-0000-000 ',
      ' U/0000-0000-0000-0000',
      '0000-0000-0000-0000',
      'U/0000-0000-0000',
      'U/00000-000-0000-0000',
    ];
    for (const code of invalid) expect(isValidRoomCode(code), code).toBe(false);
  });

  // The same table is checked against the room library and the launcher's command
  // (src/multiplayer/room_code_test.cpp): the join field takes exactly what the library does.
  const table = JSON.parse(
    readFileSync(new URL('./fixtures/room-codes.json', import.meta.url), 'utf8'),
  ) as { code: string; valid: boolean; why: string }[];
  it.each(table)('agrees with the room library on $code ($why)', ({ code, valid }) =>
    expect(isValidRoomCode(code)).toBe(valid),
  );

  it('names states, NAT types and the manager view', () => {
    expect(stateName(3)).toBe('host-ok');
    expect(stateName(8)).toBe('unknown');
    expect(stateName(-1)).toBe('unknown');
    expect(stateName('guest-ok')).toBe('guest-ok');
    expect(natName(0)).toBe('Unknown');
    expect(natName(9)).toBe('SymmetricEasyDec');
    expect(natName(12)).toBe('NAT 12');
    const views: [string, string][] = [
      ['waiting', 'waiting'],
      ['host-scanning', 'hostScan'],
      ['host-starting', 'hostScan'],
      ['host-ok', 'hostReady'],
      ['guest-connecting', 'guestJoining'],
      ['guest-starting', 'guestJoining'],
      ['guest-ok', 'guestReady'],
      ['exception', 'exception'],
      ['unknown', 'waiting'],
    ];
    for (const [state, view] of views) {
      expect(managerView(stateName(state), false)).toBe(view);
    }
    expect(managerView(stateName(8), false)).toBe('waiting');
    expect(managerView('host-ok', true)).toBe('guestCodeInput');
  });

  it('polls peers every 10 s with an unknown local NAT type, every 60 s otherwise', () => {
    const peer = (nat: number, local = true) => ({ hostname: 'h', ipv4: '', is_local: local, nat });
    expect(peerPollInterval('host-ok', [peer(0)])).toBe(10_000);
    expect(peerPollInterval('guest-ok', [peer(3)])).toBe(60_000);
    expect(peerPollInterval('guest-ok', [peer(3, false)])).toBe(10_000);
    expect(peerPollInterval('guest-ok', [])).toBe(10_000);
    for (const state of ['waiting', 'host-scanning', 'guest-connecting', 'exception'] as const) {
      expect(peerPollInterval(state, [peer(3)])).toBeNull();
    }
  });
});

describe('the multiplayer store', () => {
  let host: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = fakeHost();
    setActivePinia(createPinia());
  });
  afterEach(() => vi.useRealTimers());

  const settle = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
    await nextTick();
  };
  const calls = (cmd: string) => host.posted.filter((call) => call.cmd === cmd);
  const sessionState = 'plugin:multiplayer|cmd_get_session_state';
  const peers = 'plugin:multiplayer|cmd_query_peers';

  it('follows events and replies, polls peers while connected and resets on leaving', async () => {
    const store = useMultiplayerStore();
    store.init();
    store.init();
    await settle();
    const listen = host.last('plugin:event|listen');
    expect(calls('plugin:event|listen')).toHaveLength(1);
    host.resolve(listen, 1);
    await settle();
    host.resolve(host.last(sessionState), {
      version: 1,
      state: 3,
      room_code: 'U/0000-0000-0000-0000',
      detail: {
        profiles: [{ machine_id: 'm', name: 'Ann', kind: 'HOST', vendor: 'Brask' }],
        error: { code: 4, message: 'late' },
      },
    });
    await settle();
    expect(store.state).toBe('host-ok');
    expect(store.roomCode).toBe('U/0000-0000-0000-0000');
    expect(store.players[0]!.name).toBe('Ann');
    expect(store.fault).toEqual({ code: 4, message: 'late' });
    host.resolve(host.last(peers), [{ hostname: 'me', ipv4: '', is_local: true, nat: 5 }]);
    await settle();
    // Refreshes asked for while one runs become one more after it.
    const event = (type: number, payload: unknown) =>
      host.callback(listen.args.handler as number, {
        event: 'brask-quorrel://event',
        id: 1,
        payload: { sequence: 1, type, payload },
      });
    event(1, null);
    event(2, null);
    await settle();
    expect(calls(sessionState)).toHaveLength(2);
    host.resolve(host.last(sessionState), { version: 2, state: 3, room_code: 'x', detail: 7 });
    await settle();
    expect(store.roomCode).toBe('x');
    expect(calls(sessionState)).toHaveLength(3);
    host.resolve(host.last(sessionState), { version: 3, state: 3, room_code: 'y', detail: 7 });
    await settle();
    expect(store.roomCode).toBe('y');
    expect(calls(sessionState)).toHaveLength(3);
    expect(calls(peers)).toHaveLength(1);

    vi.advanceTimersByTime(60_000);
    expect(calls(peers)).toHaveLength(2);
    event(5, { code: 9, message: 'gone' });
    await settle();
    expect(store.state).toBe('exception');
    expect(store.fault).toEqual({ code: 9, message: 'gone' });
    vi.advanceTimersByTime(120_000);
    expect(calls(peers)).toHaveLength(2);

    const left = store.leaveRoom();
    host.resolve(host.last('plugin:multiplayer|cmd_leave_room'), null);
    await left;
    expect([store.state, store.roomCode, store.players, store.fault]).toEqual([
      'waiting',
      '',
      [],
      null,
    ]);
  });
});
