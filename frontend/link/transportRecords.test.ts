import { describe, expect, it } from 'vitest'

import { DataSource, SerialConfig, TransportConfig, TransportData } from './transportRecords'

describe('transport records', () => {
  it('keep their defaults without a partial record and for undefined members, and copy null', () => {
    expect({ ...new TransportConfig() }).toEqual({ source: DataSource.Serial, serial: null, bluetooth: null })
    expect({ ...new TransportConfig({ source: DataSource.Bluetooth }) }).toEqual({ source: 1, serial: null, bluetooth: null })
    expect(new SerialConfig({ port: '/dev/ttyUSB0', baud: undefined }).baud).toBe(0)
    expect(new TransportData({ time_diff: null }).time_diff).toBeNull()
    const empty = new TransportData({})
    expect(empty.segments).toEqual([])
    expect(empty.id).toBe(0)
  })

  it('lay out a data record in the order of the event payload', () => {
    expect(Object.keys(new TransportData())).toEqual(['source', 'datatime', 'segments', 'hex', 'id', 'time_diff', 'direction'])
  })
})
