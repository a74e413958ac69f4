// Starts loading the code of a route's page while the user still waits for something else (a
// device being connected), so that the navigation that follows finds the page ready.
import type { Router } from 'vue-router'

export function preloadRoute(router: Pick<Router, 'resolve'>, path: string): void {
  for (const record of router.resolve(path).matched) {
    const page = record.components?.default
    // A page not loaded yet is its loader; the navigation later gets the same module.
    if (typeof page === 'function') void (page as () => Promise<unknown>)().catch(() => {})
  }
}
