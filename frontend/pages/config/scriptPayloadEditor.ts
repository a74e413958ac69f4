// The rules of the script payload editor, apart from its Vue wiring: a payload is bytes that the
// user may see as text or as hex, limited to the slot's byte size. Switching to text and back
// without editing must give the same bytes even when they are no valid UTF-8, so the hex is kept
// aside while the text shown for it is lossy.
import { formatHexPairs, hexToText, textToHex, truncateUtf8, utf8ByteLength } from '../../shell/utils/hexText'

export type PayloadMode = 'ascii' | 'hex'

/** A script slot as the editor sees it; members it does not edit are carried along unchanged. */
export type ScriptSlotRecord = Record<string, unknown> & { script?: string; hex?: string }

export const DEFAULT_SCRIPT_PAYLOAD_BYTES = 40

const compact = (text: string) => text.replace(/\s+/g, '')
const isUnlimited = (maxBytes: number) => !(maxBytes > 0)

/** The text a typed or pasted insertion would give, with the insertion replacing the selection. */
export function textAfterInsertion(current: string, selectionStart: number, selectionEnd: number, inserted: string): string {
  return current.slice(0, selectionStart) + inserted + current.slice(selectionEnd)
}

export function asciiFits(text: string, maxBytes: number): boolean {
  return isUnlimited(maxBytes) || utf8ByteLength(text) <= maxBytes
}

export function hexFits(text: string, maxBytes: number): boolean {
  return isUnlimited(maxBytes) || compact(text).length <= 2 * maxBytes
}

/** Typed hex as kept: upper case, hex digits only, cut to the byte limit. */
export function cleanHexDigits(text: string, maxBytes: number): string {
  const digits = text.toUpperCase().replace(/[^0-9A-F]/g, '')
  return isUnlimited(maxBytes) ? digits : digits.slice(0, 2 * maxBytes)
}

export function payloadByteCount(mode: PayloadMode, asciiText: string, hexText: string): number {
  return mode === 'ascii' ? utf8ByteLength(asciiText) : Math.floor(compact(hexText).length / 2)
}

/** Editor state of one payload card; each edit answers the slot record to emit, if any. */
export class ScriptPayloadEditor {
  mode: PayloadMode = 'hex'
  asciiText = ''
  hexText = ''
  modeChosen = false
  private savedHex = ''
  private asciiLossy = false
  private slot: ScriptSlotRecord = {}
  private slotOnEnter: ScriptSlotRecord | undefined

  constructor(public maxBytes: number = DEFAULT_SCRIPT_PAYLOAD_BYTES) {}

  /**
   * Follows the slot given from outside; the mode stays as the user chose it. A new copy of the
   * same payload (each heartbeat hands the page a fresh tree) keeps the boxes as typed, so an odd
   * digit that does not make a byte yet is not lost.
   */
  follow(slot: ScriptSlotRecord | null | undefined): void {
    const next = slot ?? {}
    if (next.hex === this.slot.hex && next.script === this.slot.script) this.slot = next
    else this.reset(next)
  }

  /** Shows the slot exactly, as Restore wants even for the same payload: half-typed text goes. */
  reset(slot: ScriptSlotRecord | null | undefined): void {
    this.slot = slot ?? {}
    this.asciiText = typeof this.slot.script === 'string' ? this.slot.script : ''
    this.hexText = formatHexPairs(typeof this.slot.hex === 'string' ? this.slot.hex : '')
  }

  private emit(hex: string, script: string): ScriptSlotRecord {
    this.slot = { ...this.slot, script, hex }
    return this.slot
  }

  editAscii(text: string): ScriptSlotRecord {
    const kept = isUnlimited(this.maxBytes) ? text : truncateUtf8(text, this.maxBytes)
    this.asciiText = kept
    this.asciiLossy = false
    return this.emit(textToHex(kept), kept)
  }

  /** Odd digits are shown but not emitted until they make whole bytes. */
  editHex(text: string): ScriptSlotRecord | undefined {
    const digits = cleanHexDigits(text, this.maxBytes)
    this.hexText = formatHexPairs(digits)
    if (digits.length % 2 !== 0) return undefined
    return this.emit(digits, hexToText(digits))
  }

  /** Entering the hex box: the slot as it is now is what an untouched leave keeps. */
  enterHex(): void {
    // A copy: the page may edit the slot it handed in, in place.
    this.slotOnEnter = { ...this.slot }
  }

  /**
   * On leaving the hex box: odd digits are refused and the stored hex shown again. The same bytes
   * as on entering (the device keeps hex in lower case, the box shows upper case) are no edit:
   * the slot as it was comes back, or nothing is emitted when it is still as it was.
   */
  leaveHex(): { slot?: ScriptSlotRecord; invalid: boolean } {
    const digits = compact(this.hexText)
    if (digits.length % 2 !== 0) {
      this.hexText = formatHexPairs(typeof this.slot.hex === 'string' ? this.slot.hex : '')
      return { invalid: true }
    }
    const entered = this.slotOnEnter
    if (entered && digits === cleanHexDigits(typeof entered.hex === 'string' ? entered.hex : '', 0)) {
      const changed = this.slot.hex !== entered.hex || this.slot.script !== entered.script
      this.slot = entered
      return { slot: changed ? entered : undefined, invalid: false }
    }
    return { slot: this.emit(digits, hexToText(digits)), invalid: false }
  }

  switchMode(mode: PayloadMode): ScriptSlotRecord | undefined {
    if (mode === this.mode) return undefined
    this.modeChosen = true
    this.mode = mode
    if (mode === 'ascii') {
      const hex = compact(this.hexText)
      const text = hex.length % 2 === 0 ? hexToText(hex) : ''
      this.asciiText = text
      this.savedHex = hex
      this.asciiLossy = textToHex(text) !== hex
      return this.emit(hex, text)
    }
    const hex = this.asciiLossy && this.savedHex !== '' ? this.savedHex : textToHex(this.asciiText)
    this.hexText = formatHexPairs(hex)
    this.asciiLossy = false
    return this.emit(hex, this.asciiText)
  }

  /** A frame from the Modbus builder, which has already refused frames beyond the byte limit. */
  fillFrame(frame: string): ScriptSlotRecord {
    const hex = cleanHexDigits(frame, 0)
    this.modeChosen = true
    this.mode = 'hex'
    this.hexText = formatHexPairs(hex)
    return this.emit(hex, hexToText(hex))
  }
}

/**
 * The two edits a payload change makes to the tree: the text and the hex without blanks. The
 * card's own edits are upper case; a slot put back on leaving keeps the case the device gave it,
 * so that it compares equal to what the device holds.
 */
export function scriptPayloadChanges(bindPath: string, slot: ScriptSlotRecord): { path: string; value: string }[] {
  return [
    { path: `${bindPath}.script`, value: typeof slot.script === 'string' ? slot.script : '' },
    { path: `${bindPath}.hex`, value: (typeof slot.hex === 'string' ? slot.hex : '').replace(/\s+/g, '') },
  ]
}
