import { createCipheriv } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { buildOtaCommandFrame, buildOtaMetaFrame, OTA_RESTART_FRAME, parseOtaMessage } from './otaFrames'
import { buildOtaDataPacket, otaBlockTransform, otaTransformKey, splitOtaPackets } from './otaPackets'
import type { OtaUploadPlan } from './otaPlan'
import { otaStatusText } from './otaStatus'
import { parseOtaKeyPrefixSetting } from './otaKeyPrefix'

const PREFIX = Uint8Array.from([0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb])

function plan(length: number, target: 'app' | 'bootloader' = 'app', key = 0x11223344): OtaUploadPlan {
  const firmware = Uint8Array.from({ length }, (_, index) => (index * 7 + 3) & 0xff)
  const param = { len: length - 4, crc: 0xdeadbeef, key, clear: true, target }
  return {
    fileName: 'fw.ota',
    firmware,
    fileSize: length - 4,
    maxFileSize: target === 'app' ? 122876 : 4096,
    sectors: Math.max(1, Math.ceil(length / 2048)),
    totalBlocks: Math.max(1, Math.ceil(length / 128)),
    crc: param.crc,
    key,
    target,
    param,
  }
}

/** The forward cipher of an independent AES: undoes the transform. */
function encryptEcb(key: Uint8Array, bytes: Uint8Array): Uint8Array {
  const cipher = createCipheriv('aes-128-ecb', key, null).setAutoPadding(false)
  return new Uint8Array(Buffer.concat([cipher.update(bytes), cipher.final()]))
}

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex')

describe('meta frame', () => {
  it('lays out clear, length, CRC, key and target big-endian in 26 bytes', () => {
    const frame = buildOtaMetaFrame({ len: 0x0001dffc, crc: 0xa1b2c3d4, key: 0x01020304, clear: true, target: 'bootloader' })
    expect(hex(frame)).toBe('cede90' + '01' + '0001dffc' + 'a1b2c3d4' + '01020304' + '01' + '000000000000' + hex(Uint8Array.of(frame[23]!)) + 'eced')
    let xor = 0
    for (const byte of frame.subarray(2, 23)) xor ^= byte
    expect(frame[23]).toBe(xor)
    expect(frame).toHaveLength(26)
    expect(buildOtaMetaFrame({ len: 1, crc: 2, key: 3, clear: false, target: 'app' })[16]).toBe(0)
  })

  it('the restart frame is Reset with one zero byte', () => {
    expect(hex(OTA_RESTART_FRAME)).toBe('cede040004eced')
  })
})

describe('device messages', () => {
  it.each([
    { data: [0x90, 0x00], command: 0x01, message: { kind: 'reply', command: 0x90, code: 0 } },
    { data: [0x90], command: 0x01, message: null },
    { data: [0x24], command: 0x91, message: { kind: 'ota_state', status: 36 } },
    { data: [0x03], command: 0x91, message: { kind: 'ota_state', status: 3 } },
    { data: [], command: 0x91, message: null },
    { data: [5, 60], command: 0x92, message: { kind: 'ota_progress', current: 5, total: 60 } },
    { data: [5], command: 0x92, message: null },
    { data: [1, 2, 3], command: 0x10, message: null },
    {
      data: [1, 0, 0, 0x20, 0x04, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 9],
      command: 0x90,
      message: { kind: 'ota_meta', clear: true, len: 0x2004, crc: 0xdeadbeef, key: 9, target: 'app' },
    },
    {
      data: [0, 0, 0, 0x10, 0x00, 0, 0, 0, 1, 0, 0, 0, 2, 1],
      command: 0x90,
      message: { kind: 'ota_meta', clear: false, len: 0x1000, crc: 1, key: 2, target: 'bootloader' },
    },
    { data: [1, 0, 0, 0x20, 0x04, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0], command: 0x90, message: null },
  ])('command $command with $data.length data bytes', ({ data, command, message }) => {
    expect(parseOtaMessage(buildOtaCommandFrame(command, data))).toEqual(message)
  })

  it('names every status, and an unknown one by its value', () => {
    expect(otaStatusText(2)).toBe('固件长度校验失败')
    expect(otaStatusText(0x21)).toBe('设备正在写入 Flash')
    expect(otaStatusText(3)).toBe('未知 OTA 状态 (0x3)')
    expect(otaStatusText(0xab)).toBe('未知 OTA 状态 (0xAB)')
  })
})

