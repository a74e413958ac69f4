import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useAppStore } from './appStore'

beforeEach(() => setActivePinia(createPinia()))

describe('dialog lock', () => {
  it('counts each holder once and ignores empty or unknown ids', () => {
    const store = useAppStore()
    store.acquireDialogLock('a')
    store.acquireDialogLock('a')
    store.acquireDialogLock('b')
    store.acquireDialogLock('')
    expect(store.dialogLockCount).toBe(2)
    store.releaseDialogLock('a')
    store.releaseDialogLock('unknown')
    store.releaseDialogLock('')
    expect(store.isDialogLocked).toBe(true)
    store.releaseDialogLock('b')
    expect(store.isDialogLocked).toBe(false)
  })
})
