/**
 * Counts clicks that each follow the previous one within `windowMs`; the `target`-th such
 * click calls `onReached` and starts the count anew. A pause longer than the window resets it.
 */
export function createClickCounter(target: number, windowMs: number, onReached: () => void) {
  let clicks = 0
  let timer: ReturnType<typeof setTimeout> | undefined

  return {
    click(): void {
      clicks += 1
      clearTimeout(timer)
      if (clicks >= target) {
        clicks = 0
        onReached()
        return
      }
      timer = setTimeout(() => (clicks = 0), windowMs)
    },
    dispose(): void {
      clearTimeout(timer)
    },
  }
}
