// The live-data frame: an RTU uplink packet, the sound-and-light alarm's status, an event
// device's trigger report or any other payload, with or without a leading length byte. The
// payload becomes the live buffer; an unchanged plain payload is not published again.
import { DeviceType } from '../../params/deviceTypes'
import { isRtuType } from '../../params/families'
import { normalizeParamShape } from '../../params/paramShape'
import { rtuPacketLength } from '../../params/rtuPacket'
import { setSensorChannelField } from '../../params/sensorChannels'
import { applySoundLightStatus, parseSoundLightStatus } from '../../params/soundLightStatus'
import { readF32BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { readOnly } from './handlerSupport'
import { INFRARED_TRIGGERED_FROM, isInfraredType } from './sensors'

export interface RtuPacketMatch {
  data: number[]
  isRtu: boolean
  devType: number
}

/** The payload behind a leading length byte, when the bytes hold one; first in the list. */
function candidates(bytes: readonly number[]): number[][] {
  const length = bytes[0] ?? 0
  const inner = length > 0 && bytes.length >= 1 + length ? [bytes.slice(1, 1 + length)] : []
  return [...inner, [...bytes]]
}

function tryRtuPacket(candidate: readonly number[], currentType: number): RtuPacketMatch | undefined {
  if (candidate.length < 2) return undefined
  const type = isRtuType(candidate[0]) ? (candidate[0] as number) : currentType
  if (!isRtuType(type)) return undefined
  const length = rtuPacketLength(type)
  if (candidate.length < length) return undefined
  return { data: candidate.slice(0, length), isRtu: true, devType: type }
}

export function extractRtuPacket(bytes: readonly number[], currentType: number): RtuPacketMatch {
  for (const candidate of candidates(bytes)) {
    const match = tryRtuPacket(candidate, currentType)
    if (match !== undefined) return match
  }
  return { data: [...bytes], isRtu: false, devType: currentType }
}

export function parseEventTriggerReport(payload: readonly number[]): { deviceType: number; value: number } | undefined {
  for (const candidate of candidates(payload)) {
    const type = candidate[0] as number
    if (isInfraredType(type) && candidate.length >= 5) return { deviceType: type, value: readF32BE(candidate, 1) >= INFRARED_TRIGGERED_FROM ? 1 : 0 }
    const binary = isInfraredType(type) || type === DeviceType.DoorMagnet || type === DeviceType.WaterLeak
    if (binary && candidate.length >= 3) return { deviceType: type, value: candidate[2] !== 0 ? 1 : 0 }
  }
  return undefined
}

function sameBytes(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((byte, i) => byte === b[i])
}

export const handleDataPush: InstructionHandler = (context, command) => {
  context.log.info(`[Handler] DataPush received, len=${command.data.length}`)
  if (command.is_set) readOnly(command)
  const data = command.data
  const current = context.protocol_param
  const rtu = extractRtuPacket(data, current.info.dev_type)
  const status = parseSoundLightStatus(data)
  const payload = status?.payload ?? rtu.data
  const trigger = parseEventTriggerReport(payload)
  const changed = !sameBytes(payload, current.any_buffer ?? [])
  if (!changed && !rtu.isRtu && trigger === undefined && status === undefined) return
  context.update_protocol_param((param) => {
    param.any_buffer = [...payload]
    param.heartbeat_ts = Date.now()
    if (status !== undefined) {
      applySoundLightStatus(param.sensor, status.status)
      param.sound_light_alarm = status.status
    }
    if (trigger !== undefined) setSensorChannelField(param.sensor, trigger.deviceType, 0, 'value', trigger.value)
    if (rtu.isRtu && !isRtuType(param.info.dev_type)) {
      param.info.dev_type = rtu.devType
      normalizeParamShape(param)
    }
  })
}

registerInstructionHandler(Command.DataPush, handleDataPush)
