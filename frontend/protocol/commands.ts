// The vocabulary of the device configuration protocol: the one-byte instruction codes with the
// length of the device's reply data, their display names and labels; the codes the engine
// handles outside the table; the device's reply codes and the message keys of save failures.

export enum Command {
  AnyOrder = 0x00,
  Reply = 0x01,
  WakeOrGetConfig = 0x02,
  DevType = 0x03,
  Reset = 0x04,
  Debug = 0x05,
  Test = 0x06,
  BaseInfo = 0x07,
  FirstPkg = 0x08,
  DevAddress = 0x10,
  DevEui = 0x11,
  AppEui = 0x12,
  AppKey = 0x13,
  AppsKey = 0x14,
  NwsKey = 0x15,
  JoinNet = 0x16,
  Class = 0x17,
  Ack = 0x18,
  Adr = 0x19,
  Placeholder = 0x1a,
  Channel = 0x1b,
  Sf = 0x1c,
  SendPower = 0x1d,
  JoinAgainCount = 0x1e,
  NbTrials = 0x1f,
  Rx2FrequencySf = 0x21,
  ItermScript = 0x30,
  ItermSwitch = 0x31,
  ItermPeriod = 0x32,
  ItermPort = 0x33,
  ItermHeart = 0x34,
  ItermRemoteInoutput = 0x35,
  ItermRemoteTask = 0x36,
  ItermRemoteCode = 0x37,
  Baud = 0x40,
  DataBit = 0x41,
  StopBit = 0x42,
  ParityBit = 0x43,
  CollectionLatency = 0x44,
  PowerWaitTime = 0x45,
  Bluetooth = 0x4a,
  Period = 0x50,
  UpDown = 0x51,
  Liner = 0x52,
  Bias = 0x53,
  SensorData = 0x54,
  DataPush = 0x56,
  MulticastEnable = 0x60,
  MulticastCfg = 0x61,
  MulticastTxSchedule = 0x62,
  SleepEnable = 0x71,
  Fast = 0x75,
  HotLoad = 0x76,
  SimpleFcnt = 0x77,
  Window = 0x78,
  RxContiunous = 0x79,
  Region = 0x80,
  ChannelActivity = 0x81,
  FcntUpHold = 0x82,
  ExtendFreq = 0x83,
  TimeoutOrder = 0x84,
  Ota = 0x90,
  OtaState = 0x91,
  EventOrder = 0xa0,
  RtuBase = 0xb0,
  RtuRelayGeneral = 0xb1,
  RtuRelayLinkage = 0xb2,
  RtuAnalog = 0xb3,
  RtuInput = 0xb4,
  RtuRelayCtrl = 0xb5,
  Batch = 0xff,
}

/** Instructions outside the enum that the engine handles itself. */
export const DEVICE_MODEL_COMMAND = 0x09
export const CHANNEL_SCAN_COMMAND = 0x85
export const LORAWAN_TX_NOTIFY_COMMAND = 0x86

/**
 * One row of metadata. `length` is the number of data bytes in the device's reply, as decimal
 * text; one row spells it `len`.
 */
export interface CommandMetaRow {
  length?: string
  len?: string
  name: string
  label: string
  code: number
}

type CommandName = keyof typeof Command

function meta(length: number, name: string, label: string, code: Command): CommandMetaRow {
  return { length: String(length), name, label, code }
}

