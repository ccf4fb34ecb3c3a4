// The page's console output also reaches the launcher's log ("plugin:log|log"), with the place
// in the code that wrote it.
import { invoke } from './core';

/** The log levels of the launcher, as the log command takes them. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

const consoleLevels = [
  ['log', LogLevel.Trace],
  ['debug', LogLevel.Debug],
  ['info', LogLevel.Info],
  ['warn', LogLevel.Warn],
  ['error', LogLevel.Error],
] as const;

export interface LogRecord {
  level: LogLevel;
  message: string;
  location?: string;
}

/** Sends one record to the launcher's log. */
export function sendLog(record: LogRecord): Promise<null> {
  return invoke<null>('plugin:log|log', { ...record });
}

/** The text of a console argument: a text as it is, anything else as its JSON text. */
export function messageText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    const text = JSON.stringify(value);
    if (text !== undefined) return text;
  } catch {
    // A value JSON cannot write (a cycle, a big integer) still gets a text.
  }
  return String(value);
}

// "    at name (file:line:column)" or "    at file:line:column".
const chromeFrame = /^\s*at\s+(?:(.*?)\s+\()?(.*):(\d+):(\d+)\)?\s*$/;

/**
 * Where the caller of the console sits, from a stack trace taken two calls below it (in the
 * function that reads the trace, called by the console wrapper). A trace that begins with
 * "Error" has one frame per line after that word: its fourth line is the caller, written
 * "name@file:line:column" ("<anonymous>" for a frame without a name). A trace of the other kind
 * ("name@place" per line) gives its third named frame that is not native code, as it stands.
 */
export function callerLocation(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split('\n');
  if (lines[0]?.startsWith('Error')) {
    const line = lines[3];
    if (line === undefined) return undefined;
    const frame = chromeFrame.exec(line);
    if (!frame) return line.trim().replace(/^at\s+/, '');
    const [, name, file, row, column] = frame;
    return `${name || '<anonymous>'}@${[file, row, column].join(':')}`;
  }
  const named = lines.filter((line) => {
    const at = line.indexOf('@');
    return at > 0 && !line.slice(at + 1).includes('[native code]');
  });
  return named[2];
}

type ConsoleLike = Pick<Console, 'log' | 'debug' | 'info' | 'warn' | 'error'>;

// Kept apart from the wrapper: the trace is taken here, so the caller is always two frames up.
function locationOfCaller(): string | undefined {
  return callerLocation(new Error().stack);
}

// The console call's stand-in. A declared function keeps a name in the built page, so the
// frame counting of `callerLocation` sees it in every engine's trace.
function wrapper(
  original: (first?: unknown) => void,
  level: LogLevel,
  send: (record: LogRecord) => Promise<unknown>,
): (first?: unknown) => void {
  function forwardToLog(first?: unknown): void {
    original(first);
    const location = locationOfCaller();
    send({ level, message: messageText(first), location }).catch(() => {});
  }
  return forwardToLog;
}

/**
 * Wraps the console's five outputs: each call still writes to the console (its first argument
 * only) and also goes to the log. A log call that fails is dropped: reporting it on the console
 * would send it again.
 */
export function forwardConsole(
  target: ConsoleLike = console,
  send: (record: LogRecord) => Promise<unknown> = sendLog,
): void {
  for (const [method, level] of consoleLevels) {
    target[method] = wrapper(target[method].bind(target), level, send);
  }
}
