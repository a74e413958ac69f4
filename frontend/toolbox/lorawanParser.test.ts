// The parser against lora-packet as an independent peer: packets built there with known keys
// must parse here with a valid MIC and the plaintext that lora-packet encrypted.
import loraPacket from 'lora-packet'
import { describe, expect, it } from 'vitest'
import { parseLorawanPacket, type PacketKeys, type PacketRow } from './lorawanParser'
import { readHexBytes } from './packetHex'

const APP_KEY = '2B7E151628AED2A6ABF7158809CF4F3C'
const NWK_S_KEY = '44024241ED4CE9A68C6A8BC055233FD3'
const APP_S_KEY = 'EC925802AE430CA77FD3DD73CB2CC588'
const NO_KEYS: PacketKeys = { appKey: '', nwkSKey: '', appSKey: '', fCntMsb: 0 }
const ALL_KEYS: PacketKeys = { appKey: APP_KEY, nwkSKey: NWK_S_KEY, appSKey: APP_S_KEY, fCntMsb: 0 }

/** Shows catalog lookups as the key with its parameters, so tests read which text was chosen. */
const translate = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key)

const buffer = (hex: string) => Buffer.from(hex, 'hex')

function parse(payload: string | Buffer, keys: PacketKeys = NO_KEYS) {
  const result = parseLorawanPacket(typeof payload === 'string' ? payload : payload.toString('hex'), keys, translate)
  if (!result.ok) throw new Error('the payload was refused')
  return result
}

function row(rows: PacketRow[], name: string): PacketRow {
  const found = rows.find((candidate) => candidate.name === name)
  if (!found) throw new Error(`no row ${name} in ${JSON.stringify(rows)}`)
  return found
}

/** A data frame made and encrypted by lora-packet; the FCnt upper half goes in least significant first. */
function dataFrame(options: { mType: string; fPort: number; payload: string; fCnt: number; msb?: number; fOpts?: string }) {
  const msb = options.msb ?? 0
  const packet = loraPacket.fromFields(
    {
      MType: options.mType,
      DevAddr: buffer('26011BDA'),
      FCtrl: { ADR: true, ACK: options.mType.includes('Down') },
      FCnt: options.fCnt,
      FOpts: options.fOpts ?? '',
      FPort: options.fPort,
      payload: buffer(options.payload),
    },
    buffer(APP_S_KEY),
    buffer(NWK_S_KEY),
    undefined,
    Buffer.from([msb & 0xff, msb >> 8]),
  )
  return packet.getPHYPayload() as Buffer
}

