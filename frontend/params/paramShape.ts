// The lengths of the tree's lists follow the device type: two serial ports for every tree, and
// for DTUs and RTUs one script slot per slot of the model (RTUs also one event trigger each).
// New entries are plain records with their creation values; lists are never cut.
import { getDtuScriptCount, normalizeScriptPort } from './dtuCapabilities'
import { isDtuType, isRtuType } from './families'
import type { Script, ScriptEventTrigger, UartCfg } from './interfaceRecords'
import type { ScriptLinkTestItem } from './linkTestRecords'
import { RTU_SCRIPT_COUNT } from './rtuCapabilities'
import { ScriptPort } from './scriptPort'

function ensureEntry<T>(list: T[], index: number, create: (index: number) => T): T {
  while (list.length <= index) list.push(create(list.length))
  return list[index] as T
}

export function newScriptSlot(slot: number): Script {
  return { script: '', is_open: false, hex: '', period: 0, port: slot === 0 ? ScriptPort.LORA : ScriptPort.RS485 }
}

export function ensureScriptSlot(list: Script[], index: number): Script {
  return ensureEntry(list, index, newScriptSlot)
}

export function ensureScriptEventTrigger(list: ScriptEventTrigger[], index: number): ScriptEventTrigger {
  // Source 0 is the first analog input; flag 1 its high alarm.
  return ensureEntry(list, index, () => ({ enable: false, source_index: 0, change_flags: 1 }))
}

export function ensureUartCfg(list: UartCfg[], index: number): UartCfg {
  return ensureEntry(list, index, () => ({ baud: 0, data: 0, stop: 0, parity: 0 }))
}

export function ensureScriptLinkTestItem(list: ScriptLinkTestItem[], index: number): ScriptLinkTestItem {
  return ensureEntry(list, index, () => ({ recv: '', send: '', port: 0, status: 'idle', visible: false, updated_at: 0 }))
}

const UART_PORT_COUNT = 2

interface ShapeableTree {
  info?: { dev_type?: unknown } | null
  uart?: { cfg?: UartCfg[] } | null
  script?: Script[]
  script_events?: ScriptEventTrigger[]
}

/** Gives the tree's lists the length its device type needs; run when the type becomes known. */
export function normalizeParamShape(tree: ShapeableTree | null | undefined): void {
  if (!tree || !tree.uart) return
  const uart = tree.uart
  uart.cfg ??= []
  ensureUartCfg(uart.cfg, UART_PORT_COUNT - 1)
  const type = tree.info?.dev_type
  const rtu = isRtuType(type)
  const dtu = isDtuType(type)
  if (!rtu && !dtu) return
  const slotCount = rtu ? RTU_SCRIPT_COUNT : getDtuScriptCount(type)
  tree.script ??= []
  const slots = tree.script
  ensureScriptSlot(slots, slotCount - 1)
  if (dtu) {
    for (let slot = 0; slot < slotCount; slot += 1) {
      const entry = slots[slot] as Script
      entry.port = normalizeScriptPort(type, entry.port, slot)
    }
  }
  if (rtu) {
    tree.script_events ??= []
    ensureScriptEventTrigger(tree.script_events, slotCount - 1)
  }
}
