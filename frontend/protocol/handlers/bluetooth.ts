// The Bluetooth advertising settings: a name of 1 to 16 UTF-8 bytes, the interval in ms and the
// transmit power in dBm. A longer name is cut between characters, never inside one; an empty one
// is never written, as it would leave the device advertising without a name.
import { readU16BE, writeU16BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { utf8DecodeOrBytes, utf8EncodeWithin } from '../textBytes'
import { refuseWrite, signedByte } from './handlerSupport'

export const BLUETOOTH_NAME_MAX_BYTES = 16
const BLUETOOTH_LENGTH = 20

export const handleBluetooth: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const bluetooth = context.protocol_param.bluetooth
    const name = utf8EncodeWithin(typeof bluetooth.name === 'string' ? bluetooth.name : '', BLUETOOTH_NAME_MAX_BYTES)
    if (name.length === 0) refuseWrite(command, `bluetooth.name is empty; a name takes 1 to ${BLUETOOTH_NAME_MAX_BYTES} bytes`)
    const data = new Array<number>(BLUETOOTH_LENGTH).fill(0)
    data[0] = name.length
    data.splice(1, name.length, ...name)
    data.splice(17, 2, ...writeU16BE(bluetooth.broadcast_cycle))
    data[19] = (Math.trunc(Number(bluetooth.power) || 0) + 256) % 256
    command.data = data
    return
  }
  // A reply without the interval and power bytes would leave them to guesswork: all or nothing.
  const data = command.data
  if (data.length < BLUETOOTH_LENGTH) return
  const nameBytes = data.slice(1, 1 + Math.min(data[0] as number, BLUETOOTH_NAME_MAX_BYTES)).filter((byte) => byte !== 0)
  context.update_protocol_param((param) => {
    param.bluetooth.name = utf8DecodeOrBytes(nameBytes)
    param.bluetooth.broadcast_cycle = readU16BE(data, 17)
    param.bluetooth.power = signedByte(data[19] as number)
  })
}

registerInstructionHandler(Command.Bluetooth, handleBluetooth)
