import { describe, expect, it } from 'vitest'
import {
  bluetoothNameTier,
  bluetoothSubtitle,
  candidateKey,
  effectiveName,
  filterBluetoothDevices,
  isMakerName,
  lineFormatText,
  orderByTier,
  rememberNames,
  rssiLevel,
  shownAddress,
} from './homeCandidates'

describe('serial candidates', () => {
  it('keys and line formats', () => {
    const candidate = { port: 'COM5', baud: 115200, dataBits: 8, stopBits: 1, parityBits: 2, devEui: 'a1' }
    expect(candidateKey(candidate)).toBe('COM5-115200-8-1-2-a1')
    expect(lineFormatText(candidate)).toBe('8E1')
    expect(lineFormatText({ parityBits: 7 })).toBe('8N1')
  })
})

describe('Bluetooth names', () => {
  it('orders by tier', () => {
    const names = ['sensor', 'Unknown Device', '[tag]', 'x V-AB-12345678 y', 'V-AB-0123456789ABCDEF']
    const devices = names.map((name, i) => ({ id: String(i), name }))
    expect(orderByTier(devices, new Map()).map((d) => d.name)).toEqual(['V-AB-0123456789ABCDEF', 'x V-AB-12345678 y', '[tag]', 'sensor', 'Unknown Device'])
    expect(names.filter(isMakerName)).toEqual(['x V-AB-12345678 y', 'V-AB-0123456789ABCDEF'])
    expect(bluetoothNameTier('')).toBe(4)
  })

  it('keeps a remembered name and shows the id for a zero address', () => {
    expect(effectiveName({ id: 'x', name: '' }, new Map([['x', 'V-AB-1']]))).toBe('V-AB-1')
    expect(shownAddress({ id: 'dev-1', address: '00:00:00:00:00:00' })).toBe('dev-1')
  })

  it.each([
    ['V-TH10-0001', 'C4:7F:51:00:00:3B', 'device.device_type.Sht3x'],
    ['sensor', 'C4:7F:51:00:00:3B', 'C4:7F:51:00:00:3B'],
    ['', '', 'dev-1'],
  ])('%j at %j is subtitled %j', (name, address, subtitle) =>
    expect(bluetoothSubtitle({ id: 'dev-1', name, address }, new Map(), (key) => key)).toBe(subtitle),
  )

  it.each([
    [-70, 'strong'],
    [-71, 'medium'],
    [-90, 'medium'],
    [-91, 'weak'],
  ])('RSSI %i is %s', (rssi, level) => expect(rssiLevel(rssi)).toBe(level))
})

describe('the Bluetooth card list', () => {
  const devices = [
    { id: 'AA:01', name: 'sensor', address: 'AA:01', rssi: -60, services: ['0000FFE0-0000-1000-8000-00805F9B34FB'] },
    { id: 'AA:02', name: '', address: '00:00:00:00:00:00', rssi: -80, services: [] },
    { id: 'AA:03', name: 'V-AB-0123456789ABCDEF', address: 'AA:03', rssi: -95, services: [] },
  ]

  it.each([
    { search: '', limit: undefined, ids: ['AA:03', 'AA:01', 'AA:02'] },
    { search: '  v-ab ', limit: undefined, ids: ['AA:03'] },
    { search: 'ffe0', limit: undefined, ids: ['AA:01'] },
    { search: 'aa:0', limit: 2, ids: ['AA:03', 'AA:01'] },
    { search: 'door', limit: undefined, ids: ['AA:02'] },
    { search: 'nothing', limit: undefined, ids: [] },
  ])('search "$search" with limit $limit', ({ search, limit, ids }) => {
    const remembered = new Map<string, string>()
    rememberNames([{ id: 'AA:02', name: 'Door' }], remembered)
    expect(filterBluetoothDevices(devices, remembered, search, limit).map((d) => d.id)).toEqual(ids)
  })

  it('remembers only known names, and keeps a name the device no longer sends', () => {
    const remembered = new Map<string, string>()
    rememberNames([{ id: 'a', name: ' Door ' }, { id: 'b', name: 'Unknown Device' }], remembered)
    rememberNames([{ id: 'a', name: '' }], remembered)
    expect([...remembered]).toEqual([['a', 'Door']])
    expect(effectiveName({ id: 'a', name: '' }, remembered)).toBe('Door')
  })
})
