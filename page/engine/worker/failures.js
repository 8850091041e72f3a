import { TimestampError } from '../cms/timestamp.js';

// What was thrown, carried across a worker's message port: the host's failures are texts, the
// engine's are errors, and a time-stamp failure must stay a TimestampError for the controller to
// offer signing without one.
export function packFailure(failure) {
  if (failure instanceof TimestampError) return { kind: 'timestamp', message: failure.message };
  if (failure instanceof Error) return { kind: 'error', message: failure.message };
  return { kind: 'value', value: failure };
}

export function unpackFailure({ kind, message, value }) {
  if (kind === 'timestamp') return new TimestampError(message);
  if (kind === 'error') return new Error(message);
  return value;
}
