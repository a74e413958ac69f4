// Overlays render inside the element they cover. The element counts its overlays, and a
// statically positioned one is made relative while any is attached.

const REF_COUNT = 'data-overlay-ref-count'
const POSITION_MODIFIED = 'data-overlay-position-modified'
const ownPositions = new WeakMap<HTMLElement, string>()

export function attachOverlay(element: HTMLElement): void {
  const count = Number(element.getAttribute(REF_COUNT) ?? 0) + 1
  element.setAttribute(REF_COUNT, String(count))
  // An engine that computes no position reports "", which is the default: static.
  const position = getComputedStyle(element).position
  if (count === 1 && (position === 'static' || position === '')) {
    ownPositions.set(element, element.style.position)
    element.style.position = 'relative'
    element.setAttribute(POSITION_MODIFIED, 'true')
  }
}

export function detachOverlay(element: HTMLElement): void {
  const count = Math.max(0, Number(element.getAttribute(REF_COUNT) ?? 0) - 1)
  if (count > 0) {
    element.setAttribute(REF_COUNT, String(count))
    return
  }
  element.removeAttribute(REF_COUNT)
  if (element.getAttribute(POSITION_MODIFIED) === 'true') {
    element.style.position = ownPositions.get(element) ?? ''
    ownPositions.delete(element)
    element.removeAttribute(POSITION_MODIFIED)
  }
}

/** An element id (with or without "#") or an element; an element without id is given one. */
export function resolveOverlayTarget(target: string | HTMLElement | null | undefined): HTMLElement | null {
  if (!target) return null
  if (typeof target !== 'string') {
    if (!target.id) target.id = `overlay-target-${Date.now()}`
    return target
  }
  const selector = target.startsWith('#') ? target : `#${target}`
  return document.querySelector<HTMLElement>(selector)
}
