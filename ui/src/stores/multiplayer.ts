import { defineStore } from 'pinia';
import { ref, watch } from 'vue';

import {
  createRoom as createRoomCommand,
  getSessionState,
  joinRoom as joinRoomCommand,
  leaveRoom as leaveRoomCommand,
  onSessionEvent,
  queryPeers,
  type Peer,
  type SessionStateName,
} from '../bindings/multiplayer';
import type { Json, JsonObject } from '../bindings/types';
import { peerPollInterval, stateName } from '../multiplayer/rooms';

export interface Player {
  machine_id: string;
  name: string;
  kind: string;
  vendor: string;
}

export interface Fault {
  code: number | string;
  message: string;
}

const isObject = (value: unknown): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function faultOf(value: Json | undefined): Fault {
  const record = isObject(value) ? value : {};
  const code =
    typeof record.code === 'number' || typeof record.code === 'string' ? record.code : '';
  return { code, message: typeof record.message === 'string' ? record.message : '' };
}

// The multiplayer session as the launcher reports it: state, room code, players, peers and the
// last fault, kept up to date by the session events and polled peers. It outlives the dialog.
export const useMultiplayerStore = defineStore('multiplayer', () => {
  const state = ref<SessionStateName>('waiting');
  const roomCode = ref('');
  const players = ref<Player[]>([]);
  const peers = ref<Peer[]>([]);
  const url = ref('');
  const fault = ref<Fault | null>(null);

  let pollTimer: ReturnType<typeof setInterval> | null = null;
  function stopPoll(): void {
    if (pollTimer !== null) clearInterval(pollTimer);
    pollTimer = null;
  }
  function schedulePoll(): void {
    stopPoll();
    const every = peerPollInterval(state.value, peers.value);
    if (every !== null) pollTimer = setInterval(() => void refreshPeers(), every);
  }
  watch(state, schedulePoll);

  async function refreshPeers(): Promise<void> {
    try {
      peers.value = await queryPeers();
    } catch {
      peers.value = [];
    }
    schedulePoll();
  }

  // Refreshes never run side by side. One asked for while another runs is not dropped but
  // becomes one more after it (however many were asked for): the session may have changed after
  // the running one read it, and a room's events come in bursts.
  let refreshing = false;
  let refreshAgain = false;
  async function refresh(): Promise<void> {
    if (refreshing) {
      refreshAgain = true;
      return;
    }
    refreshing = true;
    try {
      const session = await getSessionState();
      state.value = stateName(session.state);
      roomCode.value = session.room_code ?? '';
      const detail: unknown = session.detail;
      if (!isObject(detail)) {
        console.error('The session state carries no detail', detail);
        return;
      }
      if (Array.isArray(detail.profiles)) players.value = detail.profiles as unknown as Player[];
      if (typeof detail.url === 'string') url.value = detail.url;
      if (isObject(detail.error)) fault.value = faultOf(detail.error);
      await refreshPeers();
    } catch (error) {
      console.error('Failed to get the session state', error);
    } finally {
      refreshing = false;
      if (refreshAgain) {
        refreshAgain = false;
        void refresh();
      }
    }
  }

  let initialised = false;
  function init(): void {
    if (initialised) return;
    initialised = true;
    const field = (payload: Json, key: string) => (isObject(payload) ? payload[key] : undefined);
    const subscriptions: Promise<unknown>[] = [
      onSessionEvent('state-changed', (payload) => {
        state.value = stateName(field(payload, 'state'));
        void refresh();
      }),
      onSessionEvent('player-joined', () => void refresh()),
      onSessionEvent('player-left', () => void refresh()),
      onSessionEvent('host-ready', (payload) => {
        const room = field(payload, 'room');
        roomCode.value = typeof room === 'string' ? room : '';
        void refresh();
      }),
      onSessionEvent('guest-ready', (payload) => {
        const address = field(payload, 'url');
        url.value = typeof address === 'string' ? address : '';
        void refresh();
      }),
      onSessionEvent('fault', (payload) => {
        fault.value = faultOf(payload);
        state.value = 'exception';
      }),
    ];
    for (const subscription of subscriptions) {
      subscription.catch((error: unknown) => console.error(error));
    }
    void refresh();
  }

  async function createRoom(playerName: string): Promise<void> {
    fault.value = null;
    await createRoomCommand({ playerName });
  }

  async function joinRoom(code: string, playerName: string): Promise<void> {
    fault.value = null;
    await joinRoomCommand(code, playerName);
  }

  async function leaveRoom(): Promise<void> {
    try {
      await leaveRoomCommand();
    } finally {
      stopPoll();
      state.value = 'waiting';
      roomCode.value = '';
      url.value = '';
      players.value = [];
      peers.value = [];
      fault.value = null;
    }
  }

  return {
    state,
    roomCode,
    players,
    peers,
    url,
    fault,
    init,
    refresh,
    createRoom,
    joinRoom,
    leaveRoom,
  };
});
