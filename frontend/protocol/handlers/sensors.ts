// Sensor settings and values. Every reply starts with the device type. The per-channel
// instructions answer one frame per channel in channel order, so a reply's channel is its
// position among the replies of that instruction (`responseIndex`); a write names its channel
// the same way: the n-th write of an instruction within one frame is channel n.
import { DeviceType } from '../../params/deviceTypes'
import { sensorChannelCount } from '../../params/sensorChannelKeys'
import { readSensorChannel, setSensorChannelField } from '../../params/sensorChannels'
import { clampOrDefault, readF32BE, readU24BE, writeF32BE, writeU24BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { readOnly, refuseWrite, writeIndex } from './handlerSupport'

const SEND_PERIOD = { min: 10, max: 86400, fallback: 60 }
const PERIOD_LENGTH = 7

export const handlePeriod: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { info, sensor } = context.protocol_param
    const send = clampOrDefault(sensor.send_period, SEND_PERIOD.min, SEND_PERIOD.max, SEND_PERIOD.fallback)
    const collect = clampOrDefault(sensor.collect_period, 0, send, 0)
    command.data = [info.dev_type, ...writeU24BE(send), ...writeU24BE(collect)]
    return
  }
  const data = command.data
  if (data.length < PERIOD_LENGTH) return
  context.update_protocol_param((param) => {
    param.sensor.send_period = readU24BE(data, 1)
    param.sensor.collect_period = readU24BE(data, 4)
  })
}

/** The channel members each instruction carries, as four-byte floats after the type byte. */
const SENSOR_CHANNEL_MEMBERS: Readonly<Record<number, readonly ('up' | 'down' | 'k' | 'b' | 'vtp')[]>> = {
  [Command.UpDown]: ['up', 'down'],
  [Command.Liner]: ['k', 'b'],
  [Command.Bias]: ['vtp'],
}

function channelSettingHandler(members: readonly ('up' | 'down' | 'k' | 'b' | 'vtp')[]): InstructionHandler {
  const length = 1 + 4 * members.length
  return (context, command) => {
    if (command.is_set) {
      const type = context.protocol_param.info.dev_type
      const channel = writeIndex(command)
      if (channel >= sensorChannelCount(type)) refuseWrite(command, `device type ${type} has no sensor channel ${channel}`)
      const values = readSensorChannel(context.protocol_param.sensor, type, channel)
      command.data = [type, ...members.flatMap((member) => writeF32BE(values[member]))]
      return
    }
    const data = command.data
    if (data.length < length) return
    const type = data[0] as number
    const channel = command.responseIndex ?? 0
    context.update_protocol_param((param) => {
      members.forEach((member, n) => setSensorChannelField(param.sensor, type, channel, member, readF32BE(data, 1 + 4 * n)))
    })
  }
}

for (const [instruction, members] of Object.entries(SENSOR_CHANNEL_MEMBERS)) {
  registerInstructionHandler(Number(instruction), channelSettingHandler(members))
}

const SENSOR_VALUE_LENGTH = 5
/** An infrared reading from this value on means someone is there. */
export const INFRARED_TRIGGERED_FROM = 0.5

export function isInfraredType(type: number): boolean {
  return type === DeviceType.InfraredRect || type === DeviceType.InfraredCircle
}

export const handleSensorData: InstructionHandler = (context, command) => {
  if (command.is_set) readOnly(command)
  const data = command.data
  if (data.length < SENSOR_VALUE_LENGTH) return
  const type = data[0] as number
  const value = readF32BE(data, 1)
  const channel = command.responseIndex ?? 0
  context.update_protocol_param((param) => {
    setSensorChannelField(param.sensor, type, channel, 'value', value)
    if (isInfraredType(type)) param.sensor.trigger = { value: value >= INFRARED_TRIGGERED_FROM ? 1 : 0 }
  })
}

registerInstructionHandler(Command.Period, handlePeriod)
registerInstructionHandler(Command.SensorData, handleSensorData)
