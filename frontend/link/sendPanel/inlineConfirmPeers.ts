// Only one inline confirmation is open at a time: an opening menu announces its id on the
// window, and every other open menu closes when it hears that.

export const INLINE_CONFIRM_OPEN_EVENT = 'inline-confirm-menu:open'

export function newInlineConfirmId(): string {
  return `inline-confirm-${Math.random().toString(36).slice(2, 10)}`
}

export function announceInlineConfirmOpen(id: string, target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent<string>(INLINE_CONFIRM_OPEN_EVENT, { detail: id }))
}

/** Calls `close` whenever another menu opens; answers the function that stops listening. */
export function closeWhenPeerOpens(id: string, close: () => void, target: EventTarget = window): () => void {
  const listener = (event: Event) => {
    if ((event as CustomEvent<string>).detail !== id) close()
  }
  target.addEventListener(INLINE_CONFIRM_OPEN_EVENT, listener)
  return () => target.removeEventListener(INLINE_CONFIRM_OPEN_EVENT, listener)
}
