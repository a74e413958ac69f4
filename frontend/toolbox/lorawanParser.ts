// Takes a LoRaWAN 1.0.x PHYPayload apart into named rows, checks its MIC and decrypts what the
// given keys allow. Runs synchronously; missing keys never fail a parse, the rows that need
// them say so. The field names of the LoRaWAN frame (MHDR, DevAddr, FCtrl...) are the same in
// every language; every other text comes through `translate`.
import { encryptAes128Block, expandAes128Key } from '../shell/crypto/aes128'
import { aesCmac } from './aesCmac'
import { byteHex, readHexBytes, readKey, reversedHex, upperHex } from './packetHex'

export interface PacketRow {
  name: string
  value: string
  description?: string
}

export interface PacketKeys {
  appKey: string
  nwkSKey: string
  appSKey: string
  /** The upper 16 bits of the frame counter as the field holds it. */
  fCntMsb: number | string
}

export type PacketParse = { ok: false } | { ok: true; typeLabel: string; rows: PacketRow[] }

export type Translate = (key: string, params?: Record<string, unknown>) => string

export const MESSAGE_TYPE_NAMES = [
  'Join Request',
  'Join Accept',
  'Unconfirmed Data Up',
  'Unconfirmed Data Down',
  'Confirmed Data Up',
  'Confirmed Data Down',
  'Rejoin Request',
  'Proprietary',
] as const

const JOIN_REQUEST_LENGTH = 23
const JOIN_ACCEPT_MIN_LENGTH = 17
const DATA_FRAME_MIN_LENGTH = 12
const MIC_LENGTH = 4

export function parseLorawanPacket(payload: string, keys: PacketKeys, translate: Translate): PacketParse {
  const packet = readHexBytes(payload)
  if (packet.length === 0) return { ok: false }

  const mhdr = packet[0]!
  const mType = mhdr >> 5
  const typeLabel = MESSAGE_TYPE_NAMES[mType]!
  const mhdrRow: PacketRow = { name: 'MHDR', value: byteHex(mhdr), description: `MType=${typeLabel}, Major=${mhdr & 0x03}` }
  const parser = new Rows(translate)

  let body: PacketRow[]
  if (mType === 0) body = joinRequestRows(packet, keys, parser)
  else if (mType === 1) body = joinAcceptRows(packet, typeLabel, keys, parser)
  else if (mType <= 5) body = dataFrameRows(packet, mType, keys, parser)
  else body = [{ name: 'Payload', value: hexOrDash(packet.subarray(1)) }]
  return { ok: true, typeLabel, rows: parser.failed ? body : [mhdrRow, ...body] }
}

/** The texts shared by the branches, and whether a branch ended in a length error. */
class Rows {
  failed = false
  constructor(readonly translate: Translate) {}

  text(key: string, params?: Record<string, unknown>): string {
    return this.translate(`desktop.lorawanParser.${key}`, params)
  }

  get littleEndianNote(): string {
    return this.text('littleEndianNote')
  }

  get notDecrypted(): string {
    return this.text('notDecrypted')
  }

  error(messageKey: string): PacketRow[] {
    this.failed = true
    return [{ name: this.translate('desktop.lorawanParser.errorLabel'), value: this.translate(messageKey) }]
  }

  computedMic(computed: Uint8Array, inFrame: Uint8Array): PacketRow {
    const valid = upperHex(computed) === upperHex(inFrame)
    return {
      name: this.text('rowMicComputed'),
      value: upperHex(computed),
      description: this.translate(valid ? 'desktop.lorawanParser.micValid' : 'desktop.lorawanParser.micInvalid'),
    }
  }

  micNotChecked(keyName: string): PacketRow {
    return {
      name: this.text('rowMicCheck'),
      value: this.translate('desktop.lorawanParser.micNotChecked'),
      description: this.fillKey(keyName),
    }
  }

  fillKey(keyName: string): string {
    return this.translate('desktop.lorawanParser.fillKeysHint', { key: keyName })
  }
}

function hexOrDash(bytes: Uint8Array): string {
  return bytes.length > 0 ? upperHex(bytes) : '-'
}

