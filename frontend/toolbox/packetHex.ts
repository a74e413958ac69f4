// Hex as the packet parser reads and shows it. Reading drops every character that is not a hex
// digit, so "40 DA:1B-01" is four bytes; an empty or odd remainder reads as no bytes.

export function readHexBytes(text: string): Uint8Array {
  const digits = text.replace(/[^0-9a-fA-F]/g, '')
  if (digits.length === 0 || digits.length % 2 !== 0) return new Uint8Array(0)
  return Uint8Array.from(digits.match(/../g)!, (pair) => parseInt(pair, 16))
}

/** A key of exactly 16 bytes, or undefined: anything else counts as no key. */
export function readKey(text: string): Uint8Array | undefined {
  const key = readHexBytes(text)
  return key.length === 16 ? key : undefined
}

export function upperHex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('').toUpperCase()
}

/** A field that LoRaWAN sends least significant byte first, shown as the number is written. */
export function reversedHex(bytes: Uint8Array): string {
  return upperHex(Uint8Array.from(bytes).reverse())
}

export function byteHex(byte: number): string {
  return `0x${byte.toString(16).padStart(2, '0').toUpperCase()}`
}