export const CommandMeta: Readonly<Record<CommandName, CommandMetaRow>> = {
  AnyOrder: meta(245, '任意指令', 'any_order', Command.AnyOrder),
  Reply: meta(2, '回复', 'reply', Command.Reply),
  WakeOrGetConfig: meta(2, '唤醒或获取配置', 'wake_or_get_config', Command.WakeOrGetConfig),
  DevType: meta(1, '设备类型', 'dev_type', Command.DevType),
  Reset: meta(1, '复位', 'reset', Command.Reset),
  Debug: meta(1, '调试', 'debug', Command.Debug),
  Test: meta(1, '测试', 'test', Command.Test),
  BaseInfo: meta(6, '基本信息', 'base_info', Command.BaseInfo),
  FirstPkg: meta(245, '第一批数据', 'first_pkg', Command.FirstPkg),
  DevAddress: meta(4, '设备地址', 'dev_address', Command.DevAddress),
  DevEui: meta(8, '设备EUI', 'dev_eui', Command.DevEui),
  AppEui: meta(8, '应用EUI', 'app_eui', Command.AppEui),
  AppKey: meta(16, '应用密钥', 'app_key', Command.AppKey),
  AppsKey: meta(16, '应用会话密钥', 'apps_key', Command.AppsKey),
  NwsKey: meta(16, '网络会话密钥', 'nws_key', Command.NwsKey),
  JoinNet: meta(1, '激活模式', 'join_net', Command.JoinNet),
  Class: meta(1, '工作模式', 'class', Command.Class),
  Ack: meta(1, 'ASC', 'ack', Command.Ack),
  Adr: meta(1, 'ADR', 'adr', Command.Adr),
  Placeholder: meta(1, '占位符', 'placeholder', Command.Placeholder),
  Channel: meta(2, '信道', 'channel', Command.Channel),
  Sf: meta(1, 'SF', 'sf', Command.Sf),
  SendPower: meta(1, '发送功率', 'send_power', Command.SendPower),
  JoinAgainCount: meta(1, '重新入网次数', 'join_again_count', Command.JoinAgainCount),
  NbTrials: meta(1, 'NB重试次数', 'nb_trials', Command.NbTrials),
  Rx2FrequencySf: meta(2, 'RX2频率', 'rx2_frequency_sf', Command.Rx2FrequencySf),
  ItermScript: meta(40, '脚本', 'iterm_script', Command.ItermScript),
  ItermSwitch: meta(2, '脚本开关', 'iterm_switch', Command.ItermSwitch),
  ItermPeriod: meta(4, '脚本周期', 'iterm_period', Command.ItermPeriod),
  ItermPort: meta(2, '脚本端口', 'iterm_port', Command.ItermPort),
  ItermHeart: meta(15, '脚本心跳', 'iterm_heart', Command.ItermHeart),
  ItermRemoteInoutput: meta(5, '脚本远程输入输出', 'iterm_remote_inoutput', Command.ItermRemoteInoutput),
  ItermRemoteTask: meta(21, '脚本远程任务', 'iterm_remote_task', Command.ItermRemoteTask),
  ItermRemoteCode: meta(31, '脚本远程代码', 'iterm_remote_code', Command.ItermRemoteCode),
  Baud: meta(2, '波特率', 'baud', Command.Baud),
  DataBit: meta(2, '数据位', 'data_bit', Command.DataBit),
  StopBit: meta(2, '停止位', 'stop_bit', Command.StopBit),
  ParityBit: meta(2, '校验位', 'parity_bit', Command.ParityBit),
  CollectionLatency: meta(2, '采集延迟', 'collection_latency', Command.CollectionLatency),
  PowerWaitTime: meta(2, '电源等待时间', 'power_wait_time', Command.PowerWaitTime),
  Bluetooth: { len: '20', name: '蓝牙', label: 'bluetooth', code: Command.Bluetooth },
  Period: meta(7, '周期', 'period', Command.Period),
  UpDown: meta(9, '上下行', 'up_down', Command.UpDown),
  Liner: meta(9, '线性KB', 'liner', Command.Liner),
  Bias: meta(5, '偏移阈值', 'bias', Command.Bias),
  SensorData: meta(5, '传感器数据', 'sensor_data', Command.SensorData),
  DataPush: meta(245, '数据推送', 'data_push', Command.DataPush),
  MulticastEnable: meta(1, '组播使能', 'multicast_enable', Command.MulticastEnable),
  MulticastCfg: meta(39, '组播配置', 'multicast_cfg', Command.MulticastCfg),
  MulticastTxSchedule: meta(4, '组播上行延迟', 'multicast_tx_schedule', Command.MulticastTxSchedule),
  SleepEnable: meta(1, '休眠使能', 'sleep_enable', Command.SleepEnable),
  Fast: meta(1, '快速', 'fast', Command.Fast),
  HotLoad: meta(1, '热加载', 'hot_load', Command.HotLoad),
  SimpleFcnt: meta(1, '简单FCNT', 'simple_fcnt', Command.SimpleFcnt),
  Window: meta(12, '窗口', 'window', Command.Window),
  RxContiunous: meta(1, 'RX连续', 'rx_contiunous', Command.RxContiunous),
  Region: meta(1, '频率分组', 'region', Command.Region),
  ChannelActivity: meta(1, '信道活动检测', 'channel_activity', Command.ChannelActivity),
  FcntUpHold: meta(1, 'FCNT上行保持', 'fcnt_up_hold', Command.FcntUpHold),
  ExtendFreq: meta(245, '扩展频率', 'extend_freq', Command.ExtendFreq),
  TimeoutOrder: meta(32, '超时', 'timeout_order', Command.TimeoutOrder),
  Ota: meta(20, 'OTA', 'ota', Command.Ota),
  OtaState: meta(1, 'OTA状态', 'ota_state', Command.OtaState),
  EventOrder: meta(8, '事件', 'event_order', Command.EventOrder),
  RtuBase: meta(8, 'RTU基础配置', 'rtu_base', Command.RtuBase),
  RtuRelayGeneral: meta(13, 'RTU继电器通用配置', 'rtu_relay_general', Command.RtuRelayGeneral),
  RtuRelayLinkage: meta(6, 'RTU继电器联动配置', 'rtu_relay_linkage', Command.RtuRelayLinkage),
  RtuAnalog: meta(18, 'RTU模拟量配置', 'rtu_analog', Command.RtuAnalog),
  RtuInput: meta(4, 'RTU数字量配置', 'rtu_input', Command.RtuInput),
  RtuRelayCtrl: meta(4, 'RTU继电器控制', 'rtu_relay_ctrl', Command.RtuRelayCtrl),
  Batch: meta(245, '批次', 'batch', Command.Batch),
}