describe('LoRaWAN packet parser against lora-packet', () => {
  it.each([
    { mType: 'Unconfirmed Data Up', fPort: 1, payload: '48656c6c6f' },
    { mType: 'Confirmed Data Up', fPort: 200, payload: '00112233445566778899aabbccddeeff0102030405' },
    { mType: 'Unconfirmed Data Down', fPort: 10, payload: 'cafe' },
    { mType: 'Confirmed Data Down', fPort: 0, payload: '0203' },
  ])('checks the MIC and decrypts a $mType frame on port $fPort', ({ mType, fPort, payload }) => {
    const frame = dataFrame({ mType, fPort, payload, fCnt: 0x1234 })
    const { typeLabel, rows } = parse(frame, ALL_KEYS)
    expect(typeLabel).toBe(mType)
    expect(row(rows, 'desktop.lorawanParser.rowMicComputed')).toMatchObject({ value: row(rows, 'desktop.lorawanParser.rowMicFrame').value, description: 'desktop.lorawanParser.micValid' })
    expect(row(rows, 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}').value).toBe(payload.toUpperCase())
    expect(row(rows, 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}').description).toBe(fPort === 0 ? 'desktop.lorawanParser.fPortNwkSKey' : 'desktop.lorawanParser.fPortAppSKey')
    expect(row(rows, 'DevAddr').value).toBe('26011BDA')
    expect(row(rows, 'FCnt').value).toBe('4660 (LSB=4660, MSB=0)')
  })

  it('uses the FCnt MSB field in the MIC and the key stream', () => {
    const frame = dataFrame({ mType: 'Unconfirmed Data Up', fPort: 2, payload: '0102030405', fCnt: 10, msb: 1 })
    const withMsb = parse(frame, { ...ALL_KEYS, fCntMsb: 1 }).rows
    expect(row(withMsb, 'FCnt').value).toBe('65546 (LSB=10, MSB=1)')
    expect(row(withMsb, 'desktop.lorawanParser.rowMicComputed').description).toBe('desktop.lorawanParser.micValid')
    expect(row(withMsb, 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}').value).toBe('0102030405')
    const withoutMsb = parse(frame, ALL_KEYS).rows
    expect(row(withoutMsb, 'desktop.lorawanParser.rowMicComputed').description).toBe('desktop.lorawanParser.micInvalid')
    expect(row(withoutMsb, 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}').value).not.toBe('0102030405')
  })

  it('agrees with lora-packet on the fields of a frame with FOpts', () => {
    const frame = dataFrame({ mType: 'Unconfirmed Data Up', fPort: 3, payload: 'aa', fCnt: 7, fOpts: '0203' })
    const peer = loraPacket.fromWire(frame)
    const { rows } = parse(frame, ALL_KEYS)
    expect(row(rows, 'FOpts').value).toBe(peer.FOpts!.toString('hex').toUpperCase())
    expect(row(rows, 'FCtrl').description).toBe('ADR=1, ACK=0, FOptsLen=2')
    expect(row(rows, 'FPort').value).toBe(String(peer.getFPort()))
    expect(row(rows, 'desktop.lorawanParser.rowFrmPayloadRaw').value).toBe(peer.FRMPayload!.toString('hex').toUpperCase())
    expect(row(rows, 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}').value).toBe(
      loraPacket.decrypt(peer, buffer(APP_S_KEY), buffer(NWK_S_KEY)).toString('hex').toUpperCase(),
    )
  })

  it('checks the MIC of a join request', () => {
    const frame = loraPacket
      .fromFields(
        { MType: 'Join Request', AppEUI: buffer('70B3D57ED0000001'), DevEUI: buffer('0004A30B001C0530'), DevNonce: buffer('BEEF') },
        undefined,
        undefined,
        buffer(APP_KEY),
      )
      .getPHYPayload() as Buffer
    const { rows } = parse(frame, ALL_KEYS)
    expect(rows.map((r) => r.name)).toEqual(['MHDR', 'JoinEUI', 'DevEUI', 'DevNonce', 'desktop.lorawanParser.rowMicFrame', 'desktop.lorawanParser.rowMicComputed'])
    expect(row(rows, 'JoinEUI').value).toBe('70B3D57ED0000001')
    expect(row(rows, 'DevEUI').value).toBe('0004A30B001C0530')
    expect(row(rows, 'DevNonce').value).toBe('BEEF')
    expect(row(rows, 'desktop.lorawanParser.rowMicComputed').description).toBe('desktop.lorawanParser.micValid')
    expect(row(parse(frame, { ...ALL_KEYS, appKey: NWK_S_KEY }).rows, 'desktop.lorawanParser.rowMicComputed').description).toBe('desktop.lorawanParser.micInvalid')
  })

  it.each([
    { cfList: '', shown: '-', note: 'desktop.lorawanParser.noCfList' },
    { cfList: '184F84E85684B85E84886684586E8400', shown: '184F84E85684B85E84886684586E8400', note: '16 Bytes' },
  ])('decrypts a join accept with CFList $shown', ({ cfList, shown, note }) => {
    const frame = loraPacket
      .fromFields(
        {
          MType: 'Join Accept',
          AppNonce: buffer('C1A2B3'),
          NetID: buffer('000013'),
          DevAddr: buffer('26011BDA'),
          DLSettings: 0x23,
          RxDelay: 5,
          ...(cfList ? { CFList: buffer(cfList) } : {}),
        },
        undefined,
        undefined,
        buffer(APP_KEY),
      )
      .getPHYPayload() as Buffer
    expect(frame.length).toBe(cfList ? 33 : 17)
    const { rows } = parse(frame, ALL_KEYS)
    expect(row(rows, 'AppNonce').value).toBe('C1A2B3')
    expect(row(rows, 'NetID').value).toBe('000013')
    expect(row(rows, 'DevAddr').value).toBe('26011BDA')
    expect(row(rows, 'DLSettings')).toEqual({ name: 'DLSettings', value: '0x23', description: 'RX1DRoffset=2, RX2DataRate=3' })
    expect(row(rows, 'RxDelay').value).toBe('5s')
    expect(row(rows, 'CFList')).toEqual({ name: 'CFList', value: shown, description: note })
    expect(row(rows, 'desktop.lorawanParser.rowMicComputed').description).toBe('desktop.lorawanParser.micValid')
    expect(row(rows, 'desktop.lorawanParser.rowDecrypted{"part":"Join Accept"}').value).toBe(
      loraPacket.decryptJoinAccept(loraPacket.fromWire(frame), buffer(APP_KEY)).subarray(1).toString('hex').toUpperCase(),
    )
  })
})

describe('LoRaWAN packet parser rules', () => {
  it('reads hex with separators and refuses an odd digit count or nothing', () => {
    expect(Array.from(readHexBytes('40 DA:1B-01'))).toEqual([0x40, 0xda, 0x1b, 0x01])
    expect(parseLorawanPacket('0x40DA1B01', NO_KEYS, translate)).toEqual({ ok: false })
    expect(parseLorawanPacket(' :- ', NO_KEYS, translate)).toEqual({ ok: false })
  })

  it.each([
    { hex: '40'.padEnd(22, '0'), type: 'Unconfirmed Data Up', error: 'desktop.lorawanParser.dataFrameTooShort' },
    { hex: '00'.padEnd(44, '0'), type: 'Join Request', error: 'desktop.lorawanParser.joinReqTooShort' },
    { hex: '20'.padEnd(32, '0'), type: 'Join Accept', error: 'desktop.lorawanParser.tooShort' },
    { hex: '40' + '01020304' + '0F' + '0000' + '00'.repeat(8) + '11223344', type: 'Unconfirmed Data Up', error: 'desktop.lorawanParser.foptsOverflow' },
  ])('names the type $type and shows only the error row $error', ({ hex, type, error }) => {
    expect(parse(hex)).toEqual({ ok: true, typeLabel: type, rows: [{ name: 'desktop.lorawanParser.errorLabel', value: error }] })
  })

  it('parses a 30-byte join request from its first 23 bytes', () => {
    const rows = parse('00' + '11'.repeat(8) + '22'.repeat(8) + '3344' + 'AABBCCDD' + 'FF'.repeat(7)).rows
    expect(row(rows, 'desktop.lorawanParser.rowMicFrame').value).toBe('AABBCCDD')
    expect(row(rows, 'desktop.lorawanParser.rowMicCheck')).toEqual({
      name: 'desktop.lorawanParser.rowMicCheck',
      value: 'desktop.lorawanParser.micNotChecked',
      description: 'desktop.lorawanParser.fillKeysHint{"key":"AppKey"}',
    })
  })

  it('shows no FPort, no payload and no decryption row for a 12-byte data frame', () => {
    const rows = parse('40' + '04030201' + '00' + '0100' + '11223344', ALL_KEYS).rows
    expect(row(rows, 'FPort').value).toBe('-')
    expect(row(rows, 'desktop.lorawanParser.rowFrmPayloadRaw').value).toBe('-')
    expect(rows.some((r) => r.name === 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}')).toBe(false)
    expect(row(rows, 'DevAddr').value).toBe('01020304')
  })

  it('shows the largest counter as an unsigned number', () => {
    const rows = parse('40' + '04030201' + '00' + 'FFFF' + '01AA' + '11223344', { ...NO_KEYS, fCntMsb: 65535 }).rows
    expect(row(rows, 'FCnt').value).toBe('4294967295 (LSB=65535, MSB=65535)')
  })

  it('never decrypts an FPort-0 payload with the AppSKey', () => {
    const rows = parse('40' + '04030201' + '00' + '0100' + '00AABB' + '11223344', { ...NO_KEYS, appSKey: APP_S_KEY }).rows
    expect(row(rows, 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}')).toEqual({
      name: 'desktop.lorawanParser.rowDecrypted{"part":"FRMPayload"}',
      value: 'desktop.lorawanParser.notDecrypted',
      description: 'desktop.lorawanParser.fillKeysHint{"key":"NwkSKey"}',
    })
  })

  it('treats a key of another length as no key', () => {
    const rows = parse('40' + '04030201' + '00' + '0100' + '11223344', { ...ALL_KEYS, nwkSKey: NWK_S_KEY.slice(2) }).rows
    expect(row(rows, 'desktop.lorawanParser.rowMicCheck').description).toBe('desktop.lorawanParser.fillKeysHint{"key":"NwkSKey"}')
  })

  it('asks for the AppKey before decrypting a join accept', () => {
    const rows = parse('20' + '00'.repeat(16)).rows
    expect(rows.map((r) => [r.name, r.value])).toEqual([
      ['MHDR', '0x20'],
      ['desktop.lorawanParser.rowEncrypted{"part":"Join Accept"}', '00'.repeat(16)],
      ['desktop.lorawanParser.rowDecryption', 'desktop.lorawanParser.notDecrypted'],
    ])
  })

  it.each([
    ['C0AABB', 'Rejoin Request'],
    ['E0AABB', 'Proprietary'],
  ])('shows only MHDR and Payload for %s', (hex, type) => {
    expect(parse(hex)).toEqual({
      ok: true,
      typeLabel: type,
      rows: [
        { name: 'MHDR', value: `0x${hex.slice(0, 2)}`, description: `MType=${type}, Major=0` },
        { name: 'Payload', value: 'AABB' },
      ],
    })
  })
})
