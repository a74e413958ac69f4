import { describe, expect, it } from 'vitest'
import { Command } from '../protocol/commands'
import { DeviceType } from './deviceTypes'
import { fieldScope } from './fieldScope'

describe('fieldScope names the section as the board page does', () => {
  it.each([
    ['a relay by its number', DeviceType.RtuKm42, Command.RtuRelayGeneral, 1, { key: 'rtu_config.relay.channel', values: { id: 2 } }],
    ['a switched output by its number', DeviceType.RtuKm41, Command.RtuRelayGeneral, 1, { key: 'rtu_config.output12v.channel', values: { id: 2 } }],
    ['a linkage rule by its output and its number there', DeviceType.RtuKm42, Command.RtuRelayLinkage, 7, { key: 'rtu_config.relay.channel', values: { id: 2, rule: 4 } }],
    ['a current input as its AI terminal', DeviceType.RtuKm42, Command.RtuAnalog, 1, { key: 'rtu_config.analog.current_channel', values: { id: 2 } }],
    ['a voltage input as its AV terminal', DeviceType.RtuKm42, Command.RtuAnalog, 3, { key: 'rtu_config.analog.voltage_channel', values: { id: 2 } }],
    ['the compact board\'s one voltage input, at analog slot 2', DeviceType.RtuKm41, Command.RtuAnalog, 2, { key: 'rtu_config.analog.voltage_channel', values: { id: 1 } }],
    ['a digital input by its number', DeviceType.RtuKm44, Command.RtuInput, 3, { key: 'rtu_config.input.channel', values: { id: 4 } }],
    ['a script\'s event trigger by its slot', DeviceType.RtuKm42, Command.ItermRemoteInoutput, 2, { key: 'fields.script.item_label_index', values: { index: 2 } }],
    ['the RS232 port', DeviceType.Dtu, Command.Baud, 1, { key: 'serial.RS232' }],
    ['none for the RTU heartbeat interval', DeviceType.RtuKm42, Command.RtuBase, 0, undefined],
  ])('%s', (_case, type, instr, index, scope) => {
    expect(fieldScope(instr, index, type)).toEqual(scope)
  })
})
