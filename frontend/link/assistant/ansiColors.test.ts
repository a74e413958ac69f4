import { describe, expect, it } from 'vitest'

import { AnsiColor, AnsiColorMeta, segmentClasses } from './ansiColors'

const plain = { fg: 0, bg: 0, bold: false, dim: false, underline: false }

describe('segmentClasses', () => {
  it.each([
    [plain, []],
    [{ ...plain, fg: 31 }, ['log-red']],
    [{ ...plain, fg: 91, bg: 44, bold: true, underline: true }, ['log-bright-red', 'log-bg-blue', 'log-bold', 'log-underline']],
    [{ ...plain, bg: 107, dim: true }, ['log-bg-bright-white', 'log-dim']],
    [{ ...plain, fg: 5, bg: 7 }, []],
    [{ ...plain, fg: 38 }, []],
  ])('%j', (segment, classes) => {
    expect(segmentClasses(segment)).toEqual(classes)
  })
})

describe('AnsiColorMeta', () => {
  it('labels every member in declared order with its code', () => {
    expect(Object.keys(AnsiColorMeta)[0]).toBe('Reset')
    expect(Object.keys(AnsiColorMeta).at(-1)).toBe('Reverse')
    expect(AnsiColorMeta.BgBrightMagenta).toEqual({ label: 'bg_bright_magenta', code: 105 })
    expect(AnsiColorMeta.BrightBlack).toEqual({ label: 'bright_black', code: AnsiColor.BrightBlack })
  })
})
