import { describe, expect, it } from 'vitest'
import { isKitPaletteColour, ownAssetUrl, prepareSvgMarkup } from './svgIcon'

const origin = 'http://127.0.0.1:5000'

describe('svg icons', () => {
  it.each([
    { path: '/maximize_macos.svg', url: `${origin}/maximize_macos.svg` },
    { path: 'icons/a.svg', url: `${origin}/icons/a.svg` },
    { path: '//evil.example/a.svg', url: null },
    { path: 'https://evil.example/a.svg', url: null },
    { path: 'data:image/svg+xml,<svg/>', url: null },
  ])('$path is fetched from $url', ({ path, url }) => {
    expect(ownAssetUrl(path, origin)).toBe(url)
  })

  it.each([
    { name: 'fills only', svg: '<svg><path fill="#000"/></svg>', has: ['fill="currentColor"'], hasNot: ['#000'] },
    {
      name: 'fill none with strokes',
      svg: '<svg><path fill="none" stroke="#111"/></svg>',
      has: ['fill="none"', 'stroke="currentColor"'],
      hasNot: ['#111'],
    },
    {
      name: 'fills and strokes',
      svg: '<svg><path fill="#222" stroke="#111"/></svg>',
      has: ['fill="currentColor"', 'stroke="currentColor"'],
      hasNot: ['#111', '#222'],
    },
    { name: 'no colours', svg: '<svg><path d="M0 0"/></svg>', has: ['fill="currentColor"'], hasNot: [] },
  ])('recolours $name with currentColor', ({ svg, has, hasNot }) => {
    const prepared = prepareSvgMarkup(svg, 12)
    for (const text of has) expect(prepared).toContain(text)
    for (const text of hasNot) expect(prepared).not.toContain(text)
    expect(prepared).toMatch(/^<svg[^>]* width="12px" height="12px"/)
  })

  it('drops ids, classes, scripts, handlers and outside links', () => {
    const prepared = prepareSvgMarkup(
      '<svg id="x" class="y" width="5" onload="alert(1)"><script>alert(2)</script><a href="https://e.example"><path onclick="x()" fill="#000"/></a><use href="#p"/></svg>',
      '1em',
    )
    expect(prepared).not.toMatch(/alert|onclick|onload|e\.example|id="x"|class="y"|width="5"/)
    expect(prepared).toContain('href="#p"')
    expect(prepared).toContain('width="1em"')
  })

  it.each([
    { colour: 'primary', kit: true },
    { colour: 'blue-grey', kit: true },
    { colour: 'red', kit: false },
    { colour: '#ff0000', kit: false },
    { colour: 'var(--font-color)', kit: false },
  ])('$colour is a kit colour: $kit', ({ colour, kit }) => {
    expect(isKitPaletteColour(colour)).toBe(kit)
  })
})
