// The data packets of a firmware upload and their block transform.
//
// Every block travels through the AES-128 inverse cipher under a key made of a 12-byte prefix
// and the session key. This only hides the image on the wire from a casual look: the prefix
// is the device maker's fixed value and the session key travels in the clear in the meta
// frame, so it is obfuscation, not security. The prefix is a setting (otaKeyPrefix.ts), not a
// constant of the program: a wrong value would upload garbled firmware.
import { decryptAes128Block, expandAes128Key } from '../shell/crypto/aes128'
import { xorOf } from './otaFrames'
import { OTA_BLOCK_BYTES, OTA_SECTOR_BYTES, type OtaUploadPlan } from './otaPlan'

export const OTA_PACKET_TYPE = 0xd8
export const OTA_KEY_PREFIX_BYTES = 12

export const OtaPacketFlags = { Inner: 0, SectorEnd: 1, Final: 3 } as const

export interface OtaPacketEntry {
  /** 1-based over the whole image. */
  blockIndex: number
  totalBlocks: number
  sectorIndex: number
  /** Within the sector. */
  packetIndex: number
  isSectorEnd: boolean
  isFinal: boolean
  payload: Uint8Array
}

/** The transform key: the prefix, then the session key little-endian. */
export function otaTransformKey(keyPrefix: Uint8Array, sessionKey: number): Uint8Array {
  if (keyPrefix.length !== OTA_KEY_PREFIX_BYTES) {
    throw new Error(`OTA key prefix must be ${OTA_KEY_PREFIX_BYTES} bytes`)
  }
  const key = new Uint8Array(16)
  key.set(keyPrefix, 0)
  new DataView(key.buffer).setUint32(12, sessionKey >>> 0, true)
  return key
}

/** The bytes zero-padded to whole 16-byte pieces, each run through the inverse cipher. */
export function otaBlockTransform(key: Uint8Array, bytes: Uint8Array): Uint8Array {
  if (key.length !== 16) throw new Error('AES-128 key must be 16 bytes')
  const expanded = expandAes128Key(key)
  const output = new Uint8Array(Math.ceil(bytes.length / 16) * 16)
  output.set(bytes)
  for (let offset = 0; offset < output.length; offset += 16) {
    output.set(decryptAes128Block(expanded, output.subarray(offset, offset + 16)), offset)
  }
  return output
}

/** Type byte, header (sector 6 bits, packet 6 bits, flags 2 bits), transformed block, its XOR. */
export function buildOtaDataPacket(
  block: Uint8Array,
  sectorIndex: number,
  packetIndex: number,
  flags: number,
  transformKey: Uint8Array,
): Uint8Array {
  const transformed = otaBlockTransform(transformKey, block)
  const header = ((sectorIndex & 63) << 10) | ((packetIndex & 63) << 4) | (flags & 3)
  const packet = new Uint8Array(transformed.length + 4)
  packet[0] = OTA_PACKET_TYPE
  packet[1] = header >> 8
  packet[2] = header & 0xff
  packet.set(transformed, 3)
  packet[3 + transformed.length] = xorOf(transformed)
  return packet
}

/** Every packet of the plan in sending order, built before anything is sent. */
export function splitOtaPackets(plan: OtaUploadPlan, keyPrefix: Uint8Array): OtaPacketEntry[] {
  const transformKey = otaTransformKey(keyPrefix, plan.key)
  const firmware = plan.firmware
  const totalBlocks = Math.max(1, Math.ceil(firmware.length / OTA_BLOCK_BYTES))
  const entries: OtaPacketEntry[] = []
  const sectorCount = Math.max(1, Math.ceil(firmware.length / OTA_SECTOR_BYTES))
  for (let sectorIndex = 0; sectorIndex < sectorCount; sectorIndex++) {
    const sector = firmware.subarray(sectorIndex * OTA_SECTOR_BYTES, (sectorIndex + 1) * OTA_SECTOR_BYTES)
    const packetCount = Math.max(1, Math.ceil(sector.length / OTA_BLOCK_BYTES))
    for (let packetIndex = 0; packetIndex < packetCount; packetIndex++) {
      const block = sector.subarray(packetIndex * OTA_BLOCK_BYTES, (packetIndex + 1) * OTA_BLOCK_BYTES)
      const isSectorEnd = packetIndex === packetCount - 1
      const isFinal = isSectorEnd && sectorIndex === sectorCount - 1
      const flags = isFinal ? OtaPacketFlags.Final : isSectorEnd ? OtaPacketFlags.SectorEnd : OtaPacketFlags.Inner
      entries.push({
        blockIndex: entries.length + 1,
        totalBlocks,
        sectorIndex,
        packetIndex,
        isSectorEnd,
        isFinal,
        payload: buildOtaDataPacket(block, sectorIndex, packetIndex, flags, transformKey),
      })
    }
  }
  return entries
}
