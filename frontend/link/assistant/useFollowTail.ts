// The viewers' wiring of FollowTail to a virtual list: growth of the record list, the viewer
// being shown, and the pointer over the list.

import { onActivated, onBeforeUnmount, onMounted, watch, type Ref } from 'vue'
import type { QVirtualScroll } from 'quasar'
import { FollowTail } from './followTail'

export function useFollowTail(list: Ref<QVirtualScroll | null>, count: () => number, enabled: () => boolean) {
  const scrollToBottom = () => {
    const last = count() - 1
    if (last >= 0) list.value?.scrollTo(last, 'end-force')
  }
  const tail = new FollowTail(scrollToBottom, enabled)
  watch(count, (now, before) => {
    if (now > before) tail.grown()
  })
  onMounted(() => tail.shown())
  onActivated(() => tail.shown())
  onBeforeUnmount(() => tail.stop())
  return {
    scrollToBottom,
    pointerEntered: () => tail.pointerEntered(),
    pointerLeft: () => tail.pointerLeft(),
  }
}
