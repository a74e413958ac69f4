import { describe, expect, it } from 'vitest'
import {
  channelFrequencies,
  channelFrequencyText,
  frequencySeries,
  hzToMhzText,
  RX2_FREQUENCY_TABLES,
  rx2ChannelOptions,
  sfOptionsForRegion,
} from './lorawanOptions'
import { ProtocolParam } from './protocolParam'

describe('spreading factors per region', () => {
  it.each([
    { region: '8', count: 5, first: 'SF10(DR2)' },
    { region: 1, count: 7, first: 'SF12(DR0)' },
    { region: 0, count: 6, first: 'SF12(DR0)' },
    { region: 2, count: 6, first: 'SF12(DR0)' },
    { region: undefined, count: 6, first: 'SF12(DR0)' },
  ])('region $region has $count options starting $first', ({ region, count, first }) => {
    const options = sfOptionsForRegion(region)
    expect(options).toHaveLength(count)
    expect(options[0]?.label).toBe(first)
  })

  it('lists SF12(DR8) as inactive for AU915 and US915', () => {
    for (const region of [1, 8]) expect(sfOptionsForRegion(region).at(-1)).toEqual({ value: 140, label: 'SF12(DR8)', inactive: true })
  })
})

describe('frequency tables', () => {
  it('writes every series value with one decimal', () => {
    expect(frequencySeries(1, 786, 0)).toEqual(['786.0'])
    expect(RX2_FREQUENCY_TABLES[1]).toEqual(['923.3', '923.9', '924.5', '925.1', '925.7', '926.3', '926.9', '927.5'])
  })

  it.each([
    { region: 0, count: 66, last: '928.0' },
    { region: 16, count: 16, last: '923.0' },
    { region: 32, count: 31, last: '921.0' },
    { region: 48, count: 15, last: '919.9' },
    { region: 1, count: 64, last: '927.8' },
    { region: 2, count: 96, last: '489.3' },
    { region: 3, count: 8, last: '918.5' },
    { region: 5, count: 32, last: '869.3' },
    { region: 6, count: 16, last: '923.9' },
    { region: 8, count: 64, last: '914.9' },
    { region: 9, count: 8, last: '870.3' },
    { region: 18, count: 0, last: undefined },
  ])('region $region has $count uplink channels ending $last', ({ region, count, last }) => {
    const row = channelFrequencies(region)
    expect(row).toHaveLength(count)
    expect(row.at(-1)).toBe(last)
  })

  it('numbers the RX2 options by index with the frequency', () => {
    const options = rx2ChannelOptions(2)
    expect(options).toHaveLength(48)
    expect(options.at(-1)).toEqual({ value: 47, label: '47 (509.7)' })
    expect(rx2ChannelOptions(0)).toEqual([{ value: 0, label: '0 (923.2)' }])
    expect(rx2ChannelOptions(18)).toEqual([])
  })

  it.each([
    { hz: 470300000, text: '470.3' },
    { hz: 865062500, text: '865.0625' },
    { hz: 0, text: '' },
    { hz: 'x', text: '' },
    { hz: -5, text: '' },
  ])('hzToMhzText($hz) is "$text"', ({ hz, text }) => {
    expect(hzToMhzText(hz)).toBe(text)
  })

  it('shows a device plan in place of the region row', () => {
    const tree = new ProtocolParam()
    tree.extend.extend_freq = [470300000, 0]
    expect([0, 1, 5, -1].map((channel) => channelFrequencyText(tree, channel))).toEqual(['470.3', '', '', ''])
  })

  it('shows the region row without a device plan', () => {
    const tree = new ProtocolParam()
    tree.info.region = 7
    expect([1, 3, -1].map((channel) => channelFrequencyText(tree, channel))).toEqual(['865.4025', '', ''])
  })
})