export const EXTRA_COMMAND_META: Readonly<Record<number, CommandMetaRow>> = {
  [DEVICE_MODEL_COMMAND]: { length: '8', name: '设备型号', label: 'device_info', code: DEVICE_MODEL_COMMAND },
  [Command.MulticastTxSchedule]: CommandMeta.MulticastTxSchedule,
}

export function commandName(code: number): CommandName | undefined {
  const name = Command[code]
  return typeof name === 'string' ? (name as CommandName) : undefined
}

export function getCommandMeta(code: number): CommandMetaRow | undefined {
  const extra = EXTRA_COMMAND_META[code]
  if (extra !== undefined) return extra
  const name = commandName(code)
  return name === undefined ? undefined : CommandMeta[name]
}

/** The number of data bytes in the device's reply to `code`; at least 1, also for codes without a row. */
export function getCommandFixedReplyDataLength(code: number): number {
  const row = getCommandMeta(code)
  const text = row?.length || row?.len
  const length = text === undefined ? Number.NaN : Number.parseInt(text, 10)
  return Number.isNaN(length) || length < 1 ? 1 : length
}

/** The device's reply codes (second data byte of a `Reply`). */
export const REPLY_CODE_OK = 0
/** Stands for a reply that carries no code byte. */
export const REPLY_CODE_MISSING = 255
/** The device is busy: link tests and channel scans try again. */
export const PT_STATE_BUSY = 20

export const SAVE_ERROR_KEYS: Readonly<Record<number, string>> = {
  8: 'config.save_error_partial',
  9: 'config.save_error_unsupported',
  10: 'config.save_error_unsupported',
  11: 'config.save_error_protocol_version',
  12: 'config.save_error_checksum',
  13: 'config.save_error_response_format',
  14: 'config.save_error_invalid_parameter',
  15: 'config.save_error_read',
  16: 'config.save_error_execute',
  17: 'config.save_error_storage',
  18: 'config.save_error_not_awake',
  19: 'config.save_error_unsupported',
  20: 'config.save_error_busy',
  21: 'config.save_error_device_type',
  22: 'config.save_error_ota',
  23: 'config.save_error_busy',
}

/** The codes reported together as one list of unsupported fields. */
export const UNSUPPORTED_REPLY_CODES: readonly number[] = [9, 10, 19]

export function saveErrorKey(code: number): string | undefined {
  return SAVE_ERROR_KEYS[code]
}

/** RTU instructions travel in frames of their own and get the longer RTU time limits. */
export function isRtuCommand(code: number): boolean {
  return code >= Command.RtuBase && code <= Command.RtuRelayCtrl
}

/** Channel-scan report types (first data byte of a 0x85 report). */
export const ChannelScanReportType = { Status: 0, Result: 1, RoundDone: 2, Error: 3 } as const

/** Next-heartbeat values of a LoRaWAN transmit notice. */
export const TX_NOTIFY_NEXT_HEARTBEAT_UNKNOWN = 0
export const TX_NOTIFY_NEXT_HEARTBEAT_DISABLED = 0xffffffff
