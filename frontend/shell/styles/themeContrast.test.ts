// The theme colours as a reader meets them: text on every surface it is drawn on keeps a
// contrast of 4.5:1 at least, and in the dark themes a menu or dialog stands apart from the page.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'

const stylesFolder = import.meta.dirname
const themeSheet = readFileSync(join(stylesFolder, 'themes.css'), 'utf8')
const THEMES = ['light', 'dark', 'gray'] as const
type Theme = (typeof THEMES)[number]

/** The variables of one theme, later rules over earlier ones, as the cascade gives them. */
function themeVariables(theme: Theme): Map<string, string> {
  const variables = new Map<string, string>()
  for (const [, selectors, body] of themeSheet.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const applies = selectors
      .split(',')
      .map((selector) => selector.replace(/\/\*[\s\S]*?\*\//g, '').trim())
      .some((selector) => selector === `:root[data-theme='${theme}']` || (theme === 'light' && selector === ':root'))
    if (!applies) continue
    for (const [, name, value] of body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) variables.set(name, value.trim())
  }
  return variables
}

type Rgba = [number, number, number, number]

function colourOf(variables: Map<string, string>, name: string): Rgba {
  const value = variables.get(name)
  if (value === undefined) throw new Error(`${name} is not set`)
  const reference = /^var\((--[\w-]+)\)$/.exec(value)
  if (reference) return colourOf(variables, reference[1])
  const hex = /^#([0-9a-f]{3,8})$/i.exec(value)?.[1]
  if (!hex || ![3, 4, 6, 8].includes(hex.length)) throw new Error(`${name} is not a hex colour: ${value}`)
  const digits = hex.length <= 4 ? [...hex].map((digit) => digit + digit) : hex.match(/../g)!
  const [r, g, b, a = 255] = digits.map((pair) => parseInt(pair, 16))
  return [r, g, b, a / 255]
}

function over(top: Rgba, bottom: Rgba): Rgba {
  const alpha = top[3]
  return [0, 1, 2].map((i) => top[i] * alpha + bottom[i] * (1 - alpha)).concat(1) as Rgba
}

function luminance([r, g, b]: Rgba): number {
  const linear = (channel: number) => {
    const c = channel / 255
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  }
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
}

function contrast(first: Rgba, second: Rgba): number {
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a)
  return (light + 0.05) / (dark + 0.05)
}

// Every surface sits on the page, so a translucent one is seen over the page colour.
function surface(variables: Map<string, string>, name: string): Rgba {
  return over(colourOf(variables, name), colourOf(variables, '--bg-theme'))
}

const TEXTS = ['--font-color', '--color-text-primary', '--color-text-secondary']
// The page, menus and dialogs, and the kit's cards (whose dark colour is the elevated one).
const SURFACES = ['--bg-theme', '--bg-floating', '--color-bg-elevated']

describe.each(THEMES)('the %s theme', (theme) => {
  const variables = themeVariables(theme)

  it.each(TEXTS.flatMap((text) => SURFACES.map((ground) => ({ text, ground }))))(
    '$text on $ground keeps 4.5:1',
    ({ text, ground }) => {
      const background = surface(variables, ground)
      expect(contrast(over(colourOf(variables, text), background), background)).toBeGreaterThanOrEqual(4.5)
    },
  )
})

describe.each(['dark', 'gray'] as const)('floating surfaces of the %s theme', (theme) => {
  const variables = themeVariables(theme)

  it('are lighter than the page and carry an edge that shows against them', () => {
    const page = colourOf(variables, '--bg-theme')
    const floating = surface(variables, '--bg-floating')
    expect(contrast(floating, page)).toBeGreaterThanOrEqual(1.2)
    expect(contrast(over(colourOf(variables, '--edge-floating'), floating), floating)).toBeGreaterThanOrEqual(1.3)
  })
})

// The selected one of a row of tabs (and the chosen sidebar entry) sits on the row's track: on
// the dark pages an elevated surface is barely lighter than the track, so it needs its own.
describe.each(['dark', 'gray'] as const)('the selected tab of the %s theme', (theme) => {
  const variables = themeVariables(theme)

  it('stands apart from the track of the other tabs and keeps its text readable', () => {
    const track = over(colourOf(variables, '--color-surface-muted'), colourOf(variables, '--bg-theme'))
    const selected = over(colourOf(variables, '--bg-selected'), track)
    expect(contrast(selected, track)).toBeGreaterThanOrEqual(1.8)
    expect(contrast(over(colourOf(variables, '--font-color'), selected), selected)).toBeGreaterThanOrEqual(4.5)
  })
})

/** The .vue files of the front end with their text, relative to the front end's folder. */
function vueFiles(): { file: string; text: string }[] {
  const frontEnd = join(stylesFolder, '..', '..')
  return readdirSync(frontEnd, { recursive: true, encoding: 'utf8' })
    .filter((file) => file.endsWith('.vue'))
    .map((file) => ({ file, text: readFileSync(join(frontEnd, file), 'utf8') }))
}

// An icon drawn in currentColor takes the text colour only when it is part of the page; as an
// image it is drawn black, which vanishes on the dark themes.
it('icons drawn in the text colour are not placed as images', () => {
  const publicFolder = join(stylesFolder, '..', '..', 'public')
  const followsText = (path: string) => {
    try {
      return readFileSync(join(publicFolder, path), 'utf8').includes('currentColor')
    } catch {
      return false
    }
  }
  const images = vueFiles().flatMap(({ file, text }) =>
    [...text.matchAll(/<img[^>]*\ssrc="(\/[^"]+\.svg)"/g)].filter((match) => followsText(match[1])).map((match) => `${file}: ${match[1]}`),
  )
  expect(images).toEqual([])
})

// Quasar's fixed greys are made for a white page and fall below 2:1 on the dark ones.
it('pages and components take their text colours from the theme', () => {
  const fixedGreys = vueFiles().flatMap(({ file, text }) =>
    [...text.matchAll(/\btext-grey(-\d+)?\b/g)].map((match) => `${file}: ${match[0]}`),
  )
  expect(fixedGreys).toEqual([])
})
