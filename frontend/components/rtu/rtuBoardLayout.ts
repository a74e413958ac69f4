// The drawing of an RTU's terminal block: which pins each model has, in the order of the
// physical device, which click group (the settings dialog it opens) and which title group
// (the brace and title above or below) each pin belongs to, and where everything sits in the
// board's design units.
import type { RtuCapabilities } from '../../params/rtuCapabilities'

export type BoardRow = 'top' | 'bottom'
export type BoardForm = 'relay' | 'power12v'

export interface TerminalPin {
  id: string
  label: string
  /** The click group: the dialog the pin opens ("rt_1", "ai1", "d2", "serial", ...), or the power group. */
  hover: string | null
  /** The title group the pin is drawn under. */
  macro: string | null
  /** Drawn as a fixed, inert terminal. */
  visualStatic: boolean
  row: BoardRow
}

export const BOARD_WIDTH = 1240
export const BOARD_HEIGHT = 400
export const POWER_GROUP = 'power'
const FIRST_PIN_X = 64
const PIN_STEP = 52
const GROUP_GAP = 16
export const ROW_Y: Readonly<Record<BoardRow, number>> = { top: 280, bottom: 28 }

const outputGroup = (slot: number) => `rt_${slot + 1}`

function pin(row: BoardRow, label: string, hover: string | null, macro: string | null, visualStatic = false): Omit<TerminalPin, 'id'> {
  return { row, label, hover, macro, visualStatic }
}

function relayBoardPins(capabilities: RtuCapabilities): Array<Omit<TerminalPin, 'id'>> {
  const inputPins = (slots: readonly number[]) => slots.map((slot) => pin('top', `D${slot + 1}`, `d${slot + 1}`, 'DI'))
  const inputs = capabilities.inputSlots
  const top = [
    pin('top', '-', POWER_GROUP, POWER_GROUP),
    pin('top', '+', POWER_GROUP, POWER_GROUP),
    pin('top', 'GND', null, null),
    pin('top', 'RX', 'serial', 'serial'),
    pin('top', 'TX', 'serial', 'serial'),
    pin('top', 'GND', null, null),
    pin('top', 'B-', 'serial', 'serial'),
    pin('top', 'A+', 'serial', 'serial'),
    ...capabilities.avSlots.map((_, k) => pin('top', `AV${k + 1}`, `av${k + 1}`, 'AV')),
    pin('top', 'GND', null, null),
    ...capabilities.aiSlots.map((_, k) => pin('top', `AI${k + 1}`, `ai${k + 1}`, 'AI')),
    ...inputPins(inputs.filter((slot) => slot < 2)),
    ...(inputs.length >= 1 ? [pin('top', 'COM1', null, null, true)] : []),
    ...(inputs.length >= 2 ? [pin('top', 'COM2', null, null, true)] : []),
    ...inputPins(inputs.filter((slot) => slot >= 2)),
  ]
  const bottom = capabilities.outputSlots.flatMap((slot) => [
    pin('bottom', 'NC', outputGroup(slot), outputGroup(slot)),
    pin('bottom', 'COM', outputGroup(slot), outputGroup(slot), true),
    pin('bottom', 'NO', outputGroup(slot), outputGroup(slot)),
  ])
  return [...top, ...bottom]
}

function voltageBoardPins(): Array<Omit<TerminalPin, 'id'>> {
  return [
    pin('top', 'AV1', 'av1', 'AV'),
    pin('top', 'GND', null, null, true),
    pin('top', 'AI1', 'ai1', 'AI'),
    pin('top', 'GND', null, null, true),
    pin('top', 'DO2', outputGroup(1), outputGroup(1)),
    pin('top', 'DO1', outputGroup(0), outputGroup(0)),
    pin('top', 'GND', null, null, true),
    pin('top', 'DI2', 'd2', 'DI'),
    pin('top', 'DI1', 'd1', 'DI'),
    pin('top', 'COM', null, null, true),
    pin('top', 'A', 'serial', 'serial'),
    pin('top', 'B', 'serial', 'serial'),
    pin('top', '-', POWER_GROUP, POWER_GROUP),
    pin('top', '+', POWER_GROUP, POWER_GROUP),
  ]
}

export function boardForm(capabilities: RtuCapabilities): BoardForm {
  return capabilities.outputKind === 'power12v' ? 'power12v' : 'relay'
}

export function terminalPins(capabilities: RtuCapabilities): TerminalPin[] {
  const pins = boardForm(capabilities) === 'power12v' ? voltageBoardPins() : relayBoardPins(capabilities)
  return pins.map((p, i) => ({ ...p, id: `${p.row}-${i}` }))
}

export interface PlacedPin extends TerminalPin {
  x: number
  y: number
}

/** From x 64, 52 apart, 16 more where the title group changes (an ungrouped pin always changes). */
export function placePins(pins: readonly TerminalPin[]): PlacedPin[] {
  const placed: PlacedPin[] = []
  for (const row of ['top', 'bottom'] as const) {
    let previous: TerminalPin | undefined
    let x = FIRST_PIN_X
    for (const p of pins.filter((candidate) => candidate.row === row)) {
      if (previous) x += PIN_STEP + (p.macro === null || p.macro !== previous.macro ? GROUP_GAP : 0)
      placed.push({ ...p, x, y: ROW_Y[row] })
      previous = p
    }
  }
  return placed
}

export interface ClickTarget {
  group: string
  row: BoardRow
  x: number
  y: number
  width: number
  height: number
}

export interface TitleGroup {
  group: string
  row: BoardRow
  centerX: number
  titleY: number
  braceY: number
  braceWidth: number
}

function spans(pins: readonly PlacedPin[], key: 'hover' | 'macro') {
  const byGroup = new Map<string, PlacedPin[]>()
  for (const p of pins) {
    const group = p[key]
    if (group === null) continue
    byGroup.set(group, [...(byGroup.get(group) ?? []), p])
  }
  return [...byGroup].map(([group, members]) => {
    const xs = members.map((m) => m.x)
    return { group, row: members[0]!.row, left: Math.min(...xs), right: Math.max(...xs), y: members[0]!.y }
  })
}

/** Every click group but the power group, covering its pins. */
export function clickTargets(pins: readonly PlacedPin[]): ClickTarget[] {
  return spans(pins, 'hover')
    .filter((span) => span.group !== POWER_GROUP)
    .map((span) => ({ group: span.group, row: span.row, x: span.left - 26, y: span.y - 14, width: span.right - span.left + 52, height: 90 }))
}

export function titleGroups(pins: readonly PlacedPin[]): TitleGroup[] {
  return spans(pins, 'macro').map((span) => ({
    group: span.group,
    row: span.row,
    centerX: (span.left + span.right) / 2,
    titleY: span.row === 'top' ? span.y - 60 : span.y + 106,
    braceY: span.row === 'top' ? span.y - 34 : span.y + 82,
    braceWidth: span.right - span.left + 52,
  }))
}

/** The output slot of an output group ("rt_2" is slot 1), or undefined for any other group. */
export function outputSlotOfGroup(group: string | null): number | undefined {
  const match = /^rt_(\d)$/.exec(group ?? '')
  return match ? Number(match[1]) - 1 : undefined
}

/** The drawing's scale for a container width: never below 0.1. */
export function boardScale(containerWidth: number): number {
  return Math.max(0.1, containerWidth / BOARD_WIDTH)
}

/** Pin texts stay readable on a small board. */
export function textScale(scale: number): number {
  return Math.min(2.5, 1 / scale)
}
