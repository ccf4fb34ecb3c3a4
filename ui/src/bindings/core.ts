// The one road from the page to the launcher: the page bridge `window.__BRASK_INTERNALS__`
// (ui/bridge/bridge.js), which the host puts into the page before its scripts run, whatever
// carries the messages (the window's message handler or the loopback transport). Every binding
// goes through `invoke`; none catches a rejection: the caller decides what to show.

/** The error record a component's command rejects with; the shell's own refusals are texts. */
export interface IpcErrorRecord {
  kind: string;
  message?: unknown;
}
export type IpcError = IpcErrorRecord | string;

export interface Internals {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(callback: (payload: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string, protocol?: string): string;
}

declare global {
  interface Window {
    __BRASK_INTERNALS__?: Internals;
  }
}

function internals(): Internals {
  const bridge = globalThis.window?.__BRASK_INTERNALS__;
  if (!bridge) throw new Error('the launcher bridge is missing from this page');
  return bridge;
}

export type InvokeArgs = Record<string, unknown>;

/** Calls "plugin:<component>|<command>"; resolves with its value (null for nothing). */
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return internals().invoke(cmd, args) as Promise<T>;
}

interface ChannelPayload<T> {
  index: number;
  message?: T;
  end?: boolean;
}

/**
 * A progress channel, created just before the call that reports on it and passed as one of its
 * arguments. Its handler receives the host's messages strictly in index order: early ones wait
 * for those before them, and the end marker drops the channel only once every message before it
 * was handed on.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  #nextIndex = 0;
  #buffered = new Map<number, T>();
  #endIndex: number | null = null;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
    this.id = internals().transformCallback((payload: ChannelPayload<T>) => this.#receive(payload));
  }

  #receive(payload: ChannelPayload<T>): void {
    if (payload.end) this.#endIndex = payload.index;
    else this.#buffered.set(payload.index, payload.message as T);
    while (this.#buffered.has(this.#nextIndex)) {
      const message = this.#buffered.get(this.#nextIndex) as T;
      this.#buffered.delete(this.#nextIndex);
      this.#nextIndex += 1;
      this.onmessage(message);
    }
    if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) {
      internals().unregisterCallback(this.id);
    }
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** One event as a subscriber receives it. */
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => Promise<void>;

/** Subscribes to a host event; resolves to the function that ends the subscription. */
export async function listen<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
): Promise<Unsubscribe> {
  const bridge = internals();
  const callback = bridge.transformCallback(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callback,
    });
  } catch (error) {
    bridge.unregisterCallback(callback);
    throw error;
  }
  return async () => {
    bridge.unregisterCallback(callback);
    await invoke<null>('plugin:event|unlisten', { event, eventId });
  };
}

/**
 * The URL under which the page loads a local file (the host decides which files it serves).
 * A file that can change under the same path gets the current time appended, so the page never
 * shows a stale copy.
 */
export function localFileUrl(path: string, changes = false): string {
  const url = internals().convertFileSrc(path, 'asset');
  // Under the loopback transport the URL already has a query: the key of the local files.
  return changes ? `${url}${url.includes('?') ? '&' : '?'}t=${Date.now()}` : url;
}
