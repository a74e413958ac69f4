// Reading and writing the protocol's multi-byte fields. Everything is big-endian; the two
// little-endian fields (link-test RSSI, extended frequencies) are read by their own handlers.
// Readers take a byte list and an offset; writers take a value and return new bytes.

type Bytes = ArrayLike<number>

const byteAt = (bytes: Bytes, i: number): number => (bytes[i] ?? 0) & 0xff

export function readU16BE(bytes: Bytes, i: number): number {
  return byteAt(bytes, i) * 256 + byteAt(bytes, i + 1)
}

export function readI16BE(bytes: Bytes, i: number): number {
  const value = readU16BE(bytes, i)
  return value > 32767 ? value - 65536 : value
}

export function readU24BE(bytes: Bytes, i: number): number {
  return byteAt(bytes, i) * 65536 + readU16BE(bytes, i + 1)
}

export function readU32BE(bytes: Bytes, i: number): number {
  return byteAt(bytes, i) * 16777216 + readU24BE(bytes, i + 1)
}

export function readI32BE(bytes: Bytes, i: number): number {
  return readU32BE(bytes, i) | 0
}

/** IEEE-754 single precision; 0 when fewer than four bytes remain from `i`. */
export function readF32BE(bytes: Bytes, i: number): number {
  if (i < 0 || bytes.length - i < 4) return 0
  const view = new DataView(new ArrayBuffer(4))
  for (let k = 0; k < 4; k += 1) view.setUint8(k, byteAt(bytes, i + k))
  return view.getFloat32(0, false)
}

/** Not a number gives 0, negatives 0, fractions rounded down. */
function unsignedOf(value: unknown): number {
  const number = Number(value)
  if (!Number.isFinite(number) || number < 0) return 0
  return Math.floor(number)
}

function bigEndian(value: number, width: number): number[] {
  const bytes: number[] = []
  for (let k = width - 1; k >= 0; k -= 1) bytes.push(Math.floor(value / 256 ** k) % 256)
  return bytes
}

export function writeU16BE(value: unknown): number[] {
  return bigEndian(unsignedOf(value) % 0x10000, 2)
}

export function writeU24BE(value: unknown): number[] {
  return bigEndian(unsignedOf(value) % 0x1000000, 3)
}

export function writeU32BE(value: unknown): number[] {
  return bigEndian(unsignedOf(value) % 0x100000000, 4)
}

export function writeI32BE(value: unknown): number[] {
  const number = Number(value)
  const truncated = Number.isFinite(number) ? Math.trunc(number) : 0
  return bigEndian(((truncated % 0x100000000) + 0x100000000) % 0x100000000, 4)
}

export function writeF32BE(value: unknown): number[] {
  const number = Number(value)
  const view = new DataView(new ArrayBuffer(4))
  view.setFloat32(0, Number.isNaN(number) ? 0 : number, false)
  return [view.getUint8(0), view.getUint8(1), view.getUint8(2), view.getUint8(3)]
}

/**
 * A finite number rounded and clamped to [min, max]; anything else gives `fallback` unchanged.
 * A cleared field (null, blank text) holds no number, though `Number` would read it as 0.
 */
export function clampOrDefault<T>(value: unknown, min: number, max: number, fallback: T): number | T {
  const blank = value === null || (typeof value === 'string' && value.trim() === '')
  const number = blank ? Number.NaN : Number(value)
  if (!Number.isFinite(number)) return fallback
  return Math.min(max, Math.max(min, Math.round(number)))
}
