import { describe, expect, it } from 'vitest'
import {
  bluetoothNameTier,
  candidateKey,
  effectiveName,
  isMakerName,
  lineFormatText,
  orderByTier,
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
    [-70, 'strong'],
    [-71, 'medium'],
    [-90, 'medium'],
    [-91, 'weak'],
  ])('RSSI %i is %s', (rssi, level) => expect(rssiLevel(rssi)).toBe(level))
})
