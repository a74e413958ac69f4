// SVG icons from the page's own assets, recoloured to follow the text colour.

const KIT_PALETTE = new Set([
  'primary', 'secondary', 'accent', 'positive', 'negative', 'info', 'warning', 'dark', 'light',
  'deep-purple', 'light-blue', 'light-green', 'amber', 'deep-orange', 'blue-grey', 'black', 'cyan',
])

/** True for the kit's palette names, which its icon component colours itself. */
export function isKitPaletteColour(colour: string): boolean {
  return KIT_PALETTE.has(colour)
}

export function isSvgIcon(icon: string): boolean {
  return icon.endsWith('.svg') || icon.startsWith('/')
}

export function cssSize(value: number | string): string {
  return typeof value === 'number' ? `${value}px` : value
}

/**
 * The address of an icon among the page's own assets, or null for anything that would leave
 * them (another origin, "//host/…", a data or script address).
 */
export function ownAssetUrl(path: string, origin: string = window.location.origin): string | null {
  try {
    const url = new URL(path, `${origin}/`)
    return url.origin === origin ? url.href : null
  } catch {
    return null
  }
}

/** Drops scripts, event-handler attributes and outside references from icon markup. */
function withoutActiveContent(markup: string): string {
  const parsed = new DOMParser().parseFromString(markup, 'image/svg+xml')
  const root = parsed.documentElement
  if (root.nodeName.toLowerCase() !== 'svg') return ''
  for (const element of [root, ...root.querySelectorAll('*')]) {
    if (['script', 'foreignobject'].includes(element.nodeName.toLowerCase())) {
      element.remove()
      continue
    }
    for (const attribute of [...element.attributes]) {
      const name = attribute.name.toLowerCase()
      const isLink = name === 'href' || name.endsWith(':href')
      if (name.startsWith('on') || (isLink && !attribute.value.trim().startsWith('#'))) element.removeAttribute(attribute.name)
    }
  }
  return new XMLSerializer().serializeToString(root)
}

function setRootSize(markup: string, size: string): string {
  return markup.replace(/<svg\b([^>]*)>/i, (_tag, attributes: string) => {
    const rest = attributes.replace(/\s(width|height)\s*=\s*("[^"]*"|'[^']*')/gi, '')
    return `<svg${rest} width="${size}" height="${size}">`
  })
}

/** Recolours the icon's shapes with currentColor and sets its size. */
export function prepareSvgMarkup(markup: string, size: number | string): string {
  let svg = markup.replace(/\s(class|id)="[^"]*"/g, '')
  const fills = svg.match(/\sfill="[^"]*"/g) ?? []
  const hasStroke = /\sstroke="[^"]*"/.test(svg)
  const hasFillNone = fills.some((fill) => fill === ' fill="none"')
  const toCurrent = (attribute: 'fill' | 'stroke') =>
    (svg = svg.replace(new RegExp(`\\s${attribute}="[^"]*"`, 'g'), ` ${attribute}="currentColor"`))
  if (hasFillNone && hasStroke) toCurrent('stroke')
  else if (fills.length > 0 && !hasFillNone && !hasStroke) toCurrent('fill')
  else if (fills.length > 0 && !hasFillNone && hasStroke) {
    toCurrent('fill')
    toCurrent('stroke')
  } else if (hasStroke) toCurrent('stroke')
  else svg = svg.replace(/<svg\b/i, '<svg fill="currentColor"')
  return withoutActiveContent(setRootSize(svg, cssSize(size)))
}
