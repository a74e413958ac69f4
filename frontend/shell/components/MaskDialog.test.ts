import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, nextTick } from 'vue'
import { useAppStore } from '../appStore'
import MaskDialog from './MaskDialog.vue'

let pinia: ReturnType<typeof createPinia>

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  vi.useFakeTimers()
  document.body.innerHTML = ''
})

afterEach(() => vi.useRealTimers())

function mountDialog(props: Record<string, unknown>) {
  return mount(MaskDialog, {
    props,
    slots: { default: () => h('div', { class: 'content' }, 'content') },
    attachTo: document.body,
    global: { plugins: [pinia] },
  })
}

async function settle(ms = 50) {
  await nextTick()
  await vi.advanceTimersByTimeAsync(ms)
  await nextTick()
}

function pointer(type: string, target: Element, x: number, y: number, pointerId = 1) {
  const event = new MouseEvent(type, { bubbles: true, clientX: x, clientY: y })
  Object.defineProperty(event, 'pointerId', { value: pointerId })
  target.dispatchEvent(event)
}

describe('mask dialog', () => {
  it('renders inside its target, makes a static target relative and restores it when removed', async () => {
    const area = document.createElement('div')
    area.id = 'app-area'
    document.body.append(area)
    const wrapper = mountDialog({ show: true })
    await settle()
    expect(area.querySelector('.overlay-mask .content')).not.toBeNull()
    expect(area.getAttribute('data-overlay-ref-count')).toBe('1')
    expect(area.style.position).toBe('relative')
    wrapper.unmount()
    expect(area.hasAttribute('data-overlay-ref-count')).toBe(false)
    expect(area.style.position).toBe('')
  })

  it('covers the whole window when its target never appears, after the retries', async () => {
    mountDialog({ show: true, target: 'missing', retryCount: 5, retryDelay: 5 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(24)
    expect(document.querySelector('.overlay-mask')).toBeNull()
    await settle(10)
    expect(document.querySelector('.overlay-mask.fixed-overlay')).not.toBeNull()
  })

  it('holds the dialog lock while shown', async () => {
    const wrapper = mountDialog({ show: true })
    const second = mountDialog({ show: true })
    const store = useAppStore()
    expect(store.dialogLockCount).toBe(2)
    await wrapper.setProps({ show: false })
    expect(store.isDialogLocked).toBe(true)
    second.unmount()
    expect(store.isDialogLocked).toBe(false)
  })

  it.each([
    { moveX: 6, moveY: 6, closes: true },
    { moveX: 7, moveY: 0, closes: false },
    { moveX: 0, moveY: 7, closes: false },
  ])('a press on the mask moved by ($moveX, $moveY) closes it: $closes', async ({ moveX, moveY, closes }) => {
    const wrapper = mountDialog({ show: true, target: '' })
    await settle()
    const mask = document.querySelector('.overlay-mask')!
    pointer('pointerdown', mask, 100, 100)
    pointer('pointerup', mask, 100 + moveX, 100 + moveY)
    expect(wrapper.emitted('update:show') ?? []).toEqual(closes ? [[false]] : [])
  })

  it('does not close on a press that starts on the content, nor with closeOnMask off', async () => {
    const wrapper = mountDialog({ show: true, target: '' })
    const locked = mountDialog({ show: true, target: '', closeOnMask: false })
    await settle()
    const [mask, lockedMask] = [...document.querySelectorAll('.overlay-mask')]
    pointer('pointerdown', mask!.querySelector('.content')!, 100, 100)
    pointer('pointerup', mask!, 100, 100)
    pointer('pointerdown', lockedMask!, 100, 100)
    pointer('pointerup', lockedMask!, 100, 100)
    expect(wrapper.emitted('update:show')).toBeUndefined()
    expect(locked.emitted('update:show')).toBeUndefined()
  })
})
