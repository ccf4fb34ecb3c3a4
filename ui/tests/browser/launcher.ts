// The launcher under `--serve --test-routes` (or plain `--serve`) with a temporary HOME, and
// Debian's Chromium driven by playwright-core (never a downloaded browser).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { createConnection, createServer, type Server, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { chromium, type BrowserContext, type Page } from 'playwright-core';

export interface Launcher {
  /** The page's address with the run's token. */
  url: string;
  /** "http://127.0.0.1:<port>" */
  base: string;
  token: string;
  /** The key that opens /asset/ alone. */
  assetKey: string;
  home: string;
  /** Lines of standard output so far. */
  lines: string[];
  stop(): Promise<number | null>;
}

function binary(): string {
  const path = process.env.BRASK_BINARY;
  if (!path) throw new Error('BRASK_BINARY names the launcher to test');
  return path;
}

export interface LauncherOptions {
  /** Runs before the launcher starts, with the temporary HOME (files of the data folder). */
  prepare?: (home: string) => void | Promise<void>;
  /** Variables added to the launcher's environment, read after `prepare`. */
  env?: (home: string) => NodeJS.ProcessEnv;
  /**
   * With the test routes (the default) the opener only records what it was asked to open;
   * without them it starts the programs on the launcher's PATH, and no /test/ route answers.
   */
  testRoutes?: boolean;
}

/** The command line that ends with this process, even when the test runner is killed. */
function tiedToThisProcess(program: string): string[] {
  return existsSync('/usr/bin/setpriv')
    ? ['/usr/bin/setpriv', '--pdeathsig', 'TERM', program]
    : [program];
}

