// Hex text as the serial assistant and the configuration pages show it. None of these throws:
// input that cannot be read gives an empty result.

const utf8Encoder = new TextEncoder()

function withoutWhiteSpace(text: string): string {
  return text.replace(/\s+/g, '')
}

export function isHexText(text: string): boolean {
  const compact = withoutWhiteSpace(text)
  return compact.length > 0 && compact.length % 2 === 0 && /^[0-9a-fA-F]+$/.test(compact)
}

/** "abc" -> "AB C"; the characters are not checked for being hex digits. */
export function formatHexPairs(text: string): string {
  const compact = withoutWhiteSpace(text).toUpperCase()
  return compact.match(/.{1,2}/g)?.join(' ') ?? ''
}

/**
 * Reads a pair as the longest hex number at its start (sign and "0x" allowed), so "4G" reads
 * as 4; undefined when the pair starts with no number at all.
 */
function readPair(pair: string): number | undefined {
  const value = Number.parseInt(pair, 16)
  return Number.isNaN(value) ? undefined : value
}

function pairsOf(hex: string): string[] | undefined {
  const compact = withoutWhiteSpace(hex)
  if (compact.length === 0 || compact.length % 2 !== 0) return undefined
  return compact.match(/.{2}/g) ?? []
}

/** Printable ASCII (32-126) as itself, every other byte as "."; empty for unreadable hex. */
export function hexToPrintableAscii(hex: string): string {
  const pairs = pairsOf(hex)
  if (pairs === undefined) return ''
  let result = ''
  for (const pair of pairs) {
    const value = readPair(pair)
    if (value === undefined) return ''
    result += value >= 32 && value <= 126 ? String.fromCharCode(value) : '.'
  }
  return result
}

export function textToHex(text: string): string {
  let hex = ''
  for (const byte of utf8Encoder.encode(text)) hex += byte.toString(16).padStart(2, '0').toUpperCase()
  return hex
}

/** Decodes hex as UTF-8; malformed sequences become U+FFFD and a leading BOM is dropped. */
export function hexToText(hex: string): string {
  const pairs = pairsOf(hex)
  if (pairs === undefined) return ''
  const bytes = Uint8Array.from(pairs, (pair) => (((readPair(pair) ?? 0) % 256) + 256) % 256)
  return new TextDecoder('utf-8').decode(bytes)
}

export function utf8ByteLength(text: string | null | undefined): number {
  return text ? utf8Encoder.encode(text).length : 0
}

/** Whether `value` is a text of at least `minBytes` and at most `maxBytes` UTF-8 bytes (no bound when left out). */
export function isTextWithinBytes(value: unknown, minBytes = 0, maxBytes?: number): boolean {
  if (typeof value !== 'string') return false
  const bytes = utf8ByteLength(value)
  return bytes >= minBytes && (maxBytes === undefined || bytes <= maxBytes)
}

/** The longest run of whole characters from the start whose UTF-8 form fits in `maxBytes`. */
export function truncateUtf8(text: string, maxBytes: number): string {
  if (!text || maxBytes <= 0) return ''
  let taken = ''
  let bytes = 0
  for (const character of text) {
    const size = utf8Encoder.encode(character).length
    if (bytes + size > maxBytes) break
    taken += character
    bytes += size
  }
  return taken
}
