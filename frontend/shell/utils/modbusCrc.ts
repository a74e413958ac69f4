// The Modbus RTU frame check: CRC-16 with the reflected polynomial 0xA001, start value 0xFFFF,
// sent low byte first.

export function crc16Modbus(bytes: Iterable<number>): number {
  let crc = 0xffff
  for (const byte of bytes) {
    crc ^= byte
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1
  }
  return crc
}

/**
 * The hex text (white space removed, upper case) with its CRC appended as four digits, low byte
 * first. Text that is not whole bytes of hex comes back unchanged: callers check it first.
 */
export function modbusCrc16(hex: string): string {
  const compact = hex.replace(/\s+/g, '').toUpperCase()
  if (compact.length % 2 !== 0 || !/^[0-9A-F]*$/.test(compact)) return hex
  const bytes = compact.match(/../g)?.map((pair) => Number.parseInt(pair, 16)) ?? []
  const crc = crc16Modbus(bytes)
  const low = (crc & 0xff).toString(16).padStart(2, '0')
  const high = (crc >>> 8).toString(16).padStart(2, '0')
  return `${compact}${low}${high}`.toUpperCase()
}
