// The page bridge (ui/bridge/bridge.js) in the test's global scope, with the test in the host's
// place: calls collect in `posted`, and the test answers them and calls the page's callbacks.
import { readFileSync } from 'node:fs';
import { runInThisContext } from 'node:vm';

import type { Internals } from '../../src/bindings/core';

export interface PostedCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHost {
  posted: PostedCall[];
  /** The last call of `cmd`. */
  last(cmd: string): PostedCall;
  resolve(call: PostedCall, value: unknown): void;
  reject(call: PostedCall, error: unknown): void;
  callback(id: number, payload: unknown): void;
  /** Lets promise reactions run. */
  settle(): Promise<void>;
}

let host: FakeHost | null = null;

export function fakeHost(): FakeHost {
  if (host) {
    host.posted.length = 0;
    return host;
  }
  const g = globalThis as Record<string, unknown>;
  g.window = globalThis;
  g.document = { addEventListener() {} };
  g.Element = class {};
  runInThisContext(readFileSync(new URL('../../bridge/bridge.js', import.meta.url), 'utf8'));
  const internals = (
    globalThis as unknown as {
      __BRASK_INTERNALS__: Internals & {
        deliver(message: unknown): void;
        attachTransport(send: (text: string) => void): void;
      };
    }
  ).__BRASK_INTERNALS__;
  const posted: PostedCall[] = [];
  internals.attachTransport((text) => posted.push(JSON.parse(text)));
  host = {
    posted,
    last(cmd) {
      const call = posted.findLast((c) => c.cmd === cmd);
      if (!call) throw new Error(`${cmd} was not called; calls: ${posted.map((c) => c.cmd)}`);
      return call;
    },
    resolve: (call, value) => internals.deliver({ id: call.id, ok: true, value }),
    reject: (call, error) => internals.deliver({ id: call.id, ok: false, error }),
    callback: (id, payload) => internals.deliver({ callback: id, payload }),
    settle: () => new Promise((resolve) => setTimeout(resolve, 0)),
  };
  return host;
}
