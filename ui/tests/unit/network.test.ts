// What a failed request means to a player, read from the launcher's error records and texts.
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  NoCompatibleFile,
  RequestTooSlow,
  failureMessages,
  settledReasons,
  ServiceRefused,
  isUnreachable,
  requestFailure,
  withDeadline,
} from '../../src/network';

describe('a failed request', () => {
  it.each([
    // The transport's texts, as the install, catalogue and account components pass them on.
    [{ kind: 'Network', message: 'Could not resolve host: piston-meta.example' }, 'offline'],
    [
      {
        kind: 'Network',
        message: "Failed to connect to 127.0.0.1 port 40521 after 4 ms: Couldn't connect to server",
      },
      'offline',
    ],
    [{ kind: 'Network', message: 'Recv failure: Connection reset by peer' }, 'offline'],
    [{ kind: 'Network', message: 'Operation timed out after 30001 milliseconds' }, 'slow'],
    [{ kind: 'Network', message: 'Resolving timed out after 5000 milliseconds' }, 'slow'],
    [
      {
        kind: 'Network',
        message: 'HTTP status server error (502 Bad Gateway) for url (http://127.0.0.1:1/x)',
      },
      'service',
    ],
    [{ kind: 'Network', message: 'error decoding response body for url (http://h/)' }, 'service'],
    [{ kind: 'HttpResponse', message: { status: 500, body: 'oops' } }, 'service'],
    [
      { kind: 'Network', message: 'unexpected HTTP status (303 See Other) for url (http://h/)' },
      'service',
    ],
    // A web page where a document or a file was expected, whatever its status or its address.
    [
      {
        kind: 'Network',
        message:
          'the answer for url (http://proxy.timeout/x) is a web page (HTTP status 511 Network Authentication Required), not the expected file: a network sign-in page is the likely cause',
      },
      'webPage',
    ],
    [
      {
        kind: 'Network',
        message:
          'the answer for url (http://h/forge.jar) is a web page, not the expected file: a network sign-in page is the likely cause',
      },
      'webPage',
    ],
    // Every source of a download failed: none could be reached.
    [{ kind: 'AllSourceFailed' }, 'offline'],
    [new RequestTooSlow(45_000), 'slow'],
    [new ServiceRefused({ error: 'not_found' }), 'service'],
    // An address typed without its scheme, a refused update, no file that fits.
    [{ kind: 'UrlParse', message: 'relative URL without a base' }, 'address'],
    [{ kind: 'Network', message: 'relative URL without a base' }, 'address'],
    [{ kind: 'Updater', message: 'Signature verification failed: bad signature' }, 'signature'],
    ['Signature verification failed: bad signature', 'signature'],
    [new NoCompatibleFile('No compatible CurseForge file found for mod 501'), 'noFile'],
    // The launcher's own faults are no network's.
    [{ kind: 'Io', message: 'No space left on device' }, 'other'],
    ['invalid args `mcversion` for command', 'other'],
  ])('%j is %s', (error, reason) => {
    expect(requestFailure(error).reason).toBe(reason);
  });

  it.each([
    [
      { kind: 'Network', message: 'Could not resolve host: x' },
      'Network: Could not resolve host: x',
    ],
    [{ kind: 'AllSourceFailed' }, 'AllSourceFailed'],
    [
      { kind: 'HttpResponse', message: { status: 403, body: 'no' } },
      'HttpResponse: {"status":403,"body":"no"}',
    ],
    [new ServiceRefused({ error: 'x' }), 'The service answered with an error: {"error":"x"}'],
  ])('keeps the technical text of %j', (error, details) => {
    expect(requestFailure(error).details).toBe(details);
  });

  it('names each kind by the catalogue, and offers Retry only where it can help', () => {
    expect(failureMessages('offline').title).toBe('notices.network.offline.title');
    expect(failureMessages('noFile').hint).toBe('failures.noFile.hint');
    expect(failureMessages('webPage').title).toBe('failures.webPage.title');
    expect(failureMessages('webPage', 'signIn')).toEqual({
      title: 'failures.webPage.signInTitle',
      hint: 'failures.webPage.hint',
    });
    expect(failureMessages('offline', 'signIn').title).toBe('notices.network.offline.title');
    expect([...settledReasons].sort()).toEqual(['address', 'noFile']);
  });

  it('counts an error answer of an account server as heard from', () => {
    expect(isUnreachable({ kind: 'HttpResponse', message: { status: 403, body: '' } })).toBe(false);
    expect(isUnreachable({ kind: 'Network', message: 'Could not resolve host: x' })).toBe(true);
  });
});

describe('the page deadline', () => {
  afterEach(() => vi.useRealTimers());

  it('gives the answer that comes in time and says too slow for one that does not', async () => {
    vi.useFakeTimers();
    await expect(withDeadline(Promise.resolve(7), 1000)).resolves.toBe(7);
    const never = withDeadline(new Promise(() => {}), 1000);
    const outcome = expect(never).rejects.toBeInstanceOf(RequestTooSlow);
    await vi.advanceTimersByTimeAsync(1000);
    await outcome;
  });

  it('passes a failure on as it is', async () => {
    const error = { kind: 'Network', message: 'Could not resolve host: x' };
    await expect(withDeadline(Promise.reject(error), 1000)).rejects.toBe(error);
  });
});
