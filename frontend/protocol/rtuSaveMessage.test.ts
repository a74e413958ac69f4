// What a failed RTU save tells the technician: each record the device refused or never
// answered, by the name the board page gives it and in the page's language, so that two
// relays' rules, or two inputs, never read alike.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import en from '../lang/en.json'
import zh from '../lang/zh.json'
import { collectChanges } from '../params/collectChanges'
import { DeviceType } from '../params/deviceTypes'
import type { ProtocolParam } from '../params/protocolParam'
import { ensureRtuEventConfig } from '../params/rtuEventConfig'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { catalogTranslate } from './testing/catalogTranslate'
import { ConfigDevice } from './testing/configDevice'
import { deviceTree } from './testing/deviceTree'
import { engineOver, settle } from './testing/engineFixture'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const INVALID_PARAMETER = 14
const catalogs = { en, zh }

/** A relay board whose linkage, relay and analog records go unanswered; its input is taken. */
function relayBoardSave(device: ConfigDevice, edited: ProtocolParam) {
  for (const instr of [Command.RtuRelayLinkage, Command.RtuRelayGeneral, Command.RtuAnalog]) device.silent.add(instr)
  edited.relays[0]!.rules[2]!.enable = true
  edited.relays[1]!.rules[2]!.enable = true
  edited.relays[1]!.pulse_ms = 2500
  edited.analogs[2]!.lower_limit = 1500
  edited.inputs[3]!.enabled = false
}

/** A switched-output board that refuses its input record and never answers its linkage records. */
function outputBoardSave(device: ConfigDevice, edited: ProtocolParam) {
  device.setCodes.set(Command.RtuInput, INVALID_PARAMETER)
  device.silent.add(Command.RtuRelayLinkage)
  edited.relays[0]!.rules[1]!.enable = true
  edited.relays[1]!.rules[1]!.enable = true
  edited.inputs[1]!.monitor_mode = 1
}

/** A relay board that never answers its heartbeat interval nor the triggers of script 2. */
function triggersSave(device: ConfigDevice, edited: ProtocolParam) {
  for (const instr of [Command.RtuBase, Command.ItermPeriod, Command.ItermRemoteInoutput]) device.silent.add(instr)
  edited.heartbeat_interval = 300
  edited.script[2]!.period = 30
  edited.script_events[2] = { enable: true, source_index: 0, change_flags: 1 }
}

const cases = [
  {
    board: 'relay board',
    type: DeviceType.RtuKm42,
    save: relayBoardSave,
    messages: {
      en: 'These settings were not saved: Relay 1: Rule #3, Relay 2: Pulse Duration, Relay 2: Rule #3, Analog Voltage Channel 1: Lower Limit',
      zh: '以下设置未保存：继电器 1：规则 #3、继电器 2：脉冲时长、继电器 2：规则 #3、模拟电压通道 1：下限',
    },
  },
  {
    board: 'switched-output board',
    type: DeviceType.RtuKm41,
    save: outputBoardSave,
    messages: {
      en: 'These settings were not saved: Digital Input 2: Monitor Mode (The parameter is invalid or cannot be changed now), Voltage Output 1: Rule #2, Voltage Output 2: Rule #2',
      zh: '以下设置未保存：数字输入 2：监测模式（参数无效或当前不可修改）、电压输出1：规则 #2、电压输出2：规则 #2',
    },
  },
  {
    board: 'relay board\'s heartbeat and script triggers',
    type: DeviceType.RtuKm42,
    save: triggersSave,
    messages: {
      en: 'These settings were not saved: Data Uplink Period, Script 2: Periodic Trigger, Script 2: Event Trigger',
      zh: '以下设置未保存：数据上行周期、脚本2：周期触发、脚本2：事件触发',
    },
  },
] as const

describe('a failed RTU save names each record it did not write as the board page does', () => {
  it.each(cases.flatMap((row) => (['en', 'zh'] as const).map((language) => ({ ...row, language, message: row.messages[language] }))))(
    '$board in $language',
    async ({ type, save, language, message }) => {
      const shaped = () => ensureRtuEventConfig(deviceTree(type))
      const device = new ConfigDevice()
      const { engine } = engineOver(device.script, { translate: catalogTranslate(catalogs[language]) })
      engine.protocol_param = shaped()
      const edited = shaped()
      save(device, edited)
      const changes = collectChanges(engine.protocol_param, edited, [])

      expect(await settle(engine.save_data(changes, edited), 300000)).toBe(false)
      expect(engine.get_last_save_error_message()).toBe(message)
    },
  )
})
