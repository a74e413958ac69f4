// LoRaWAN keys, EUIs and addresses: raw bytes on the wire, lower-case hex texts in the tree.
// A write sends exactly the instruction's length: a text of any other length, or one that is
// not hex, refuses the write instead of sending a truncated key.
import type { Lorawan } from '../../params/lorawanRecords'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { bytesToHexText } from '../textBytes'
import { exactHexBytes } from './handlerSupport'

type KeyField = 'dev_addr' | 'dev_eui' | 'app_eui' | 'app_key' | 'app_s_key' | 'nw_s_key'

const KEY_FIELDS: readonly { instruction: Command; field: KeyField; length: number }[] = [
  { instruction: Command.DevAddress, field: 'dev_addr', length: 4 },
  { instruction: Command.DevEui, field: 'dev_eui', length: 8 },
  { instruction: Command.AppEui, field: 'app_eui', length: 8 },
  { instruction: Command.AppKey, field: 'app_key', length: 16 },
  { instruction: Command.AppsKey, field: 'app_s_key', length: 16 },
  { instruction: Command.NwsKey, field: 'nw_s_key', length: 16 },
]

function keyHandler(field: KeyField, length: number): InstructionHandler {
  return (context, command) => {
    if (command.is_set) {
      command.data = exactHexBytes(command, `lorawan.${field}`, context.protocol_param.lorawan[field], length)
      return
    }
    const text = bytesToHexText(command.data)
    context.update_protocol_param((param) => ((param.lorawan as Lorawan)[field] = text))
  }
}

for (const { instruction, field, length } of KEY_FIELDS) registerInstructionHandler(instruction, keyHandler(field, length))

const MULTICAST_ADDR_LENGTH = 4
const MULTICAST_KEY_LENGTH = 16
const MULTICAST_CFG_LENGTH = 3 + MULTICAST_ADDR_LENGTH + 2 * MULTICAST_KEY_LENGTH

/** Channel, spreading factor and id, then the address and the two session keys of the group. */
export const handleMulticastCfg: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const multicast = context.protocol_param.lorawan.multicast
    command.data = [
      multicast.channel,
      multicast.sf,
      multicast.id,
      ...exactHexBytes(command, 'lorawan.multicast.addr', multicast.addr, MULTICAST_ADDR_LENGTH),
      ...exactHexBytes(command, 'lorawan.multicast.appskey', multicast.appskey, MULTICAST_KEY_LENGTH),
      ...exactHexBytes(command, 'lorawan.multicast.nwskey', multicast.nwskey, MULTICAST_KEY_LENGTH),
    ]
    return
  }
  const data = command.data
  if (data.length < MULTICAST_CFG_LENGTH) return
  context.update_protocol_param((param) => {
    const multicast = param.lorawan.multicast
    multicast.channel = data[0] as number
    multicast.sf = data[1] as number
    multicast.id = data[2] as number
    multicast.addr = bytesToHexText(data.slice(3, 7))
    multicast.appskey = bytesToHexText(data.slice(7, 23))
    multicast.nwskey = bytesToHexText(data.slice(23))
  })
}

registerInstructionHandler(Command.MulticastCfg, handleMulticastCfg)
