// What a number card shows and hands over: at most two decimals, clamping only when the user
// leaves the field, so that typing 1, 13, 130 passes through numbers outside the range.

function twoDecimals(value: number): number {
  return Math.round(value * 100) / 100
}

export function numberDisplayText(value: unknown): string {
  if (value === null || value === undefined || value === '') return ''
  if (typeof value === 'number' && Number.isFinite(value)) return String(twoDecimals(value))
  return String(value)
}

/** The number that a typed text stands for while typing, or undefined for a partial text. */
export function parseTypedNumber(text: string): number | undefined {
  const trimmed = text.trim()
  if (trimmed === '' || trimmed === '-' || trimmed === '.' || trimmed === '-.') return undefined
  const value = Number(trimmed)
  return Number.isFinite(value) ? twoDecimals(value) : undefined
}

/** The value committed when the field is left, or undefined when the text must be put back. */
export function committedNumber(text: string, min?: number, max?: number): number | undefined {
  const value = parseTypedNumber(text)
  if (value === undefined) return undefined
  let bounded = value
  if (min !== undefined && bounded < min) bounded = min
  if (max !== undefined && bounded > max) bounded = max
  return twoDecimals(bounded)
}
