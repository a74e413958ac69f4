import { describe, expect, it } from 'vitest'
import { buildScriptFrame, scriptFrameFailureKey } from './scriptFrameBuilder'
import { asciiFits, cleanHexDigits, hexFits, payloadByteCount, ScriptPayloadEditor, textAfterInsertion } from './scriptPayloadEditor'

describe('byte limits of an insertion', () => {
  it.each([
    ['a 41st byte typed', 'a'.repeat(40), 40, 40, 'b', false],
    ['a 40th byte typed', 'a'.repeat(39), 39, 39, 'b', true],
    ['a paste that would pass the limit', 'a'.repeat(30), 30, 30, 'b'.repeat(11), false],
    ['a three-byte character crossing the limit', 'a'.repeat(38), 38, 38, '温', false],
    ['a paste over a selection that fits', 'a'.repeat(40), 0, 10, 'b'.repeat(10), true],
  ])('ASCII: %s fits: %s', (_, current, start, end, inserted, fits) => {
    expect(asciiFits(textAfterInsertion(current, start, end, inserted), 40)).toBe(fits)
  })

  it.each([
    ['AA '.repeat(40), 40, true],
    ['AA '.repeat(40) + 'B', 40, false],
    ['AA'.repeat(100), 0, true],
  ])('HEX: %j within %i bytes: %s', (text, max, fits) => {
    expect(hexFits(text, max)).toBe(fits)
  })

  it('keeps only hex digits, upper-cased and cut to the limit', () => {
    expect(cleanHexDigits('a1 b-zz c', 40)).toBe('A1BC')
    expect(cleanHexDigits('AABBCC', 2)).toBe('AABB')
  })

  it.each([
    ['ascii', '温度', '', 6],
    ['hex', '', 'A1 B2 C', 2],
  ] as const)('counts bytes in %s mode', (mode, ascii, hex, count) => {
    expect(payloadByteCount(mode, ascii, hex)).toBe(count)
  })
})

describe('ScriptPayloadEditor', () => {
  function editor(slot: Record<string, unknown> = { hex: '', script: '', period: 30 }) {
    const card = new ScriptPayloadEditor(40)
    card.follow(slot)
    return card
  }

  it('shows a1 b as A1 B and emits nothing for the odd digit, then refuses it on leaving', () => {
    const card = editor({ hex: '0102', script: '\u0001\u0002' })
    expect(card.editHex('a1 b')).toBeUndefined()
    expect(card.hexText).toBe('A1 B')
    expect(card.leaveHex()).toEqual({ invalid: true })
    expect(card.hexText).toBe('01 02')
  })

  it('keeps an odd digit being typed when the page hands in a new copy of the same slot', () => {
    const card = editor({ hex: '0102', script: '\u0001\u0002' })
    const emitted = card.editHex('01 02 A1')!
    card.follow(emitted)
    expect(card.editHex('01 02 A1 B')).toBeUndefined()
    card.follow({ ...emitted })
    expect(card.hexText).toBe('01 02 A1 B')
    card.follow({ hex: '0304', script: '\u0003\u0004' })
    expect(card.hexText).toBe('03 04')
  })

  it('shows the slot exactly on a reset to the same payload, dropping a half-typed digit', () => {
    const card = editor({ hex: 'A1B2', script: '\u00A1\u00B2' })
    expect(card.editHex('A1 B2 C')).toBeUndefined()
    card.reset({ hex: 'A1B2', script: '\u00A1\u00B2' })
    expect(card.hexText).toBe('A1 B2')
  })

  it('emits hex and text together and keeps the slot\'s other members', () => {
    expect(editor().editHex('41 42')).toEqual({ hex: '4142', script: 'AB', period: 30 })
    expect(editor().editAscii('AB')).toEqual({ hex: '4142', script: 'AB', period: 30 })
  })

  it('cuts ASCII text to the limit without splitting a character', () => {
    const slot = editor().editAscii('a'.repeat(39) + '温')
    expect(slot.script).toBe('a'.repeat(39))
  })

  it('gives bytes that are no valid UTF-8 back unchanged after a switch to ASCII and back', () => {
    const card = editor({ hex: 'FF00', script: '' })
    expect(card.switchMode('ascii')).toEqual({ hex: 'FF00', script: '\uFFFD\u0000' })
    expect(card.switchMode('hex')?.hex).toBe('FF00')
    expect(card.hexText).toBe('FF 00')
  })

  it('takes the edited text\'s bytes once the lossy text was edited', () => {
    const card = editor({ hex: 'FF00', script: '' })
    card.switchMode('ascii')
    card.editAscii('OK')
    expect(card.switchMode('hex')?.hex).toBe('4F4B')
  })

  it('fills a builder frame in HEX mode', () => {
    const card = editor()
    card.switchMode('ascii')
    expect(card.fillFrame('01 03 00 00 00 01 84 0A').hex).toBe('010300000001840A')
    expect(card.mode).toBe('hex')
    expect(card.hexText).toBe('01 03 00 00 00 01 84 0A')
  })
})

describe('buildScriptFrame', () => {
  const fields = { address: '01', functionCode: '03', register: '00 00', data: '00 01' }

  it('builds the request with its CRC low byte first', () => {
    expect(buildScriptFrame(fields, 40)).toEqual({ ok: true, frame: '010300000001840A' })
  })

  it.each([
    ['an address of one digit', { ...fields, address: '1' }, 40, 'fields.modbus_builder.header_error'],
    ['empty data', { ...fields, data: '' }, 40, 'desktop.serialSendPanel.emptyData'],
    ['odd register digits', { ...fields, register: '000' }, 40, 'desktop.serialSendPanel.invalidHex'],
    ['a frame of 8 bytes into 7', fields, 7, 'fields.modbus_builder.too_long'],
  ])('refuses %s', (_, input, max, key) => {
    const result = buildScriptFrame(input, max)
    expect(result.ok).toBe(false)
    if (!result.ok) expect(scriptFrameFailureKey(result.code)).toBe(key)
  })

  it('tells how long the refused frame is', () => {
    expect(buildScriptFrame({ ...fields, data: 'AA'.repeat(40) }, 40)).toEqual({ ok: false, code: 'tooLong', bytes: 46 })
  })
})
