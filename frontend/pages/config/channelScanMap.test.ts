import { describe, expect, it } from 'vitest'
import { LorawanRegion } from '../../params/regions'
import { averageRssiText, cellBar, clampToRange, normalizedScanRange, scanAxes, scanFrequencies, scanSfList } from './channelScanMap'

describe('band map', () => {
  it('takes the device\'s own channel plan in MHz before the region table', () => {
    expect(scanFrequencies({ info: { region: LorawanRegion.Cn470 }, extend: { extend_freq: [470300000, 0, 'x', 471512345] } })).toEqual([
      '470.3',
      '471.5123',
    ])
    expect(scanFrequencies({ info: { region: LorawanRegion.Eu868 } })).toHaveLength(32)
    expect(scanFrequencies({ info: { region: 999 } })).toEqual([])
  })

  it('offers spreading factors 5 to 12 of the region, else 7 to 12', () => {
    expect(scanSfList(LorawanRegion.Us915)).toEqual([7, 8, 9, 10])
    expect(scanSfList(LorawanRegion.Eu868)).toEqual([7, 8, 9, 10, 11, 12])
  })

  it.each([
    [3.6, 0, 10, 4],
    [-2, 0, 10, 0],
    [99, 0, 10, 10],
    ['x', 5, 12, 5],
    [Number.NaN, 5, 12, 5],
  ])('clamps %s into %i..%i as %i', (value, low, high, clamped) => {
    expect(clampToRange(value, low, high)).toBe(clamped)
  })

  it('sends a range typed backwards in order', () => {
    expect(normalizedScanRange({ channelStart: 9, channelEnd: 2, sfStart: 12, sfEnd: 7 }, 95, 7, 12)).toEqual({
      channelStart: 2,
      channelEnd: 9,
      sfStart: 7,
      sfEnd: 12,
    })
  })

  it('limits the channels to 0 where the region has no table', () => {
    expect(normalizedScanRange({ channelStart: 3, channelEnd: 7, sfStart: 7, sfEnd: 12 }, 0, 7, 12).channelEnd).toBe(0)
  })

  it('widens the channel axis to a result outside the range', () => {
    const axes = scanAxes({ channelStart: 0, channelEnd: 7, sfStart: 7, sfEnd: 8 }, { '40-9': { channel: 40, sf: 9, rssiAvg: -90 } }, 95, 7, 12)
    expect(axes.channels).toHaveLength(41)
    expect(axes.channels.at(-1)).toBe(40)
    expect(axes.sfs).toEqual([7, 8, 9])
  })

  it.each([
    [-100, '#ea580c', 33],
    [-130, '#14b8a6', 5],
    [-80, '#dc2626', 49],
    [-124, '#059669', 6],
    [-113, '#d97706', 18],
  ])('draws %i dBm in %s, %i pixels high', (rssi, color, height) => {
    expect(cellBar({ channel: 0, sf: 7, rssiAvg: rssi })).toMatchObject({ color, height, empty: false })
  })

  it('draws a cell without data flat and marked empty', () => {
    expect(cellBar(undefined)).toEqual({ height: 3, color: '#14b8a6', glow: 'rgba(20, 184, 166, 0)', empty: true })
  })

  it('averages the shown cells', () => {
    expect(averageRssiText({})).toBe('--')
    expect(averageRssiText({ a: { channel: 0, sf: 7, rssiAvg: -90 }, b: { channel: 1, sf: 7, rssiAvg: -95 } })).toBe('-92 dBm')
  })
})
