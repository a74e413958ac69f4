// Bytes travel to and from the back end as hex text: sent as lower-case pairs without
// separators, received as upper-case text that may carry white space.

export function bytesToHex(bytes: Uint8Array): string {
  let text = ''
  for (const byte of bytes) text += byte.toString(16).padStart(2, '0')
  return text
}

/**
 * The bytes of a received record's hex text, white space removed; undefined when the text has an
 * odd number of digits or a pair that is not hex, so the record is dropped instead of read as
 * made-up zero bytes.
 */
export function hexToBytes(hex: string): Uint8Array | undefined {
  const compact = hex.replace(/\s+/g, '')
  if (compact.length % 2 !== 0 || !/^[0-9A-Fa-f]*$/.test(compact)) return undefined
  const bytes = new Uint8Array(compact.length / 2)
  for (let index = 0; index < bytes.length; index += 1) {
    bytes[index] = Number.parseInt(compact.slice(index * 2, index * 2 + 2), 16)
  }
  return bytes
}
