// The built page in Chromium against the launcher's loopback transport: the same page, bridge
// and host as in the window, carried over HTTP.
import { createServer, type Server } from 'node:http';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  eventually,
  openBrowser,
  ownRequest,
  rawRequest,
  startLauncher,
  type Browser,
  type Launcher,
} from './launcher';

let launcher: Launcher;
let browser: Browser;

interface Outcome {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

// A call through the page's bridge; resolves to {ok, value} or {ok: false, error}.
function call(cmd: string, args: object = {}): Promise<Outcome> {
  return browser.page.evaluate(
    ([cmd, args]) =>
      window.__BRASK_INTERNALS__!.invoke(cmd, args).then(
        (value): Outcome => ({ ok: true, value }),
        (error): Outcome => ({ ok: false, error }),
      ),
    [cmd, args] as const,
  );
}

beforeAll(async () => {
  launcher = await startLauncher();
  browser = await openBrowser();
  await browser.page.goto(launcher.url);
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
});

describe('the page', () => {
  it('loads, asks for the platform and the data folders before it shows the game view', async () => {
    await browser.page.locator('.game-view').waitFor({ timeout: 30_000 });
    const [platform, location] = await browser.page.evaluate(() => [
      window.__PLATFORM__,
      window.__DATA_LOCATION__,
    ]);
    expect(platform).toMatchObject({ os_family: 'Linux', arch: 'X64' });
    expect(location?.root).toBe(join(launcher.home, '.brask'));
    // The address no longer carries the token: the bridge holds it, and no cookie does.
    expect(browser.page.url()).toBe(`${launcher.base}/`);
    expect(await browser.context.cookies()).toEqual([]);
    const shots = process.env.BRASK_SCREENSHOT_DIR;
    if (shots) await browser.page.screenshot({ path: join(shots, 'browser-home.png') });
  });

  it('receives an event the host emits', async () => {
    await browser.page.evaluate(async () => {
      const internals = window.__BRASK_INTERNALS__!;
      const seen: unknown[] = [];
      (window as unknown as { seen: unknown[] }).seen = seen;
      const handler = internals.transformCallback((record: never) => seen.push(record));
      await internals.invoke('plugin:event|listen', {
        event: 'test://ping',
        target: { kind: 'Any' },
        handler,
      });
    });
    const emitted = await ownRequest(
      launcher,
      'POST',
      '/test/emit',
      JSON.stringify({ event: 'test://ping', payload: { n: 1 } }),
    );
    expect(emitted.status).toBe(200);
    const seen = await eventually(() =>
      browser.page.evaluate(() => {
        const list = (window as unknown as { seen: unknown[] }).seen;
        return list.length > 0 ? list : undefined;
      }),
    );
    expect(seen).toEqual([{ event: 'test://ping', id: expect.any(Number), payload: { n: 1 } }]);
  });

  it('streams a channel in order to its end', async () => {
    // A file served slowly, so that the download reports on its way.
    const chunks = 6;
    const server: Server = createServer((_, res) => {
      res.writeHead(200, { 'Content-Length': String(chunks * 1000) });
      let sent = 0;
      const timer = setInterval(() => {
        res.write(Buffer.alloc(1000, 97));
        if (++sent === chunks) {
          clearInterval(timer);
          res.end();
        }
      }, 100);
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const port = (server.address() as AddressInfo).port;
    const file = join(launcher.home, '.brask', 'downloads', 'slow.bin');
    try {
      const result = await browser.page.evaluate(
        async ([url, file]) => {
          const internals = window.__BRASK_INTERNALS__!;
          const messages: { index: number; message?: { completedBytes: number }; end?: boolean }[] =
            [];
          const channel = internals.transformCallback((payload: never) => messages.push(payload));
          const answer = await internals.invoke('plugin:download|cmd_spawn_download_task', {
            downloadTask: { url, file, size_bytes: null, checksum: 'None', task_type: 'Unknown' },
            taskId: crypto.randomUUID(),
            channel: `__CHANNEL__:${channel}`,
          });
          // The end marker travels after the answer.
          const deadline = Date.now() + 5000;
          while (!messages.some((m) => m.end) && Date.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
          return { answer, messages };
        },
        [`http://127.0.0.1:${port}/slow.bin`, file] as const,
      );
      expect(result.answer).toBeNull();
      const { messages } = result;
      expect(messages.length).toBeGreaterThan(2);
      expect(messages.map((m) => m.index)).toEqual(messages.map((_, i) => i));
      expect(messages.at(-1)).toEqual({ index: messages.length - 1, end: true });
      const bytes = messages.filter((m) => m.message).map((m) => m.message!.completedBytes);
      expect(bytes).toEqual([...bytes].sort((a, b) => a - b));
      expect(bytes.at(-1)).toBeGreaterThan(0);
      expect(readFileSync(file).length).toBe(chunks * 1000);
    } finally {
      server.close();
    }
  });

  it('is refused a command the capability list does not grant', async () => {
    expect(await call('plugin:window|set_size', { width: 1, height: 1 })).toEqual({
      ok: false,
      error: 'Command plugin:window|set_size not allowed by ACL',
    });
  });

  it("answers the shell's own commands and refuses a second page or the developer tools", async () => {
    const answers: [string, object, unknown][] = [
      ['plugin:app|name', {}, 'Brask Launcher'],
      ['plugin:app|identifier', {}, 'app.tarvex.launcher'],
      ['plugin:app|version', {}, '0.1.0-alpha.2'],
      ['plugin:app|bundle_type', {}, null],
      ['plugin:deep-link|get_current', {}, null],
      ['plugin:window|title', {}, 'Brask Launcher'],
      ['plugin:window|get_all_windows', {}, ['main']],
      ['plugin:window|inner_size', {}, { width: 840, height: 532 }],
      ['plugin:window|outer_size', {}, { width: 840, height: 532 }],
      ['plugin:window|inner_position', {}, { x: 0, y: 0 }],
      ['plugin:window|scale_factor', {}, 1],
      ['plugin:window|available_monitors', {}, []],
      ['plugin:window|current_monitor', {}, null],
      ['plugin:window|theme', {}, null],
      ['plugin:window|is_decorated', {}, false],
      ['plugin:window|is_resizable', {}, true],
      ['plugin:window|is_minimized', {}, false],
      ['plugin:window|is_visible', {}, true],
      ['plugin:window|set_simple_fullscreen', { value: false }, null],
      ['plugin:webview|get_all_webviews', {}, [{ windowLabel: 'main', label: 'main' }]],
      ['plugin:webview|webview_size', {}, { width: 840, height: 532 }],
      ['plugin:webview|webview_position', {}, { x: 0, y: 0 }],
    ];
    for (const [cmd, args, value] of answers) {
      expect(await call(cmd, args), cmd).toEqual({ ok: true, value });
    }
    expect(await call('plugin:window|title', { label: 'other' })).toEqual({
      ok: false,
      error: 'window not found',
    });
    for (const cmd of [
      'plugin:webview|create_webview',
      'plugin:webview|internal_toggle_devtools',
    ]) {
      expect(await call(cmd, { label: 'second' })).toEqual({
        ok: false,
        error: `Command ${cmd} not allowed by ACL`,
      });
    }
    const recorded = JSON.parse((await ownRequest(launcher, 'GET', '/test/window')).body) as {
      command: string;
    }[];
    expect(recorded.map((entry) => entry.command)).toContain('set_simple_fullscreen');
  });

  it("delivers the page's own events to its listeners, to the one window only", async () => {
    const seen = await browser.page.evaluate(async () => {
      const internals = window.__BRASK_INTERNALS__!;
      const seen: unknown[] = [];
      const handler = internals.transformCallback((record: { payload: unknown }) =>
        seen.push(record.payload),
      );
      await internals.invoke('plugin:event|listen', {
        event: 'page://note',
        target: { kind: 'Any' },
        handler,
      });
      await internals.invoke('plugin:event|emit', { event: 'page://note', payload: 'to all' });
      await internals.invoke('plugin:event|emit_to', {
        target: { kind: 'WebviewWindow', label: 'elsewhere' },
        event: 'page://note',
        payload: 'to nobody',
      });
      await internals.invoke('plugin:event|emit_to', {
        target: 'main',
        event: 'page://note',
        payload: 'to main',
      });
      const deadline = Date.now() + 5000;
      while (seen.length < 2 && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return seen;
    });
    expect(seen).toEqual(['to all', 'to main']);
  });

  it('opens web links and data folders, nothing else', async () => {
    const refused = await call('plugin:opener|open_url', { url: 'ftp://files.example/x' });
    expect(refused.ok).toBe(false);
    expect(refused.error).toMatch(/^Not allowed to open the URL ftp:\/\/files\.example\/x/);
    expect(await call('plugin:opener|open_url', { url: 'https://example.org/' })).toEqual({
      ok: true,
      value: null,
    });
    // Folders of the data folder open through the same opener; others do not.
    const logs = join(launcher.home, '.brask', 'logs');
    expect(await call('open_path', { path: logs })).toEqual({ ok: true, value: null });
    expect((await call('open_path', { path: '/etc' })).ok).toBe(false);
    const opened = await ownRequest(launcher, 'GET', '/test/opened');
    expect(JSON.parse(opened.body)).toEqual([
      ['xdg-open', 'https://example.org/'],
      ['xdg-open', logs],
    ]);
  });

  it('loads local files of the data folder and nothing outside it', async () => {
    const picture = join(launcher.home, '.brask', 'pictures', 'dot.svg');
    mkdirSync(join(launcher.home, '.brask', 'pictures'), { recursive: true });
    writeFileSync(picture, '<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"/>');
    const sizes = await browser.page.evaluate(async (path) => {
      const load = (src: string) =>
        new Promise<string>((resolve) => {
          const image = new Image();
          image.onload = () => resolve(`${image.naturalWidth}x${image.naturalHeight}`);
          image.onerror = () => resolve('refused');
          image.src = src;
        });
      const internals = window.__BRASK_INTERNALS__!;
      return [
        await load(internals.convertFileSrc(path)),
        await load(internals.convertFileSrc('/etc/passwd')),
      ];
    }, picture);
    expect(sizes).toEqual(['3x2', 'refused']);
    for (const path of ['/asset/etc/passwd', '/asset/%2Fetc%2Fpasswd']) {
      expect((await ownRequest(launcher, 'GET', path)).status).toBe(403);
    }
    // The asset key opens files and nothing else; without it or the token, nothing opens.
    const host = { Host: new URL(launcher.base).host };
    const encoded = `/asset/${encodeURIComponent(picture)}`;
    const byKey = `?asset=${launcher.assetKey}`;
    expect((await rawRequest(launcher, 'GET', encoded + byKey, host)).status).toBe(200);
    expect((await rawRequest(launcher, 'GET', encoded, host)).status).toBe(403);
    const tokenAsKey = `${encoded}?asset=${launcher.token}`;
    expect((await rawRequest(launcher, 'GET', tokenAsKey, host)).status).toBe(403);
    expect((await rawRequest(launcher, 'GET', `/test/opened${byKey}`, host)).status).toBe(403);
    const call = JSON.stringify({ id: 1, cmd: 'plugin:platform|cmd_get_platform_info' });
    expect((await rawRequest(launcher, 'POST', `/ipc${byKey}`, host, call)).status).toBe(403);
  });

  it('gives no other server on 127.0.0.1 the token or the asset key', async () => {
    // Another program's server on this machine, reached by the same browser.
    const seen: string[] = [];
    const other: Server = createServer((req, res) => {
      seen.push(JSON.stringify({ url: req.url, headers: req.headers }));
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<html><body>another server</body></html>');
    });
    await new Promise<void>((resolve) => other.listen(0, '127.0.0.1', resolve));
    const { port } = other.address() as AddressInfo;
    const visitor = await browser.context.newPage();
    try {
      await visitor.goto(`http://127.0.0.1:${port}/`);
      await visitor.evaluate(() =>
        fetch('/again', { credentials: 'include' }).then((response) => response.text()),
      );
      await visitor.goto(`http://localhost:${port}/`);
    } finally {
      await visitor.close();
      other.close();
    }
    expect(seen.length).toBeGreaterThanOrEqual(3);
    for (const request of seen) {
      expect(request).not.toContain(launcher.token);
      expect(request).not.toContain(launcher.assetKey);
    }
    const cookies = JSON.stringify(await browser.context.cookies());
    expect(cookies).not.toContain(launcher.token);
  });

  it('sends console output to the log with where it was written; Trace is dropped', async () => {
    await browser.page.evaluate(
      '(function browserTestCaller() { console.warn("browser test warning"); })()',
    );
    const log = join(launcher.home, '.brask', 'logs', 'brask-launcher.log');
    const line = await eventually(() =>
      readFileSync(log, 'utf8')
        .split('\n')
        .find((l) => l.endsWith('[WARN] browser test warning')),
    );
    expect(line).toMatch(/\]\[webview:browserTestCaller@.*:\d+:\d+\]\[WARN\] /);
    expect(readFileSync(log, 'utf8')).not.toContain('Frontend loaded');
  });
});

describe('requests that are not the page', () => {
  it('run nothing without the token', async () => {
    const open = JSON.stringify({
      id: 1,
      cmd: 'plugin:opener|open_url',
      args: { url: 'https://without-token.example/' },
    });
    const refused = await rawRequest(
      launcher,
      'POST',
      '/ipc',
      { Host: new URL(launcher.base).host },
      open,
    );
    expect(refused.status).toBe(403);
    const wrong = await rawRequest(
      launcher,
      'POST',
      '/ipc',
      { Host: new URL(launcher.base).host, 'Brask-Token': '0123' },
      open,
    );
    expect(wrong.status).toBe(403);
    // A cookie carries nothing: the token in one is no token.
    const cookie = await rawRequest(
      launcher,
      'POST',
      '/ipc',
      { Host: new URL(launcher.base).host, Cookie: `brask_token=${launcher.token}` },
      open,
    );
    expect(cookie.status).toBe(403);
    const opened = JSON.parse((await ownRequest(launcher, 'GET', '/test/opened')).body);
    expect(JSON.stringify(opened)).not.toContain('without-token');
  });

  it.each([
    ['a foreign Host', { Host: 'attacker.example' }],
    ['a foreign Origin', { Origin: 'http://attacker.example' }],
    ['the right host on another port', { Host: '127.0.0.1:1' }],
  ])('are refused with %s', async (_, headers) => {
    const request = JSON.stringify({ id: 1, cmd: 'plugin:platform|cmd_get_platform_info' });
    const answer = await rawRequest(
      launcher,
      'POST',
      '/ipc',
      { Host: new URL(launcher.base).host, 'Brask-Token': launcher.token, ...headers },
      request,
    );
    expect(answer.status).toBe(403);
  });

  it('answer /ipc with the token as a headless line would', async () => {
    const answer = await ownRequest(
      launcher,
      'POST',
      '/ipc',
      JSON.stringify({ id: 'a', cmd: 'plugin:platform|cmd_get_platform_info' }),
    );
    expect(answer.status).toBe(200);
    expect(JSON.parse(answer.body)).toMatchObject({
      id: 'a',
      ok: true,
      value: { os_family: 'Linux' },
    });
  });
});