export async function startLauncher(options: LauncherOptions = {}): Promise<Launcher> {
  const dir = mkdtempSync(join(tmpdir(), 'brask-browser-'));
  const home = join(dir, 'home');
  const run = join(dir, 'run');
  for (const folder of [home, join(dir, 'tmp'), run])
    mkdirSync(folder, { recursive: true, mode: 0o700 });
  await options.prepare?.(home);
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    TMPDIR: join(dir, 'tmp'),
    XDG_RUNTIME_DIR: run,
    // The start-up update check stays on this machine: a port where nothing answers.
    BRASK_UPDATE_BASE_URL: 'https://127.0.0.1:9',
    ...options.env?.(home),
  };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME']) {
    delete env[name];
  }
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const command = tiedToThisProcess(binary());
  const modes = options.testRoutes === false ? ['--serve'] : ['--serve', '--test-routes'];
  const child: ChildProcess = spawn(command[0], [...command.slice(1), ...modes], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  const lines: string[] = [];
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`no address after 60 s:\n${lines.join('\n')}`)),
      60_000,
    );
    createInterface({ input: child.stdout! }).on('line', (line) => {
      lines.push(line);
      if (line.startsWith('http://')) {
        clearTimeout(timer);
        resolve(line);
      }
    });
    child.on('exit', (code) =>
      reject(new Error(`the launcher ended (${code}):\n${lines.join('\n')}`)),
    );
  });
  const parsed = new URL(url);
  return {
    url,
    base: parsed.origin,
    token: parsed.searchParams.get('token') ?? '',
    assetKey: parsed.searchParams.get('asset') ?? '',
    home,
    lines,
    async stop() {
      child.kill('SIGTERM');
      const code = await exited;
      rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
}

export interface Service {
  /** What the program printed first: its address. */
  url: string;
  stop(): Promise<number | null>;
}

/**
 * A program of fake services from the native test support, named by an environment variable
 * (CTest sets it); it prints its address on its first line and serves until SIGTERM.
 */
export async function startService(variable: string, args: string[] = []): Promise<Service> {
  const program = process.env[variable];
  if (!program) throw new Error(`${variable} names the fake service to start`);
  const command = tiedToThisProcess(program);
  const child = spawn(command[0]!, [...command.slice(1), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} printed no address`)), 30_000);
    createInterface({ input: child.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    child.on('exit', (code) => reject(new Error(`${program} ended (${code})`)));
  });
  return {
    url,
    async stop() {
      child.kill('SIGTERM');
      return exited;
    },
  };
}

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

export interface BrowserOptions {
  /** Variables added to the browser's environment. */
  env?: Record<string, string>;
}

export async function openBrowser(options: BrowserOptions = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'brask-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    ...(options.env ? { env: { ...process.env, ...options.env } as Record<string, string> } : {}),
    headless: true,
    viewport: { width: 840, height: 532 },
    // The window background's camera keeps still: drawn by software, it would take most of a core
    // from the tests. Its own tests ask for motion.
    reducedMotion: 'reduce',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Answers every call of `cmd` from the page with the error given, until `page.unroute`. */
export async function failCommand(page: Page, cmd: string, error: unknown): Promise<void> {
  await page.route('**/ipc', async (route) => {
    const call = JSON.parse(route.request().postData() ?? '{}');
    if (call.cmd !== cmd) return route.continue();
    await route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ id: call.id, ok: false, error }),
    });
  });
}

export interface RawResponse {
  status: number;
  body: string;
}

/** A request with exactly the headers given (a browser would not let a page forge Host). */
export function rawRequest(
  launcher: Launcher,
  method: string,
  path: string,
  headers: Record<string, string>,
  body?: string,
): Promise<RawResponse> {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(launcher.base);
    const req = request({ hostname, port, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

/** A request as the page's bridge would make it: its host, its token in the header. */
export function ownRequest(launcher: Launcher, method: string, path: string, body?: string) {
  return rawRequest(
    launcher,
    method,
    path,
    { Host: new URL(launcher.base).host, 'Brask-Token': launcher.token },
    body,
  );
}

/** Waits until `check` gives a value, up to 10 s. */
export async function eventually<T>(
  check: () => T | undefined | Promise<T | undefined>,
): Promise<T> {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error('the condition did not come about within 10 s');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The settings store every screen shares, reached as a settings screen would.
const settingsStore = 'global_config';

/** Changes settings through the store; each key is a dotted path ("appearance.palette"). */
export function setSettings(page: Page, changes: Record<string, unknown>): Promise<void> {
  return page.evaluate(
    ([changes, name]) => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      const store = app.config.globalProperties.$pinia._s.get(name);
      for (const [path, value] of Object.entries(changes)) {
        const keys = path.split('.');
        const last = keys.pop()!;
        keys.reduce((node, key) => node[key], store)[last] = value;
      }
    },
    [changes, settingsStore] as const,
  );
}

/** The value of a setting in the store, by its dotted path. */
export function storedSetting(page: Page, path: string): Promise<unknown> {
  return page.evaluate(
    ([path, name]) => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      const store = app.config.globalProperties.$pinia._s.get(name);
      return path.split('.').reduce((node, key) => node[key], store);
    },
    [path, settingsStore] as const,
  );
}

export interface Gate {
  /** "http://127.0.0.1:<port>": the service's address as the launcher is to use it. */
  origin: string;
  /** Closes the port and every connection through it: the service is unreachable. */
  down(): Promise<void>;
  /** Opens the same port again, passing connections on to the service. */
  up(): Promise<void>;
}

/**
 * A port on 127.0.0.1 that passes connections on to a service, or refuses them while it is down
 * (it starts down): the network going away and coming back, for one service.
 */
export async function startGate(target: string): Promise<Gate> {
  const { hostname, port } = new URL(target);
  const sockets = new Set<Socket>();
  let server: Server | null = null;
  const listen = (at: number) =>
    new Promise<Server>((resolve, reject) => {
      const opened = createServer((client) => {
        const upstream = createConnection({ host: hostname, port: Number(port) });
        for (const socket of [client, upstream]) {
          sockets.add(socket);
          socket.on('close', () => sockets.delete(socket));
          socket.on('error', () => {
            client.destroy();
            upstream.destroy();
          });
        }
        client.pipe(upstream).pipe(client);
      });
      opened.once('error', reject);
      opened.listen(at, '127.0.0.1', () => resolve(opened));
    });
  const close = async () => {
    const closing = server;
    server = null;
    for (const socket of sockets) socket.destroy();
    if (closing) await new Promise((resolve) => closing.close(resolve));
  };
  server = await listen(0);
  const at = (server.address() as { port: number }).port;
  await close();
  return {
    origin: `http://127.0.0.1:${at}`,
    down: close,
    async up() {
      if (!server) server = await listen(at);
    },
  };
}

/** Every address in an endpoints document with `from`'s origin moved to `to`. */
export function movedEndpoints(
  endpoints: Record<string, unknown>,
  from: string,
  to: string,
): Record<string, unknown> {
  const origin = new URL(from).origin;
  return Object.fromEntries(
    Object.entries(endpoints).map(([name, value]) => [
      name,
      typeof value === 'string' && value.startsWith(origin)
        ? to + value.slice(origin.length)
        : value,
    ]),
  );
}