function mic(key: Uint8Array, message: Uint8Array): Uint8Array {
  return aesCmac(key, message).subarray(0, MIC_LENGTH)
}

function joinRequestRows(packet: Uint8Array, keys: PacketKeys, rows: Rows): PacketRow[] {
  if (packet.length < JOIN_REQUEST_LENGTH) return rows.error('desktop.lorawanParser.joinReqTooShort')
  const frameMic = packet.subarray(19, 23)
  const result: PacketRow[] = [
    { name: 'JoinEUI', value: reversedHex(packet.subarray(1, 9)), description: rows.littleEndianNote },
    { name: 'DevEUI', value: reversedHex(packet.subarray(9, 17)), description: rows.littleEndianNote },
    { name: 'DevNonce', value: reversedHex(packet.subarray(17, 19)) },
    { name: rows.text('rowMicFrame'), value: upperHex(frameMic) },
  ]
  const appKey = readKey(keys.appKey)
  result.push(appKey ? rows.computedMic(mic(appKey, packet.subarray(0, 19)), frameMic) : rows.micNotChecked('AppKey'))
  return result
}

function joinAcceptRows(packet: Uint8Array, typeLabel: string, keys: PacketKeys, rows: Rows): PacketRow[] {
  if (packet.length < JOIN_ACCEPT_MIN_LENGTH) return rows.error('desktop.lorawanParser.tooShort')
  const encrypted = packet.subarray(1)
  const result: PacketRow[] = [{ name: rows.text('rowEncrypted', { part: typeLabel }), value: upperHex(encrypted) }]
  const appKey = readKey(keys.appKey)
  if (!appKey) {
    result.push({ name: rows.text('rowDecryption'), value: rows.notDecrypted, description: rows.fillKey('AppKey') })
    return result
  }

  // A join accept is decrypted with the cipher's encrypt direction, block by block.
  const cipher = expandAes128Key(appKey)
  const padded = new Uint8Array(Math.ceil(encrypted.length / 16) * 16)
  padded.set(encrypted)
  const decrypted = new Uint8Array(padded.length)
  for (let offset = 0; offset < padded.length; offset += 16) {
    decrypted.set(encryptAes128Block(cipher, padded.subarray(offset, offset + 16)), offset)
  }
  const plain = decrypted.subarray(0, encrypted.length)
  const fields = plain.subarray(0, plain.length - MIC_LENGTH)
  const frameMic = plain.subarray(plain.length - MIC_LENGTH)
  const dlSettings = fields[10]!
  const cfList = fields.subarray(12)

  result.push(
    { name: rows.text('rowDecrypted', { part: typeLabel }), value: upperHex(plain) },
    { name: 'AppNonce', value: reversedHex(fields.subarray(0, 3)), description: '3 Bytes (LSB in PHY)' },
    { name: 'NetID', value: reversedHex(fields.subarray(3, 6)), description: '3 Bytes (LSB in PHY)' },
    { name: 'DevAddr', value: reversedHex(fields.subarray(6, 10)), description: '4 Bytes (LSB in PHY)' },
    {
      name: 'DLSettings',
      value: byteHex(dlSettings),
      description: `RX1DRoffset=${(dlSettings >> 4) & 0x07}, RX2DataRate=${dlSettings & 0x0f}`,
    },
    { name: 'RxDelay', value: `${fields[11]!}s` },
    { name: 'CFList', value: hexOrDash(cfList), description: cfList.length > 0 ? '16 Bytes' : rows.text('noCfList') },
    { name: rows.text('rowMicFrame'), value: upperHex(frameMic) },
  )
  const macInput = new Uint8Array(1 + fields.length)
  macInput[0] = packet[0]!
  macInput.set(fields, 1)
  result.push(rows.computedMic(mic(appKey, macInput), frameMic))
  return result
}

/** The integer part of the field as a number; anything unreadable counts as 0. */
function counterMsb(field: number | string): number {
  const value = Math.trunc(Number(field))
  return Number.isFinite(value) ? value : 0
}

