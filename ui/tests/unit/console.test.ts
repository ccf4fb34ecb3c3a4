import { describe, expect, it, vi } from 'vitest';

import {
  LogLevel,
  callerLocation,
  forwardConsole,
  messageText,
  type LogRecord,
} from '../../src/bindings/console';

describe('callerLocation', () => {
  const page = 'http://127.0.0.1:4000/assets/index-abc.js';
  const chrome = (caller: string) =>
    [
      'Error',
      `    at vc (${page}:1:100)`,
      `    at r (${page}:1:200)`,
      caller,
      '    at x (y:1:1)',
    ].join('\n');
  const webkit = (...frames: string[]) => frames.join('\n');

  it.each([
    ['a named caller', chrome(`    at loadSettings (${page}:2:300)`), `loadSettings@${page}:2:300`],
    ['a caller without a name', chrome(`    at ${page}:3:4`), `<anonymous>@${page}:3:4`],
    [
      'a method',
      chrome(`    at Object.save [as run] (${page}:5:6)`),
      `Object.save [as run]@${page}:5:6`,
    ],
    ['a constructor', chrome(`    at new Store (${page}:7:8)`), `new Store@${page}:7:8`],
    ['a trace too short', 'Error\n    at vc (a:1:1)\n    at r (a:1:2)', undefined],
    [
      'the third named frame of the other form',
      webkit(
        'vc@brask://localhost/a.js:1:1',
        'r@brask://localhost/a.js:1:2',
        'caller@brask://localhost/a.js:3:4',
        'outer@brask://localhost/a.js:5:6',
      ),
      'caller@brask://localhost/a.js:3:4',
    ],
    [
      'frames without a name and native code skipped',
      webkit('vc@a.js:1:1', '@a.js:1:2', 'forEach@[native code]', 'r@a.js:1:3', 'caller@a.js:1:4'),
      'caller@a.js:1:4',
    ],
    ['no trace', undefined, undefined],
  ])('%s', (_, stack, location) => {
    expect(callerLocation(stack)).toBe(location);
  });
});

describe('messageText', () => {
  it.each([
    ['text', 'text'],
    [{ a: 1 }, '{"a":1}'],
    [[1, 'b'], '[1,"b"]'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
    [10n, '10'],
  ])('%s becomes %s', (value, text) => {
    expect(messageText(value)).toBe(text);
  });
});

describe('forwardConsole', () => {
  function fakeConsole() {
    return { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  }

  it('writes the first argument to the console and sends it at its level, from its caller', () => {
    const target = fakeConsole();
    const originals = { ...target };
    const sent: LogRecord[] = [];
    forwardConsole(target, async (record) => sent.push(record));

    function theCaller() {
      target.warn('careful', 'ignored');
      target.log({ loaded: true });
    }
    theCaller();
    target.error('broken');
    target.info('told');
    target.debug('detail');

    expect(originals.warn).toHaveBeenCalledWith('careful');
    expect(originals.log).toHaveBeenCalledWith({ loaded: true });
    expect(sent.map(({ level, message }) => [level, message])).toEqual([
      [LogLevel.Warn, 'careful'],
      [LogLevel.Trace, '{"loaded":true}'],
      [LogLevel.Error, 'broken'],
      [LogLevel.Info, 'told'],
      [LogLevel.Debug, 'detail'],
    ]);
    expect(sent[0].location).toMatch(/^theCaller@.*console\.test\.ts:\d+:\d+$/);
  });

  it('drops a record the launcher refused, without writing to the console again', async () => {
    const target = fakeConsole();
    const originals = { ...target };
    forwardConsole(target, () => Promise.reject(new Error('no launcher')));
    target.error('once');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(originals.error).toHaveBeenCalledTimes(1);
  });
});
