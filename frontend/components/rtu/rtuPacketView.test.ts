import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { setLocale, translate } from '../../shell/i18n'
import { parseRtuPacket, rtuPacketLayout } from '../../params/rtuPacket'
import { buildRtuPacketView, heartbeatBadgeText, packetAgeSeconds, type HeartbeatBadgeInput } from './rtuPacketView'

const KM41_EXAMPLE = [0x13, 0x00, 0x00, 0x0f, 0xa0, 0x01, 0x27, 0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x04, 0xb0]
const km42Packet = (length = 32) => [20, 0, ...Array.from({ length: length - 2 }, (_, i) => (i * 7) & 0xff)]

beforeAll(() => setLocale('en'))

const view = (bytes: unknown) => buildRtuPacketView(bytes, translate)

describe('uplink packet layout', () => {
  it.each([
    [19, 18],
    [25, 18],
    [20, 32],
    [22, 32],
    [26, 32],
    [5, 32],
  ])('type %i has a %i-byte packet', (type, length) => {
    expect(rtuPacketLayout(type).length).toBe(length)
  })

  it('places the 32-byte fields where the device puts them', () => {
    const { offsets } = rtuPacketLayout(22)
    expect(offsets.fields).toMatchObject({ current1: 3, current2: 6, voltage1: 9, voltage2: 12, di1: 15, di4: 21, relay1: 23, relay4: 29 })
    expect(offsets.eventFlags).toMatchObject({ ai1: 2, av2: 11, di1: 14, relay1: 22, relay4: 28 })
    expect(offsets.innerVoltage).toBe(30)
  })

  it('decodes the compact example with the values of its slots only', () => {
    expect(parseRtuPacket(KM41_EXAMPLE)).toMatchObject({
      devType: 19,
      current1: 4000,
      current2: 0,
      voltage1: 10000,
      di1: 1,
      di2: 0,
      relay1: 1,
      relay2: 0,
      innerVoltage: 1200,
      eventFlags: [0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0],
    })
  })
})

describe('packet preview', () => {
  it('shows the compact example as 15 segments of 18 bytes', () => {
    const shown = view(KM41_EXAMPLE)!
    expect(shown.total).toBe(18)
    expect(shown.hexLine).toBe('13 00 00 0F A0 01 27 10 00 01 00 00 01 01 00 00 04 B0')
    expect(shown.segments.map((s) => [s.label, s.size, s.value])).toEqual([
      ['Device Type', 1, 'RTU KM41'],
      ['Packet Type', 1, 'Heartbeat'],
      ['Current 1 Event', 1, 'None'],
      ['Current 1', 2, '4.000 mA'],
      ['Voltage 1 Event', 1, 'Above Upper Limit'],
      ['Voltage 1', 2, '10.000 V'],
      ['Input 1 Event', 1, 'None'],
      ['Digital Input 1', 1, 'Closed'],
      ['Input 2 Event', 1, 'None'],
      ['Digital Input 2', 1, 'Open'],
      ['Voltage Output 1 Event', 1, 'Output On'],
      ['Voltage Output 1', 1, 'Output On'],
      ['Voltage Output 2 Event', 1, 'None'],
      ['Voltage Output 2', 1, 'No Output'],
      ['Supply Voltage', 2, '12.00 V'],
    ])
    expect(shown.segments[3]!.hex).toBe('0F A0')
  })

  it.each([
    { name: '31 bytes of a 32-byte model', bytes: km42Packet(31), total: undefined, segments: 0 },
    { name: '32 bytes', bytes: km42Packet(32), total: 32, segments: 27 },
    { name: '40 bytes', bytes: km42Packet(40), total: 32, segments: 27 },
    { name: 'a type that is no RTU', bytes: [5, ...km42Packet(32).slice(1)], total: undefined, segments: 0 },
    { name: 'one byte', bytes: [19], total: undefined, segments: 0 },
    { name: 'no list', bytes: 'x', total: undefined, segments: 0 },
  ])('$name', ({ bytes, total, segments }) => {
    const shown = view(bytes)
    expect(shown?.total).toBe(total)
    expect(shown?.segments.length ?? 0).toBe(segments)
  })

  it('shows no byte beyond the layout in the hex line', () => {
    const bytes = km42Packet(40)
    expect(view(bytes)!.hexLine.split(' ')).toHaveLength(32)
  })

  it('lays out a compact packet by its own type, whatever the page', () => {
    expect(view([...KM41_EXAMPLE, 0, 0, 0])!.segments[0]!.value).toBe('RTU KM41')
  })

  describe.each(['en', 'zh', 'cht'])('in %s', (language) => {
    beforeAll(() => setLocale(language))
    afterAll(() => setLocale('en'))

    it.each([
      [19, 'RTU KM41'],
      [20, 'RTU KM42'],
      [21, 'RTU KM43'],
      [22, 'RTU KM44'],
      [25, 'RTU KM41 PA'],
      [26, 'RTU KM44 PA'],
    ])('labels a packet of type %i with its model "%s"', (type, model) => {
      expect(view([type, ...km42Packet().slice(1)])!.segments[0]!.value).toBe(model)
    })
  })

  it.each([
    [2, 'Unknown 0x02'],
    [3, 'Heartbeat + Event'],
    [1, 'Event'],
  ])('packet type %i shows %s', (type, text) => {
    const bytes = km42Packet()
    bytes[1] = type
    expect(view(bytes)!.segments[1]!.value).toBe(text)
  })

  it.each([
    { offset: 2, flags: 0x0f, text: 'Above Upper Limit + Below Lower Limit + Delta Threshold Exceeded + Recovered' },
    { offset: 2, flags: 0x10, text: 'None' },
    { offset: 14, flags: 3, text: 'Rising Edge + Falling Edge' },
    { offset: 22, flags: 2, text: 'Open' },
  ])('flag byte $flags at $offset reads "$text"', ({ offset, flags, text }) => {
    const bytes = km42Packet()
    bytes[offset] = flags
    const shown = view(bytes)!
    const index = shown.segments.findIndex((_, i) => shown.segments.slice(0, i).reduce((sum, s) => sum + s.size, 0) === offset)
    expect(shown.segments[index]!.value).toBe(text)
  })
})

