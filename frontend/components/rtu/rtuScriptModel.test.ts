import { describe, expect, it } from 'vitest'
import { RtuEventSourceIndex } from './rtuEnums'
import { exportRtuScriptPart, firstScriptSlotInUse, importRtuScriptModel, RtuScriptSync, scriptTriggerSummary } from './rtuScriptModel'

const texts: Record<string, string> = {
  'rtu_config.serial_script.trigger_period': '周期',
  'rtu_config.serial_script.trigger_event': '事件',
  'rtu_config.serial_script.trigger_empty': '未配置',
}
const t = (key: string) => texts[key] ?? key

describe('serial script slots', () => {
  it('a slot whose periodic trigger is switched off exports period 0 and comes back at 60 s', () => {
    const config = { script: [{}, { script: 'a', hex: '01', is_open: true, period: 300, port: 1 }] }
    const model = importRtuScriptModel(config, 5)
    expect(model.slots[0]).toMatchObject({ index: 1, period_enable: true, period: 300, port: 1 })
    model.slots[0]!.period_enable = false
    const part = exportRtuScriptPart(model, config)
    expect(part.script[1]!.period).toBe(0)
    expect(importRtuScriptModel({ script: part.script }, 5).slots[0]).toMatchObject({ period_enable: false, period: 60 })
  })

  it('always exports trigger 0 disabled on Ai1 with HighAlarm, and slot 0 as stored or as the LoRa slot', () => {
    const model = importRtuScriptModel({ script_events: [{ enable: true, source_index: 5, change_flags: 2 }] }, 5)
    const part = exportRtuScriptPart(model, {})
    expect(part.script_events[0]).toEqual({ enable: false, source_index: 0, change_flags: 1 })
    expect(part.script[0]).toEqual({ script: '', hex: '', is_open: false, period: 0, port: 2 })
    expect(part.script).toHaveLength(5)
    expect(part.script_events).toHaveLength(5)
  })

  it('normalizes an event trigger by its source and passes the serial settings on with defaults', () => {
    const model = importRtuScriptModel({ script_events: [{}, { enable: true, source_index: RtuEventSourceIndex.Relay2, change_flags: 0 }], uart: { wait_delay: 7, cfg: [{ baud: 5 }] } }, 5)
    expect(model.slots[0]).toMatchObject({ event_enable: true, event_source: 9, event_change_flags: 3 })
    const part = exportRtuScriptPart(model, { uart: { wait_delay: 7 } })
    expect(part.uart).toEqual({ wait_delay: 7, cfg: [{ baud: 5, data: 1, stop: 0, parity: 0 }, { baud: 11, data: 1, stop: 0, parity: 0 }] })
  })

  it.each([
    { period: true, event: true, text: '周期/事件' },
    { period: true, event: false, text: '周期' },
    { period: false, event: false, text: '未配置' },
  ])('a slot with period $period and event $event shows "$text"', ({ period, event, text }) => {
    const slot = importRtuScriptModel({}, 5).slots[0]!
    Object.assign(slot, { period_enable: period, event_enable: event })
    expect(scriptTriggerSummary(slot, t)).toBe(text)
  })

  it('opens on the first slot in use, else slot 1', () => {
    expect(firstScriptSlotInUse(importRtuScriptModel({ script: [{}, {}, {}, { hex: 'AA' }] }, 5))).toBe(3)
    expect(firstScriptSlotInUse(importRtuScriptModel({}, 5))).toBe(1)
  })

  it('hands on an edit once, and takes the parameters only when they differ from what it holds', () => {
    const sync = new RtuScriptSync()
    const config = {}
    const model = sync.fromConfig(config, 5)!
    expect(sync.fromConfig(config, 5)).toBeUndefined()
    model.slots[1]!.is_open = true
    expect(sync.fromEdit(model, config)?.script[2]!.is_open).toBe(true)
    expect(sync.fromEdit(model, config)).toBeUndefined()
  })
})
