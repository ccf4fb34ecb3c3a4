import { beforeEach, describe, expect, it, vi } from 'vitest';

import { Channel, invoke, listen, localFileUrl } from '../../src/bindings/core';
import { fakeHost, type FakeHost } from './bridge';

let host: FakeHost;
beforeEach(() => {
  host = fakeHost();
});

describe('invoke', () => {
  it('resolves and rejects by call id, whatever the order of the answers', async () => {
    const first = invoke('plugin:a|one', { x: 1 });
    const second = invoke('plugin:a|two');
    const [one, two] = host.posted;
    expect(one).toMatchObject({ cmd: 'plugin:a|one', args: { x: 1 } });
    expect(two).toMatchObject({ cmd: 'plugin:a|two', args: {} });
    host.reject(two, { kind: 'Io', message: 'denied' });
    host.resolve(one, [1, 2]);
    await expect(first).resolves.toEqual([1, 2]);
    await expect(second).rejects.toEqual({ kind: 'Io', message: 'denied' });
  });
});

describe('Channel', () => {
  function streamed(deliveries: [number, string | 'end'][]): string[] {
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    for (const [index, message] of deliveries) {
      host.callback(channel.id, message === 'end' ? { index, end: true } : { index, message });
    }
    return got;
  }

  it('travels as its callback number', () => {
    const channel = new Channel();
    void invoke('plugin:a|spawn', { onProgress: channel });
    expect(host.last('plugin:a|spawn').args.onProgress).toBe(`__CHANNEL__:${channel.id}`);
  });

  it.each([
    [
      'in order',
      [
        [0, 'a'],
        [1, 'b'],
        [2, 'c'],
        [3, 'end'],
      ],
    ],
    [
      'out of order',
      [
        [2, 'c'],
        [0, 'a'],
        [1, 'b'],
        [3, 'end'],
      ],
    ],
    [
      'with the end before the last messages',
      [
        [0, 'a'],
        [3, 'end'],
        [2, 'c'],
        [1, 'b'],
      ],
    ],
    [
      'with the end first',
      [
        [3, 'end'],
        [1, 'b'],
        [2, 'c'],
        [0, 'a'],
      ],
    ],
  ] as [string, [number, string][]][])('hands messages on in index order, %s', (_, deliveries) => {
    expect(streamed(deliveries)).toEqual(['a', 'b', 'c']);
  });

  it('holds a message that comes early until the ones before it arrived', () => {
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    host.callback(channel.id, { index: 1, message: 'b' });
    expect(got).toEqual([]);
    host.callback(channel.id, { index: 0, message: 'a' });
    expect(got).toEqual(['a', 'b']);
  });

  it('is gone once ended: later messages reach nobody', () => {
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    host.callback(channel.id, { index: 0, message: 'a' });
    host.callback(channel.id, { index: 1, end: true });
    host.callback(channel.id, { index: 1, message: 'late' });
    expect(got).toEqual(['a']);
  });
});

describe('listen', () => {
  it('subscribes, hands events on, and unsubscribes', async () => {
    const handler = vi.fn();
    const subscribed = listen('deep-link://new-url', handler);
    const call = host.last('plugin:event|listen');
    expect(call.args).toEqual({
      event: 'deep-link://new-url',
      target: { kind: 'Any' },
      handler: expect.any(Number),
    });
    host.resolve(call, 7);
    const unsubscribe = await subscribed;
    const record = { event: 'deep-link://new-url', id: 7, payload: ['brask-launcher://x'] };
    host.callback(call.args.handler as number, record);
    expect(handler).toHaveBeenCalledWith(record);

    const done = unsubscribe();
    const unlisten = host.last('plugin:event|unlisten');
    expect(unlisten.args).toEqual({ event: 'deep-link://new-url', eventId: 7 });
    host.resolve(unlisten, null);
    await done;
    host.callback(call.args.handler as number, record);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('drops its callback when the subscription is refused', async () => {
    const handler = vi.fn();
    const subscribed = listen('bad name!', handler);
    const call = host.last('plugin:event|listen');
    host.reject(call, 'invalid args `event` for command `listen`');
    await expect(subscribed).rejects.toMatch(/invalid args/);
    host.callback(call.args.handler as number, { event: 'x', id: 1, payload: null });
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('localFileUrl', () => {
  it('encodes the whole path, and marks a file that changes with the time', () => {
    expect(localFileUrl('/home/a b/bg.png')).toBe('asset://localhost/%2Fhome%2Fa%20b%2Fbg.png');
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    expect(localFileUrl('/x/background', true)).toBe('asset://localhost/%2Fx%2Fbackground?t=1234');
    // A URL that already has a query keeps it whole.
    const internals = (window as unknown as { __BRASK_INTERNALS__: object }).__BRASK_INTERNALS__;
    vi.spyOn(
      internals as { convertFileSrc(path: string): string },
      'convertFileSrc',
    ).mockReturnValue('/asset/%2Fx%2Fbackground?asset=K');
    expect(localFileUrl('/x/background', true)).toBe('/asset/%2Fx%2Fbackground?asset=K&t=1234');
    vi.restoreAllMocks();
  });
});
