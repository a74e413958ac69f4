// A panel's clock: the current time, refreshed every second while the panel exists.
import { onBeforeUnmount, ref } from 'vue'
import { FRESHNESS_TICK_MS } from '../liveFreshness'

export function useClock(tickMs = FRESHNESS_TICK_MS) {
  const now = ref(Date.now())
  const timer = setInterval(() => (now.value = Date.now()), tickMs)
  onBeforeUnmount(() => clearInterval(timer))
  return now
}
