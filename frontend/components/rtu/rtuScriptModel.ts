// The serial script slots 1..4 of an RTU as the script dialog edits them: payload, port and
// switch, a periodic trigger (period 0 on the device means off) and an event trigger. Slot 0 is
// the LoRa slot and is passed through untouched; trigger 0 is always written disabled.
import { clampOrDefault } from '../../protocol/byteFields'
import { normalizeRtuChangeFlags } from '../../params/rtuEventConfig'
import { ScriptPort } from '../../params/scriptPort'
import { RtuAnalogChangeFlag, RtuEventSourceIndex } from './rtuEnums'

export interface UartCfgCodes {
  baud: number
  data: number
  stop: number
  parity: number
}

export interface RtuScriptSlot {
  index: number
  script: string
  hex: string
  is_open: boolean
  period_enable: boolean
  period: number
  port: number
  event_enable: boolean
  event_source: number
  event_change_flags: number
}

export interface RtuScriptModel {
  slots: RtuScriptSlot[]
  uartCfg: UartCfgCodes[]
}

export interface RtuScriptPart {
  script: Array<{ script: string; hex: string; is_open: boolean; period: number; port: number }>
  script_events: Array<{ enable: boolean; source_index: number; change_flags: number }>
  uart: Record<string, unknown>
}

const DEFAULT_PERIOD_S = 60
const NEW_UART_CFG: UartCfgCodes = { baud: 11, data: 1, stop: 0, parity: 0 }

type Loose = Record<string, unknown>
const entry = (list: unknown, index: number): Loose =>
  Array.isArray(list) && list[index] !== null && typeof list[index] === 'object' ? (list[index] as Loose) : {}
const numberOr = (value: unknown, fallback: number) => (value !== undefined && value !== null && Number.isFinite(Number(value)) ? Number(value) : fallback)
const text = (value: unknown) => (typeof value === 'string' ? value : '')

/** Slots 1 .. scriptCount - 1 of the page's parameters. */
export function importRtuScriptModel(config: unknown, scriptCount: number): RtuScriptModel {
  const tree = (config ?? {}) as Loose
  const uart = (tree.uart ?? {}) as Loose
  const slots: RtuScriptSlot[] = []
  for (let index = 1; index < scriptCount; index += 1) {
    const stored = entry(tree.script, index)
    const trigger = entry(tree.script_events, index)
    const period = numberOr(stored.period, 0)
    const source = numberOr(trigger.source_index, RtuEventSourceIndex.Ai1)
    slots.push({
      index,
      script: text(stored.script),
      hex: text(stored.hex),
      is_open: stored.is_open === true,
      period_enable: period > 0,
      period: period > 0 ? clampOrDefault(period, 1, 86400, DEFAULT_PERIOD_S) : DEFAULT_PERIOD_S,
      port: numberOr(stored.port, ScriptPort.RS485),
      event_enable: trigger.enable === true,
      event_source: source,
      event_change_flags: normalizeRtuChangeFlags(source, trigger.change_flags),
    })
  }
  const uartCfg = [0, 1].map((i) => {
    const stored = entry(uart.cfg, i)
    return {
      baud: numberOr(stored.baud, NEW_UART_CFG.baud),
      data: numberOr(stored.data, NEW_UART_CFG.data),
      stop: numberOr(stored.stop, NEW_UART_CFG.stop),
      parity: numberOr(stored.parity, NEW_UART_CFG.parity),
    }
  })
  return { slots, uartCfg }
}

/** The script members to hand to the page: five slots, five triggers and the serial settings. */
export function exportRtuScriptPart(model: RtuScriptModel, config: unknown): RtuScriptPart {
  const tree = (config ?? {}) as Loose
  const stored0 = entry(tree.script, 0)
  const slot0 = Object.keys(stored0).length > 0
    ? { script: text(stored0.script), hex: text(stored0.hex), is_open: stored0.is_open === true, period: numberOr(stored0.period, 0), port: numberOr(stored0.port, ScriptPort.LORA) }
    : { script: '', hex: '', is_open: false, period: 0, port: ScriptPort.LORA }
  const script = [slot0]
  const script_events = [{ enable: false, source_index: RtuEventSourceIndex.Ai1, change_flags: RtuAnalogChangeFlag.HighAlarm as number }]
  for (let index = 1; index < 5; index += 1) {
    const slot = model.slots.find((s) => s.index === index)
    script.push({
      script: slot?.script ?? '',
      hex: slot?.hex ?? '',
      is_open: slot?.is_open ?? false,
      period: slot?.period_enable ? clampOrDefault(slot.period, 1, 86400, DEFAULT_PERIOD_S) : 0,
      port: slot?.port ?? ScriptPort.RS485,
    })
    script_events.push({
      enable: slot?.event_enable ?? false,
      source_index: slot?.event_source ?? RtuEventSourceIndex.Ai1,
      change_flags: normalizeRtuChangeFlags(slot?.event_source ?? 0, slot?.event_change_flags ?? RtuAnalogChangeFlag.HighAlarm),
    })
  }
  const uart = { ...((tree.uart ?? {}) as Loose), cfg: model.uartCfg.map((cfg) => ({ baud: Number(cfg.baud), data: Number(cfg.data), stop: Number(cfg.stop), parity: Number(cfg.parity) })) }
  return { script, script_events, uart }
}

/** The text of a slot's trigger column: "周期", "事件", both joined by "/", or the empty text. */
export function scriptTriggerSummary(slot: RtuScriptSlot, t: (key: string) => string): string {
  const parts = [
    ...(slot.period_enable ? [t('rtu_config.serial_script.trigger_period')] : []),
    ...(slot.event_enable ? [t('rtu_config.serial_script.trigger_event')] : []),
  ]
  return parts.length > 0 ? parts.join('/') : t('rtu_config.serial_script.trigger_empty')
}

/** The slot the serial dialog opens on: the first one in use, else slot 1. */
export function firstScriptSlotInUse(model: RtuScriptModel): number {
  return model.slots.find((slot) => slot.is_open || slot.script !== '' || slot.hex !== '')?.index ?? 1
}

/** Compared as a whole: the model's own text. */
export class RtuScriptSync {
  private syncedText = ''

  fromConfig(config: unknown, scriptCount: number): RtuScriptModel | undefined {
    const imported = importRtuScriptModel(config, scriptCount)
    const modelText = JSON.stringify(imported)
    if (modelText === this.syncedText) return undefined
    this.syncedText = modelText
    return imported
  }

  fromEdit(model: RtuScriptModel, config: unknown): RtuScriptPart | undefined {
    const modelText = JSON.stringify(model)
    if (modelText === this.syncedText) return undefined
    this.syncedText = modelText
    return exportRtuScriptPart(model, config)
  }

  forget(): void {
    this.syncedText = ''
  }
}

/** Switching the event trigger on or off keeps its flags within what its source understands. */
export function switchScriptEvent(slot: RtuScriptSlot, on: boolean): void {
  slot.event_enable = on
  slot.event_change_flags = normalizeRtuChangeFlags(slot.event_source, slot.event_change_flags)
}
