// Esc closes the overlay on top, as in any desktop program: only the one on top, and only what its
// own close control or its mask would close. Every overlay that is shown on the active page holds
// a place here; one key listener serves them all.

/** Marks an overlay's close control (its ×): Esc presses it, and does nothing while it is disabled. */
export const OVERLAY_CLOSE_SELECTOR = '[data-overlay-close]'

/**
 * Popups of the component kit (menus, its own dialogs) close themselves on Esc, the one on top
 * first; while one is open the key is theirs, so a menu of a dialog closes and the dialog stays.
 */
const KIT_POPUP_SELECTOR = '.q-menu, .q-dialog'

export interface EscapeHolder {
  /** The overlay's stacking order: the highest is on top; among equals the last shown. */
  zIndex(): number
  escape(): void
}

interface Place {
  holder: EscapeHolder
  order: number
}

const places: Place[] = []
let nextOrder = 0

function topPlace(): Place | undefined {
  let top: Place | undefined
  for (const place of places) {
    if (top === undefined || place.holder.zIndex() > top.holder.zIndex()) top = place
    else if (place.holder.zIndex() === top.holder.zIndex() && place.order > top.order) top = place
  }
  return top
}

function onKeydown(event: KeyboardEvent): void {
  // A held key closes one overlay, not the whole stack; Esc while composing ends the composition.
  if (event.key !== 'Escape' || event.repeat || event.isComposing) return
  if (document.querySelector(KIT_POPUP_SELECTOR) !== null) return
  const top = topPlace()
  if (top === undefined) return
  event.preventDefault()
  top.holder.escape()
}

/** Takes a place for a shown overlay; the function returned gives it up. */
export function holdEscape(holder: EscapeHolder): () => void {
  const place = { holder, order: nextOrder++ }
  places.push(place)
  if (places.length === 1) window.addEventListener('keydown', onKeydown)
  return () => {
    const index = places.indexOf(place)
    if (index === -1) return
    places.splice(index, 1)
    if (places.length === 0) window.removeEventListener('keydown', onKeydown)
  }
}

/** The overlay's own close control inside its mask (not one of an overlay rendered within it). */
export function closeControlOf(mask: HTMLElement): HTMLElement | undefined {
  return Array.from(mask.querySelectorAll<HTMLElement>(OVERLAY_CLOSE_SELECTOR)).find((control) => control.closest('.overlay-mask') === mask)
}

export function isDisabledControl(control: HTMLElement): boolean {
  return control.matches(':disabled') || control.getAttribute('aria-disabled') === 'true'
}
