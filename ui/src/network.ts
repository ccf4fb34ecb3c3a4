// What a failed request to an outside service means to a player: the service could not be
// reached, it answered with an error, no answer came in time, or a web page came in place of
// the file (a network's sign-in page, most likely); or the request could not be
// made as it was asked (an address without its scheme), what came back is refused (an update
// without a matching signature), or the catalogue has no file that fits. The launcher's error
// records carry the transport's own text; the kind of failure is read from it, and the text
// itself stays available as the details. The page words each kind from its catalogue.
import { messageText } from './bindings/console';

export type FailureReason =
  'offline' | 'service' | 'slow' | 'webPage' | 'address' | 'signature' | 'noFile' | 'other';

/** The kinds a Retry cannot mend: the person has to change something first. */
export const settledReasons: ReadonlySet<FailureReason> = new Set(['address', 'noFile']);

/** What the failed request asked for: a file or a document, or a sign-in service's answer. */
export type RequestAim = 'file' | 'signIn';

/** The catalogue's title and hint of a kind of failure. */
export function failureMessages(
  reason: FailureReason,
  aim: RequestAim = 'file',
): { title: string; hint: string } {
  const group = ['offline', 'service', 'slow', 'other'].includes(reason)
    ? 'notices.network'
    : 'failures';
  // A web page in a sign-in's place stands for no file.
  const title = reason === 'webPage' && aim === 'signIn' ? 'signInTitle' : 'title';
  return { title: `${group}.${reason}.${title}`, hint: `${group}.${reason}.hint` };
}

export interface RequestFailure {
  reason: FailureReason;
  /** The technical text, for the details line and the log. */
  details: string;
}

/**
 * How long a screen waits for an answer before it says the service is too slow. The launcher
 * ends its own requests before this; the page's limit only covers an answer that never comes.
 */
export const REQUEST_DEADLINE_MS = 45_000;

/** No answer came within the page's deadline. */
export class RequestTooSlow extends Error {
  constructor(ms: number) {
    super(`No answer within ${Math.round(ms / 1000)} s`);
    this.name = 'RequestTooSlow';
  }
}

/** The catalogue lists no file of a project that fits the instance. */
export class NoCompatibleFile extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'NoCompatibleFile';
  }
}

/** The service answered, but with an error instead of what was asked for. */
export class ServiceRefused extends Error {
  constructor(answer: unknown) {
    super(`The service answered with an error: ${messageText(answer)}`);
    this.name = 'ServiceRefused';
  }
}

/** The request's answer, or RequestTooSlow once `ms` have passed without one. */
export function withDeadline<T>(request: Promise<T>, ms = REQUEST_DEADLINE_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new RequestTooSlow(ms)), ms);
  });
  return Promise.race([request, late]).finally(() => clearTimeout(timer));
}

// curl's texts, as the launcher's HTTP client passes them on, and the client's own.
const tooSlow = /timed? ?out|timeout/i;
const unreachable =
  /could(?: not|n't) (?:resolve|connect)|failed to connect|connection (?:refused|reset)|network is unreachable|no route to host|empty reply|recv failure|send failure|ssl connect error|proxy/i;
const answeredWithError = /HTTP status (?:client|server) error|unexpected HTTP status/i;
// The launcher's text for a web page where a document or a file was expected.
const webPage = /\) is a web page\b/i;
// The client's text for a reply that is not the record asked for.
const undecodable = /error decoding response body/i;
// The URL parser's texts for an address it cannot take as it is (no scheme, no host).
const incompleteAddress = /relative URL without a base|cannot be a base|empty host/i;
const badSignature = /signature verification failed/i;

function recordOf(error: unknown): { kind: string | null; message: unknown } {
  if (error !== null && typeof error === 'object' && 'kind' in error) {
    const { kind, message } = error as { kind: unknown; message?: unknown };
    return { kind: typeof kind === 'string' ? kind : null, message };
  }
  return { kind: null, message: undefined };
}

function detailsOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  const { kind, message } = recordOf(error);
  if (kind !== null) {
    if (message === undefined || message === null) return kind;
    return `${kind}: ${typeof message === 'string' ? message : messageText(message)}`;
  }
  return messageText(error);
}

/** What a failed request to an outside service means, with its technical text. */
export function requestFailure(error: unknown): RequestFailure {
  const details = detailsOf(error);
  const reason = ((): FailureReason => {
    if (error instanceof RequestTooSlow) return 'slow';
    if (error instanceof ServiceRefused) return 'service';
    if (error instanceof NoCompatibleFile) return 'noFile';
    const { kind } = recordOf(error);
    if (kind === 'UrlParse' || incompleteAddress.test(details)) return 'address';
    if (badSignature.test(details)) return 'signature';
    if (webPage.test(details)) return 'webPage';
    // An account service's error reply, and a download none of whose sources answered.
    if (kind === 'HttpResponse') return 'service';
    if (kind === 'AllSourceFailed') return 'offline';
    if (tooSlow.test(details)) return 'slow';
    if (unreachable.test(details)) return 'offline';
    if (answeredWithError.test(details) || undecodable.test(details)) return 'service';
    return 'other';
  })();
  return { reason, details };
}

/**
 * Whether something answered, but not with the record asked for (an error status, a web page, a
 * body of another shape): at that address is another kind of service, or none.
 */
export function isUndecodableReply(error: unknown): boolean {
  const details = detailsOf(error);
  return undecodable.test(details) || webPage.test(details) || answeredWithError.test(details);
}

/** Whether the service was never heard from (not reached, or no answer in time). */
export function isUnreachable(error: unknown): boolean {
  const { reason } = requestFailure(error);
  return reason === 'offline' || reason === 'slow';
}