describe('block transform', () => {
  it('keys with the prefix and the session key little-endian', () => {
    expect(hex(otaTransformKey(PREFIX, 0x11223344))).toBe(hex(PREFIX) + '44332211')
    expect(() => otaTransformKey(PREFIX.subarray(0, 11), 1)).toThrow('OTA key prefix must be 12 bytes')
    expect(() => otaBlockTransform(new Uint8Array(15), new Uint8Array(16))).toThrow('AES-128 key must be 16 bytes')
  })

  it('runs each zero-padded 16-byte piece through the inverse cipher on its own', () => {
    const key = otaTransformKey(PREFIX, 0xcafef00d)
    const block = Uint8Array.from({ length: 37 }, (_, index) => index * 11)
    const transformed = otaBlockTransform(key, block)
    expect(transformed).toHaveLength(48)
    const padded = new Uint8Array(48)
    padded.set(block)
    expect(hex(encryptEcb(key, transformed))).toBe(hex(padded))
    // Equal pieces give equal output: no chaining between them.
    const twice = otaBlockTransform(key, new Uint8Array(32))
    expect(hex(twice.subarray(0, 16))).toBe(hex(twice.subarray(16)))
  })
})

describe('data packets', () => {
  it('frames the transformed block with its header and its own XOR only', () => {
    const key = otaTransformKey(PREFIX, 5)
    const block = Uint8Array.from({ length: 128 }, (_, index) => index)
    const packet = buildOtaDataPacket(block, 59, 15, 3, key)
    expect(packet[0]).toBe(0xd8)
    expect((packet[1]! << 8) | packet[2]!).toBe((59 << 10) | (15 << 4) | 3)
    const body = packet.subarray(3, 131)
    let xor = 0
    for (const byte of body) xor ^= byte
    expect(packet[131]).toBe(xor)
    expect(packet).toHaveLength(132)
    expect(hex(encryptEcb(key, body))).toBe(hex(block))
  })

  it.each([
    { length: 129, shape: [[0, 0, 0, 128], [0, 1, 3, 16]] },
    { length: 2048, shape: [...Array.from({ length: 15 }, (_, p) => [0, p, 0, 128]), [0, 15, 3, 128]] },
    {
      length: 2049,
      shape: [...Array.from({ length: 15 }, (_, p) => [0, p, 0, 128]), [0, 15, 1, 128], [1, 0, 3, 16]],
    },
  ])('a transfer of $length bytes', ({ length, shape }) => {
    const packets = splitOtaPackets(plan(length), PREFIX)
    expect(packets.map((p) => [p.sectorIndex, p.packetIndex, p.payload[2]! & 3, p.payload.length - 4])).toEqual(shape)
    expect(packets.map((p) => p.blockIndex)).toEqual(shape.map((_, index) => index + 1))
    expect(packets.at(-1)!.isFinal).toBe(true)
  })

  it('the largest application transfer stays within the 6-bit fields', () => {
    const packets = splitOtaPackets(plan(122880), PREFIX)
    expect(packets).toHaveLength(960)
    expect(packets.at(-1)).toMatchObject({ sectorIndex: 59, packetIndex: 15, isFinal: true, blockIndex: 960, totalBlocks: 960 })
    const header = (packets.at(-1)!.payload[1]! << 8) | packets.at(-1)!.payload[2]!
    expect(header).toBe((59 << 10) | (15 << 4) | 3)
  })
})

describe('key prefix setting', () => {
  it.each([
    { text: '{"keyPrefix":"102132435465768798a9bacb"}', prefix: hex(PREFIX) },
    { text: '{"keyPrefix":"10 21 32 43 54 65 76 87 98 A9 BA CB"}', prefix: hex(PREFIX) },
    { text: '{}', prefix: null },
    { text: '{"keyPrefix":""}', prefix: null },
  ])('$text', ({ text, prefix }) => {
    const parsed = parseOtaKeyPrefixSetting(text)
    expect(parsed === null ? null : hex(parsed)).toBe(prefix)
  })

  it.each(['{"keyPrefix":"1021"}', '{"keyPrefix":12}', '{"keyPrefix":"zz2132435465768798a9bacb"}', 'not json'])(
    'refuses %s with a clear text',
    (text) => {
      expect(() => parseOtaKeyPrefixSetting(text)).toThrow(/ota_settings\.json/)
    },
  )
})