/** B0 and the Ai blocks share one layout: tag, four zeros, direction, DevAddr, FCnt, 0, last byte. */
function counterBlock(tag: number, direction: number, devAddr: Uint8Array, fCnt: number, last: number): Uint8Array {
  const block = new Uint8Array(16)
  block[0] = tag
  block[5] = direction
  block.set(devAddr, 6)
  for (let i = 0; i < 4; i++) block[10 + i] = Math.floor(fCnt / 2 ** (8 * i)) & 0xff
  block[15] = last & 0xff
  return block
}

function dataFrameRows(packet: Uint8Array, mType: number, keys: PacketKeys, rows: Rows): PacketRow[] {
  if (packet.length < DATA_FRAME_MIN_LENGTH) return rows.error('desktop.lorawanParser.dataFrameTooShort')
  const devAddr = packet.subarray(1, 5)
  const fCtrl = packet[5]!
  const fOptsLength = fCtrl & 0x0f
  const counter = packet[6]! + 256 * packet[7]!
  const micStart = packet.length - MIC_LENGTH
  const frameMic = packet.subarray(micStart)
  const direction = mType === 3 || mType === 5 ? 1 : 0
  const fCnt = (((counterMsb(keys.fCntMsb) * 65536 + counter) % 2 ** 32) + 2 ** 32) % 2 ** 32

  const fOptsEnd = 8 + fOptsLength
  if (fOptsEnd > micStart) return rows.error('desktop.lorawanParser.foptsOverflow')
  const fOpts = packet.subarray(8, fOptsEnd)
  const fPort = fOptsEnd < micStart ? packet[fOptsEnd]! : undefined
  const frmPayload = fPort === undefined ? new Uint8Array(0) : packet.subarray(fOptsEnd + 1, micStart)

  const result: PacketRow[] = [
    { name: 'DevAddr', value: reversedHex(devAddr), description: rows.littleEndianNote },
    {
      name: 'FCtrl',
      value: byteHex(fCtrl),
      description: `ADR=${(fCtrl >> 7) & 1}, ACK=${(fCtrl >> 5) & 1}, FOptsLen=${fOptsLength}`,
    },
    { name: 'FCnt', value: `${fCnt} (LSB=${counter}, MSB=${String(keys.fCntMsb)})` },
    { name: 'FOpts', value: hexOrDash(fOpts) },
    { name: 'FPort', value: fPort === undefined ? '-' : String(fPort) },
    { name: rows.text('rowFrmPayloadRaw'), value: hexOrDash(frmPayload) },
    { name: rows.text('rowMicFrame'), value: upperHex(frameMic) },
  ]

  const nwkSKey = readKey(keys.nwkSKey)
  if (nwkSKey) {
    const macInput = new Uint8Array(16 + micStart)
    macInput.set(counterBlock(0x49, direction, devAddr, fCnt, micStart), 0)
    macInput.set(packet.subarray(0, micStart), 16)
    result.push(rows.computedMic(mic(nwkSKey, macInput), frameMic))
  } else {
    result.push(rows.micNotChecked('NwkSKey'))
  }

  if (fPort === undefined || frmPayload.length === 0) return result
  // FPort 0 carries MAC commands under the network key; never decrypted with the AppSKey.
  const keyName = fPort === 0 ? 'NwkSKey' : 'AppSKey'
  const payloadKey = fPort === 0 ? nwkSKey : readKey(keys.appSKey)
  if (!payloadKey) {
    result.push({ name: rows.text('rowDecrypted', { part: 'FRMPayload' }), value: rows.notDecrypted, description: rows.fillKey(keyName) })
    return result
  }
  const cipher = expandAes128Key(payloadKey)
  const plain = new Uint8Array(frmPayload.length)
  for (let offset = 0, i = 1; offset < frmPayload.length; offset += 16, i++) {
    const stream = encryptAes128Block(cipher, counterBlock(0x01, direction, devAddr, fCnt, i))
    for (let j = 0; j < 16 && offset + j < frmPayload.length; j++) plain[offset + j] = frmPayload[offset + j]! ^ stream[j]!
  }
  result.push({
    name: rows.text('rowDecrypted', { part: 'FRMPayload' }),
    value: upperHex(plain),
    description: rows.text(fPort === 0 ? 'fPortNwkSKey' : 'fPortAppSKey'),
  })
  return result
}
