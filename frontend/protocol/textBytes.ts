// Text forms of device bytes: hex texts (keys, EUIs, payloads), UTF-8 names and scripts.

export function bytesToHexText(bytes: ArrayLike<number>, upper = false): string {
  let text = ''
  for (let i = 0; i < bytes.length; i += 1) text += ((bytes[i] ?? 0) & 0xff).toString(16).padStart(2, '0')
  return upper ? text.toUpperCase() : text
}

/** Hex digits to bytes, white space ignored; throws on an odd count or a pair that is not hex. */
export function hexTextToBytes(text: string): number[] {
  const compact = text.replace(/\s+/g, '')
  if (compact.length % 2 !== 0) throw new Error('Hex string length must be even')
  const bytes: number[] = []
  for (let i = 0; i < compact.length; i += 2) {
    const pair = compact.slice(i, i + 2)
    if (!/^[0-9a-fA-F]{2}$/.test(pair)) throw new Error(`Invalid hex character: ${pair}`)
    bytes.push(Number.parseInt(pair, 16))
  }
  return bytes
}

/** Upper-case pairs separated by blanks, as the engine's logs show frames. */
export function formatHexForLog(bytes: ArrayLike<number>): string {
  const pairs: string[] = []
  for (let i = 0; i < bytes.length; i += 1) pairs.push(((bytes[i] ?? 0) & 0xff).toString(16).toUpperCase().padStart(2, '0'))
  return pairs.join(' ')
}

const encoder = new TextEncoder()
// A leading byte-order mark is device data like any other character.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true })

export function utf8Encode(text: string): number[] {
  return Array.from(encoder.encode(text))
}

export function utf8Decode(bytes: ArrayLike<number>): string {
  return decoder.decode(Uint8Array.from(Array.from(bytes, (byte) => byte & 0xff)))
}

/** Tab, line feed, carriage return and 32 to 126 only. */
export function isPrintableAscii(bytes: ArrayLike<number>): boolean {
  for (let i = 0; i < bytes.length; i += 1) {
    const byte = bytes[i] ?? 0
    if (!(byte === 9 || byte === 10 || byte === 13 || (byte >= 32 && byte <= 126))) return false
  }
  return true
}

const strictDecoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true })

/** Device names: UTF-8 where the bytes are UTF-8, else one character per byte. */
export function utf8DecodeOrBytes(bytes: ArrayLike<number>): string {
  const array = Uint8Array.from(Array.from(bytes, (byte) => byte & 0xff))
  try {
    return strictDecoder.decode(array)
  } catch {
    return String.fromCharCode(...array)
  }
}

/** The UTF-8 bytes of the text, cut to at most `max` bytes between two characters, never inside one. */
export function utf8EncodeWithin(text: string, max: number): number[] {
  const bytes: number[] = []
  for (const character of text) {
    const encoded = utf8Encode(character)
    if (bytes.length + encoded.length > max) break
    bytes.push(...encoded)
  }
  return bytes
}
