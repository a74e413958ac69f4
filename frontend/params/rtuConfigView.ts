// The RTU settings of a configuration page in the form the device would hold them, so that the
// page's "pending" test sees a change exactly when a save would give the device other settings:
// what lies outside the model's outputs, analogs, inputs or script slots never reaches the device,
// older member names (allow_remote, timer_ms) stand for today's, and absent members take the
// values the device starts with.
import { RtuDiscreteChangeFlag, RtuDiscreteMonitorMode, RtuEventSourceIndex } from '../components/rtu/rtuEnums'
import { getRtuCapabilities } from './rtuCapabilities'
import {
  analog,
  asFlag,
  asNumber,
  asText,
  discreteFlags,
  discreteMonitor,
  entryAt,
  input,
  LINKAGE_RULE_COUNT,
  linkageRule,
  RTU_SLOT_COUNT,
  SCRIPT_SLOT_COUNT,
  scriptEvent,
  slots,
  type Loose,
} from './rtuComparableForm'
import { ScriptPort } from './scriptPort'

const UART_PORT_COUNT = 2
const DEFAULT_BAUD_CODE = 11 // 115200
const DEFAULT_DATA_BITS_CODE = 1 // 8 bits

const emptyRules = () => slots(LINKAGE_RULE_COUNT, () => linkageRule({ enable: false }))

function outputRelay(relay: Loose) {
  const olderTimer = relay?.timer_ms
  return {
    enabled: asFlag(relay?.enabled),
    default_mode: asNumber(relay?.default_mode),
    allow_remote_ctrl: asFlag(relay?.allow_remote_ctrl ?? relay?.allow_remote ?? false),
    timer_enabled: asFlag(relay?.timer_enabled),
    timer_action: asNumber(relay?.timer_action),
    timer_period_ms: asNumber(relay?.timer_period_ms ?? olderTimer),
    pulse_ms: asNumber(relay?.pulse_ms ?? olderTimer),
    monitor_mode: discreteMonitor(relay?.monitor_mode),
    change_flags: discreteFlags(relay?.change_flags),
    rules: slots(LINKAGE_RULE_COUNT, (rule) => linkageRule(entryAt(relay?.rules, rule) ?? { enable: false })),
  }
}

function absentRelay() {
  return { ...outputRelay(undefined), change_flags: RtuDiscreteChangeFlag.Both, rules: emptyRules() }
}

function absentAnalog() {
  return { enabled: false, upper_limit: 0, lower_limit: 0, delta_threshold: 0, hysteresis: 0, monitor_mode: 0 }
}

function absentInput() {
  return { enabled: false, monitor_mode: RtuDiscreteMonitorMode.Off, change_flags: RtuDiscreteChangeFlag.Both }
}

/**
 * Slot 0 is the heartbeat packet, sent over LoRaWAN; the others start on RS485. An absent slot
 * has no periodic trigger (period 0), as the script dialog and a new slot of the tree write it.
 */
function scriptSlot(index: number, slot: Loose) {
  return {
    script: asText(slot?.script),
    hex: asText(slot?.hex),
    is_open: asFlag(slot?.is_open),
    period: asNumber(slot?.period),
    port: asNumber(slot?.port, index === 0 ? ScriptPort.LORA : ScriptPort.RS485),
  }
}

function uart(settings: Loose) {
  return {
    wait_delay: asNumber(settings?.wait_delay),
    power_wait_time: asNumber(settings?.power_wait_time),
    cfg: slots(UART_PORT_COUNT, (port) => {
      const cfg = entryAt(settings?.cfg, port)
      return {
        baud: asNumber(cfg?.baud, DEFAULT_BAUD_CODE),
        data: asNumber(cfg?.data, DEFAULT_DATA_BITS_CODE),
        stop: asNumber(cfg?.stop),
        parity: asNumber(cfg?.parity),
      }
    }),
  }
}

export function normalizeRtuConfigView(tree: Loose, deviceType: unknown) {
  const capabilities = getRtuCapabilities(deviceType)
  const inScripts = (index: number) => index < capabilities.scriptCount
  return {
    heartbeat_interval: asNumber(tree?.heartbeat_interval),
    relays: slots(RTU_SLOT_COUNT, (index) =>
      capabilities.outputSlots.includes(index) ? outputRelay(entryAt(tree?.relays, index)) : absentRelay(),
    ),
    analogs: slots(RTU_SLOT_COUNT, (index) =>
      capabilities.analogSlots.includes(index) ? analog(index, entryAt(tree?.analogs, index)) : absentAnalog(),
    ),
    inputs: slots(RTU_SLOT_COUNT, (index) => (capabilities.inputSlots.includes(index) ? input(entryAt(tree?.inputs, index)) : absentInput())),
    script: slots(SCRIPT_SLOT_COUNT, (index) => scriptSlot(index, inScripts(index) ? entryAt(tree?.script, index) : undefined)),
    script_events: slots(SCRIPT_SLOT_COUNT, (index) =>
      scriptEvent(inScripts(index) ? entryAt(tree?.script_events, index) : { enable: false, source_index: RtuEventSourceIndex.Ai1 }),
    ),
    uart: uart(tree?.uart as Loose),
  }
}

export type RtuConfigView = ReturnType<typeof normalizeRtuConfigView>
