// The length of an RTU's uplink packet: type and packet-type bytes, then per analog slot an
// event flag and a 16-bit value, per input and per output an event flag and a byte, then the
// internal voltage in 16 bits.
import { getRtuCapabilities } from './rtuCapabilities'

export function rtuPacketLength(type: unknown): number {
  const capabilities = getRtuCapabilities(type)
  return 2 + 3 * capabilities.analogSlots.length + 2 * capabilities.inputSlots.length + 2 * capabilities.outputSlots.length + 2
}
