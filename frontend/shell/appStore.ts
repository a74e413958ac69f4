// The dialog lock: every shown overlay holds an id here, and the title bar disables its home
// and menu buttons while any is held.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const useAppStore = defineStore('appStore', () => {
  const dialogLocks = ref(new Set<string>())

  const dialogLockCount = computed(() => dialogLocks.value.size)
  const isDialogLocked = computed(() => dialogLockCount.value > 0)

  function acquireDialogLock(id: string): void {
    if (id) dialogLocks.value.add(id)
  }

  function releaseDialogLock(id: string): void {
    if (id) dialogLocks.value.delete(id)
  }

  return { dialogLocks, dialogLockCount, isDialogLocked, acquireDialogLock, releaseDialogLock }
})