describe('heartbeat badge', () => {
  const NOW = 1_000_000
  const badge = (input: Partial<HeartbeatBadgeInput>) =>
    heartbeatBadgeText({ now: NOW, nextHeartbeatAt: 0, nextHeartbeatStatus: 'unknown', lastHeartbeatTs: 0, ageSeconds: 0, ...input }, translate)

  it.each([
    { name: 'disabled, even with a time ahead', input: { nextHeartbeatStatus: 'disabled', nextHeartbeatAt: NOW + 5000 }, text: 'Off' },
    { name: '2.1 s ahead', input: { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: NOW + 2100 }, text: '3s' },
    { name: 'passed, last packet 75 s ago', input: { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: NOW - 1, lastHeartbeatTs: NOW - 75_000, ageSeconds: 75 }, text: '1m' },
    { name: 'passed and no packet stored: nothing to count from', input: { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: NOW - 1 }, text: '--' },
    { name: 'unknown and no time ahead', input: { lastHeartbeatTs: NOW - 5000, ageSeconds: 5 }, text: '--' },
    { name: 'age 59 s', input: { nextHeartbeatStatus: 'scheduled', lastHeartbeatTs: 1, ageSeconds: 59 }, text: '59s' },
    { name: 'age 60 s', input: { nextHeartbeatStatus: 'scheduled', lastHeartbeatTs: 1, ageSeconds: 60 }, text: '1m' },
    { name: 'age 3599 s', input: { nextHeartbeatStatus: 'scheduled', lastHeartbeatTs: 1, ageSeconds: 3599 }, text: '59m' },
    { name: 'age 3600 s', input: { nextHeartbeatStatus: 'scheduled', lastHeartbeatTs: 1, ageSeconds: 3600 }, text: '1h' },
    { name: 'a packet from the future', input: { nextHeartbeatStatus: 'scheduled', lastHeartbeatTs: 1, ageSeconds: -2 }, text: '' },
  ])('$name shows "$text"', ({ input, text }) => {
    expect(badge(input)).toBe(text)
  })

  it('counts the age in whole seconds, and nothing before the first packet', () => {
    expect(packetAgeSeconds(NOW - 1999, NOW)).toBe(1)
    expect(packetAgeSeconds(0, NOW)).toBe(0)
  })
})
