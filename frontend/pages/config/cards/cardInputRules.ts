// The rules of the number and hex input cards, apart from their components: what a typed text
// emits, what leaving the field commits, and which keys a hex field lets through.

/** A number with at most two decimals. */
export const twoDecimals = (value: number) => Math.round(value * 100) / 100

export function numberDisplayText(value: unknown): string {
  if (value === null || value === undefined || value === '') return ''
  if (typeof value === 'number' && Number.isFinite(value)) return String(twoDecimals(value))
  return String(value)
}

const PARTIAL_NUMBERS = new Set(['', '-', '.', '-.'])

/** While typing: the number to emit, or undefined for a text that is not (yet) a number. */
export function parseTypedNumber(text: string): number | undefined {
  const trimmed = text.trim()
  if (PARTIAL_NUMBERS.has(trimmed)) return undefined
  const value = Number(trimmed)
  return Number.isFinite(value) ? twoDecimals(value) : undefined
}

/** On leaving the field: the clamped number to commit, or undefined to restore the model. */
export function commitNumber(text: string, min?: number, max?: number): number | undefined {
  const value = parseTypedNumber(text)
  if (value === undefined) return undefined
  let clamped = value
  if (typeof min === 'number') clamped = Math.max(min, clamped)
  if (typeof max === 'number') clamped = Math.min(max, clamped)
  return twoDecimals(clamped)
}

const HEX_DIGITS = /[^0-9a-fA-F]/g
const PASSING_KEYS = new Set(['Backspace', 'Delete', 'ArrowLeft', 'ArrowRight', 'Tab', 'Enter', 'Home', 'End'])

export function hexKeyAllowed(event: { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean }): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return true
  return PASSING_KEYS.has(event.key) || /^[0-9a-fA-F]$/.test(event.key)
}

export const hexDigitsOf = (text: string) => text.replace(HEX_DIGITS, '')

/** Whether typed or pasted text still fits: at most 2 × maxBytes hex digits in all. */
export function hexInsertFits(current: string, inserted: string, replacedLength: number, maxBytes?: number): boolean {
  if (!maxBytes) return true
  const after = hexDigitsOf(current).length - replacedLength + hexDigitsOf(inserted).length
  return after <= maxBytes * 2
}

export function cleanHexInput(text: string, maxBytes?: number): string {
  const digits = hexDigitsOf(text).toUpperCase()
  return maxBytes ? digits.slice(0, maxBytes * 2) : digits
}

export type HexCommit = { ok: true; value: string } | { ok: false; warningKey: string; values: Record<string, unknown> }

export function commitHex(text: string, maxBytes?: number): HexCommit {
  const digits = cleanHexInput(text, maxBytes)
  if (maxBytes) {
    return digits.length === maxBytes * 2 ? { ok: true, value: digits } : { ok: false, warningKey: 'msg.hex_bytes_exactly', values: { bytes: maxBytes } }
  }
  return digits.length % 2 === 0 ? { ok: true, value: digits } : { ok: false, warningKey: 'msg.hex_must_be_even', values: {} }
}

export const spacedHex = (text: unknown) => (typeof text === 'string' ? (cleanHexInput(text).match(/.{1,2}/g) ?? []).join(' ') : '')
