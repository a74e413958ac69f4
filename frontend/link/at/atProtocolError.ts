// The one error the AT codec throws. The private-protocol page sorts failures by `code`, so the
// codes and their messages are part of the codec's interface, not just diagnostics.

export type AtErrorCode =
  | 'INVALID_LINE'
  | 'INVALID_MASK'
  | 'INVALID_NODE'
  | 'INVALID_HEX'
  | 'INVALID_ITEM'
  | 'INVALID_REQUEST_ID'
  | 'INVALID_SOURCE'
  | 'MISMATCH'
  | 'UNEXPECTED_EVENT'

export class AtProtocolError extends Error {
  readonly code: AtErrorCode
  /** The received or built line that failed, when there is one. */
  readonly line?: string

  constructor(code: AtErrorCode, message: string, line?: string) {
    super(message)
    this.name = 'AtProtocolError'
    this.code = code
    this.line = line
  }
}

/** Shorthand for the codec's many "this line is malformed" failures. */
export function invalidLine(message: string, line?: string): AtProtocolError {
  return new AtProtocolError('INVALID_LINE', message, line)
}
