// The bridge's loopback carrier (a page over http://127.0.0.1 under --serve) in a fresh script
// context with a fake window: where the run's token goes, and how the event stream is read.
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';

import { describe, expect, it } from 'vitest';

const source = readFileSync(new URL('../../bridge/bridge.js', import.meta.url), 'utf8');

interface Sent {
  url: string;
  headers: Record<string, string>;
  body?: string;
}

interface Internals {
  invoke(cmd: string, args?: object): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void): number;
  convertFileSrc(path: string): string;
}

// A page loaded from `address`, with `stored` already in its session storage (a reload).
function loadPage(address: string, stored: Record<string, string> = {}) {
  const url = new URL(address);
  const sent: Sent[] = [];
  const storage = new Map(Object.entries(stored));
  const addresses: string[] = [];
  let feed: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({
    start: (controller) => void (feed = controller),
  });
  const fetch = async (
    target: string,
    init: { headers: Record<string, string>; body?: string },
  ) => {
    sent.push({ url: target, headers: init.headers, body: init.body });
    if (target === '/events') return new Response(stream);
    const { id, cmd } = JSON.parse(init.body!);
    return new Response(JSON.stringify({ id, ok: true, value: cmd }));
  };
  const window: Record<string, unknown> = {
    location: {
      protocol: url.protocol,
      search: url.search,
      pathname: url.pathname,
      hash: url.hash,
    },
    history: {
      state: null,
      replaceState: (_: unknown, __: string, to: string) => addresses.push(to),
    },
    sessionStorage: {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => storage.set(key, value),
    },
  };
  window.window = window;
  runInNewContext(source, {
    window,
    fetch,
    document: { addEventListener() {} },
    Element: class {},
    URLSearchParams,
    TextDecoderStream,
    setTimeout,
  });
  return {
    internals: window.__BRASK_INTERNALS__ as Internals,
    sent,
    storage,
    addresses,
    // Bytes of the event stream as the host writes them.
    stream: (bytes: string | Uint8Array) =>
      feed.enqueue(typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

describe('the loopback carrier', () => {
  it('takes the keys out of the address and sends the token as a header, never a cookie', async () => {
    const page = loadPage('http://127.0.0.1:4000/?token=T0&asset=K0#top');
    expect(page.addresses).toEqual(['/#top']);
    expect(Object.fromEntries(page.storage)).toEqual({ 'brask-token': 'T0', 'brask-asset': 'K0' });
    expect(page.internals.convertFileSrc('/d/a b.png')).toBe('/asset/%2Fd%2Fa%20b.png?asset=K0');

    const answer = page.internals.invoke('plugin:a|one', { x: 1 });
    await settle();
    // Calls wait for the stream's session.
    expect(page.sent.map((s) => s.url)).toEqual(['/events']);
    expect(page.sent[0]!.headers).toEqual({ 'Brask-Token': 'T0' });
    page.stream('event: session\ndata: 7\n\n');
    expect(await answer).toBe('plugin:a|one');
    expect(page.sent[1]).toMatchObject({
      url: '/ipc',
      headers: { 'Brask-Token': 'T0', 'Brask-Session': '7' },
    });
  });

  it('finds the keys in the session storage after a reload', async () => {
    const page = loadPage('http://127.0.0.1:4000/', { 'brask-token': 'T1', 'brask-asset': 'K1' });
    expect(page.addresses).toEqual([]);
    expect(page.internals.convertFileSrc('/x')).toBe('/asset/%2Fx?asset=K1');
    await settle();
    expect(page.sent[0]!.headers).toEqual({ 'Brask-Token': 'T1' });
  });

  it('delivers each message of the stream whole, however the stream is cut', async () => {
    const page = loadPage('http://127.0.0.1:4000/?token=T&asset=K');
    const seen: unknown[] = [];
    const callback = page.internals.transformCallback((payload) => seen.push(payload));
    await settle();
    const message = JSON.stringify({ callback, payload: { text: 'a\u00e9b' } });
    const text = `event: session\ndata: 1\n\n: still here\n\ndata: ${message}\n\ndata: ${message}\n\n`;
    const bytes = new TextEncoder().encode(text);
    // Cut inside a line, inside a character and between the two line ends of a message's end.
    const inCharacter = bytes.indexOf(0xc3) + 1;
    const upToEnd = text.slice(0, text.indexOf('}}\n\n') + 3);
    const betweenEnds = new TextEncoder().encode(upToEnd).length;
    for (const [from, to] of [
      [0, 30],
      [30, inCharacter],
      [inCharacter, betweenEnds],
      [betweenEnds, bytes.length],
    ]) {
      page.stream(bytes.slice(from, to));
    }
    await settle();
    expect(seen).toEqual([{ text: 'a\u00e9b' }, { text: 'a\u00e9b' }]);
  });
});
