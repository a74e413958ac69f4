import { describe, expect, it } from 'vitest'
import {
  Command,
  CommandMeta,
  getCommandFixedReplyDataLength,
  getCommandMeta,
  isRtuCommand,
  saveErrorKey,
} from './commands'
import { CommandData } from './records'

describe('command table', () => {
  it('has 71 members whose row code is the member number', () => {
    const rows = Object.entries(CommandMeta)
    expect(rows).toHaveLength(71)
    for (const [name, row] of rows) expect(row.code).toBe(Command[name as keyof typeof Command])
  })

  it.each([
    { code: 9, label: 'device_info', length: 8 },
    { code: 98, label: 'multicast_tx_schedule', length: 4 },
    { code: 0x4a, label: 'bluetooth', length: 20 },
    { code: 0x07, label: 'base_info', length: 6 },
    { code: 0x00, label: 'any_order', length: 245 },
  ])('code $code is $label with $length reply bytes', ({ code, label, length }) => {
    expect(getCommandMeta(code)?.label).toBe(label)
    expect(getCommandFixedReplyDataLength(code)).toBe(length)
  })

  it.each([0x85, 0x86, 0x20])('code %s has no row and counts one reply byte', (code) => {
    expect(getCommandMeta(code)).toBeUndefined()
    expect(getCommandFixedReplyDataLength(code)).toBe(1)
  })

  it('spells the Bluetooth length as len', () => {
    expect(CommandMeta.Bluetooth.length).toBeUndefined()
    expect(CommandMeta.Bluetooth.len).toBe('20')
  })

  it.each([
    { code: 19, key: 'config.save_error_unsupported' },
    { code: 9, key: 'config.save_error_unsupported' },
    { code: 23, key: 'config.save_error_busy' },
    { code: 7, key: undefined },
    { code: 24, key: undefined },
  ])('reply code $code has key $key', ({ code, key }) => {
    expect(saveErrorKey(code)).toBe(key)
  })

  it.each([
    { code: 0xb0, rtu: true },
    { code: 0xb5, rtu: true },
    { code: 0xaf, rtu: false },
    { code: 0xb6, rtu: false },
  ])('isRtuCommand($code) is $rtu', ({ code, rtu }) => {
    expect(isRtuCommand(code)).toBe(rtu)
  })

  it('builds a command record from a partial record', () => {
    expect({ ...new CommandData({ instr: Command.Reset }) }).toEqual({ instr: 4, is_set: false, data: [], description: null })
  })
})
