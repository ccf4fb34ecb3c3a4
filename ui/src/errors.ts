// How the interface names a failure: an error record by its message when that is a text, else by
// its kind; the shell's own refusals are texts already.
import { messageText } from './bindings/console';

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && 'kind' in error) {
    const { kind, message } = error as { kind: unknown; message?: unknown };
    if (typeof message === 'string') return message;
    if (typeof kind === 'string') return kind;
  }
  return messageText(error);
}
