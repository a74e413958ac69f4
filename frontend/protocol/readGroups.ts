// What a whole-configuration read asks a device of each type, in the order it asks: named
// groups of [instruction, index] reads. Each group is framed on its own, so one frame never
// mixes groups.
import { getDtuScriptCount, getDtuSerialPorts } from '../params/dtuCapabilities'
import { DeviceType } from '../params/deviceTypes'
import { isDtuType, isNotDtuOrRtuType, isRtuType } from '../params/families'
import type { ProtocolParam } from '../params/protocolParam'
import { supportsMulticastTxSchedule } from '../params/protocolVersion'
import { getRtuCapabilities, RTU_SCRIPT_COUNT } from '../params/rtuCapabilities'
import { RTU_RULES_PER_RELAY } from '../params/rtuEventConfig'
import { sensorChannelCount } from '../params/sensorChannelKeys'
import { Command, DEVICE_MODEL_COMMAND } from './commands'

export type Read = readonly [instruction: number, index: number]

export interface ReadGroup {
  name: string
  cmds: Read[]
}

const RTU_SERIAL_PORTS = [0, 1]
const BLUETOOTH_TYPES: readonly number[] = [DeviceType.DoorMagnet, DeviceType.Sos]
const HEARTBEAT_PERIOD_TYPES: readonly number[] = [DeviceType.DoorMagnet, DeviceType.InfraredRect, DeviceType.InfraredCircle, DeviceType.SoundLightAlarm]

const range = (from: number, to: number) => Array.from({ length: Math.max(0, to - from) }, (_, i) => from + i)
const single = (...instructions: number[]): Read[] => instructions.map((instruction) => [instruction, 0] as const)

function scriptSlotCount(type: number): number {
  if (isRtuType(type)) return getRtuCapabilities(type).scriptCount || RTU_SCRIPT_COUNT
  return getDtuScriptCount(type)
}

/** The read groups of the device whose type and versions the tree holds. */
export function buildReadGroups(param: ProtocolParam): ReadGroup[] {
  const type = param.info.dev_type
  const dtu = isDtuType(type)
  const rtu = isRtuType(type)
  const serial = dtu || rtu
  const sensors = sensorChannelCount(type) > 0
  const slots = range(0, scriptSlotCount(type))
  const ports = rtu ? RTU_SERIAL_PORTS : [...getDtuSerialPorts(type)]
  const rtuCapabilities = getRtuCapabilities(type)

  const groups: (ReadGroup | false)[] = [
    { name: '基础信息', cmds: single(Command.Debug) },
    { name: '地址信息', cmds: single(Command.DevAddress, Command.DevEui, Command.AppEui, Command.AppKey) },
    { name: '密钥信息', cmds: single(Command.AppsKey, Command.NwsKey, Command.JoinNet, Command.Class, Command.Ack, Command.Adr) },
    {
      name: 'LoRaWAN参数',
      cmds: single(
        Command.Channel,
        Command.Sf,
        Command.SendPower,
        Command.JoinAgainCount,
        Command.NbTrials,
        Command.Rx2FrequencySf,
        ...(isNotDtuOrRtuType(type) ? [Command.SleepEnable] : []),
        Command.Fast,
        Command.HotLoad,
        Command.SimpleFcnt,
        Command.Window,
        Command.RxContiunous,
        Command.Region,
        Command.ChannelActivity,
        Command.FcntUpHold,
      ),
    },
    {
      name: '组播配置',
      cmds: single(Command.MulticastEnable, Command.MulticastCfg, ...(supportsMulticastTxSchedule(param) ? [Command.MulticastTxSchedule] : [])),
    },
    serial && { name: '串口时序', cmds: single(Command.CollectionLatency, Command.PowerWaitTime) },
    serial && {
      name: 'UART配置',
      cmds: ports.flatMap((port) => [Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit].map((instruction) => [instruction, port] as const)),
    },
    { name: '超时配置', cmds: single(Command.TimeoutOrder) },
    serial && { name: '脚本开关', cmds: slots.map((slot) => [Command.ItermSwitch, slot] as const) },
    serial && { name: '脚本端口', cmds: slots.map((slot) => [Command.ItermPort, slot] as const) },
    serial && { name: '脚本周期', cmds: slots.map((slot) => [Command.ItermPeriod, slot] as const) },
    // Slot 0 is the heartbeat packet and has no content of its own.
    serial && { name: '脚本内容', cmds: slots.slice(1).map((slot) => [Command.ItermScript, slot] as const) },
    rtu && { name: '脚本事件触发配置', cmds: slots.map((slot) => [Command.ItermRemoteInoutput, slot] as const) },
    rtu && { name: 'RTU基础配置', cmds: single(Command.RtuBase) },
    rtu && { name: 'RTU继电器通用配置', cmds: rtuCapabilities.outputSlots.map((relay) => [Command.RtuRelayGeneral, relay] as const) },
    rtu && {
      name: 'RTU继电器联动配置',
      cmds: rtuCapabilities.outputSlots.flatMap((relay) =>
        range(0, RTU_RULES_PER_RELAY).map((rule) => [Command.RtuRelayLinkage, relay * RTU_RULES_PER_RELAY + rule] as const),
      ),
    },
    rtu && { name: 'RTU模拟量配置', cmds: rtuCapabilities.analogSlots.map((channel) => [Command.RtuAnalog, channel] as const) },
    rtu && { name: 'RTU数字输入配置', cmds: rtuCapabilities.inputSlots.map((input) => [Command.RtuInput, input] as const) },
    sensors && { name: '传感器配置', cmds: single(Command.CollectionLatency, Command.PowerWaitTime) },
    // The sensor settings are asked for by device type; the device answers once per channel.
    sensors && { name: '传感器周期配置', cmds: [[Command.Period, type]] },
    sensors && { name: '传感器标定配置', cmds: [Command.UpDown, Command.Liner, Command.Bias].map((instruction) => [instruction, type] as const) },
    BLUETOOTH_TYPES.includes(type) && { name: '蓝牙配置', cmds: single(Command.Bluetooth) },
    type === DeviceType.Sos && { name: '事件配置', cmds: single(Command.EventOrder) },
    HEARTBEAT_PERIOD_TYPES.includes(type) && { name: '心跳包周期配置', cmds: single(Command.Period) },
    { name: '设备类型', cmds: single(Command.DevType) },
    { name: '设备型号', cmds: single(DEVICE_MODEL_COMMAND) },
  ]
  return groups.filter((group): group is ReadGroup => group !== false)
}
