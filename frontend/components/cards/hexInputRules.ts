// What a hex card keeps: upper-case hex digits only, at most the field's byte count.

export function hexDigitCount(text: string): number {
  return text.replace(/[^0-9a-fA-F]/g, '').length
}

/** Hex digits of the text, upper case, cut to 2 × maxBytes digits when a size is given. */
export function cleanHexInput(text: string, maxBytes?: number): string {
  const digits = text.replace(/[^0-9a-fA-F]/g, '').toUpperCase()
  return maxBytes === undefined ? digits : digits.slice(0, maxBytes * 2)
}

/** Whether a value may stay when the field is left: exactly the size, or whole bytes without one. */
export function isCompleteHex(digits: string, maxBytes?: number): boolean {
  return maxBytes === undefined ? digits.length % 2 === 0 : digits.length === maxBytes * 2
}

export function hexPairs(digits: string): string {
  return digits.match(/.{1,2}/g)?.join(' ') ?? ''
}

/** Whether two hex texts hold the same digits, whatever their case and blanks. */
export function sameHexDigits(a: string, b: string): boolean {
  return cleanHexInput(a) === cleanHexInput(b)
}
