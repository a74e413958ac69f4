import { describe, expect, it } from 'vitest'
import { BaseInfo } from './infoRecords'
import { Lorawan, TimeoutConfig } from './lorawanRecords'
import { deepCopyRecord } from './partialRecord'
import { ProtocolParam } from './protocolParam'

describe('records from a partial record', () => {
  it('gives every member its default without an argument, in declared order', () => {
    const tree = new ProtocolParam()
    expect(Object.keys(tree)).toEqual([
      'info', 'lorawan', 'uart', 'script', 'script_events', 'sensor', 'bluetooth', 'dtu_heartbeat', 'timeout',
      'extend', 'event', 'relays', 'analogs', 'inputs', 'heartbeat_interval', 'link_test', 'any_buffer',
    ])
    expect(tree.info).toBeInstanceOf(BaseInfo)
    expect(tree.heartbeat_interval).toBe(0)
    expect('device_model' in tree).toBe(false)
    expect('heartbeat_ts' in tree).toBe(false)
  })

  it.each([
    { partial: { region: undefined }, region: 0 },
    { partial: { region: null }, region: null },
    { partial: { region: 5 }, region: 5 },
  ])('keeps the default for undefined and copies null: $partial', ({ partial, region }) => {
    expect(new BaseInfo(partial).region).toBe(region)
  })

  it('takes nested records as given, without filling them up', () => {
    const tree = new ProtocolParam({ lorawan: { dev_eui: '0011' } as unknown as Lorawan })
    expect(tree.lorawan).toEqual({ dev_eui: '0011' })
    expect(tree.lorawan).not.toBeInstanceOf(Lorawan)
  })

  it('drops members the record does not declare', () => {
    const record = new TimeoutConfig({ activate_backoff_min: 3, stray: 1 })
    expect(record).toEqual(new TimeoutConfig({ activate_backoff_min: 3 }))
    expect('stray' in record).toBe(false)
  })

  it('copies deeply: no two trees share a nested record', () => {
    const tree = new ProtocolParam()
    tree.extend.extend_freq.push(1)
    const copy = deepCopyRecord(tree)
    copy.extend.extend_freq.push(2)
    expect(tree.extend.extend_freq).toEqual([1])
  })
})
