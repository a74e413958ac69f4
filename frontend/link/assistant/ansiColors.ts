// The SGR codes the serial assistant renders, and the classes a styled run gets for them.

import type { TextSegment } from '../transportRecords'

export enum AnsiColor {
  Reset = 0,
  Black = 30,
  Red = 31,
  Green = 32,
  Yellow = 33,
  Blue = 34,
  Magenta = 35,
  Cyan = 36,
  White = 37,
  BrightBlack = 90,
  BrightRed = 91,
  BrightGreen = 92,
  BrightYellow = 93,
  BrightBlue = 94,
  BrightMagenta = 95,
  BrightCyan = 96,
  BrightWhite = 97,
  BgBlack = 40,
  BgRed = 41,
  BgGreen = 42,
  BgYellow = 43,
  BgBlue = 44,
  BgMagenta = 45,
  BgCyan = 46,
  BgWhite = 47,
  BgBrightBlack = 100,
  BgBrightRed = 101,
  BgBrightGreen = 102,
  BgBrightYellow = 103,
  BgBrightBlue = 104,
  BgBrightMagenta = 105,
  BgBrightCyan = 106,
  BgBrightWhite = 107,
  Bold = 1,
  Dim = 2,
  Underline = 4,
  Blink = 5,
  Reverse = 7,
}

/** "BrightBlack" -> "bright_black", the label every member carries beside its code. */
function labelOf(member: string): string {
  return member.replace(/(?<!^)([A-Z])/g, '_$1').toLowerCase()
}

const MEMBERS = Object.keys(AnsiColor).filter((key) => Number.isNaN(Number(key))) as (keyof typeof AnsiColor)[]

export const AnsiColorMeta = Object.fromEntries(
  MEMBERS.map((member) => [member, { label: labelOf(member), code: AnsiColor[member] }]),
) as Record<keyof typeof AnsiColor, { label: string; code: number }>

/** The class of a colour code: "log-" and the label with dashes; Reset, Blink and Reverse have none. */
function colourClass(code: number): string | undefined {
  if (code === AnsiColor.Reset || code === AnsiColor.Bold || code === AnsiColor.Dim) return undefined
  if (code === AnsiColor.Underline || code === AnsiColor.Blink || code === AnsiColor.Reverse) return undefined
  const member = AnsiColor[code] as string | undefined
  return member === undefined ? undefined : `log-${labelOf(member).replace(/_/g, '-')}`
}

export function segmentClasses(segment: Pick<TextSegment, 'fg' | 'bg' | 'bold' | 'dim' | 'underline'>): string[] {
  const classes: string[] = []
  const foreground = segment.fg > 0 ? colourClass(segment.fg) : undefined
  const background = segment.bg > 0 ? colourClass(segment.bg) : undefined
  if (foreground) classes.push(foreground)
  if (background) classes.push(background)
  if (segment.bold) classes.push('log-bold')
  if (segment.dim) classes.push('log-dim')
  if (segment.underline) classes.push('log-underline')
  return classes
}
