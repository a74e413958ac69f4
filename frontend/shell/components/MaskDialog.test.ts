import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, KeepAlive, nextTick } from 'vue'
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
enableAutoUnmount(afterEach)

function mountDialog(props: Record<string, unknown>, content: () => unknown = () => h('div', { class: 'content' }, 'content')) {
  return mount(MaskDialog, {
    props,
    slots: { default: content },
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

function pressEscape(init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init })
  document.body.dispatchEvent(event)
  return event
}

/** Content with a close control as the dialogs have it: a × button that reports its presses. */
function withCloseButton(pressed: () => void, disabled = false) {
  return () => h('div', { class: 'content' }, [h('button', { 'data-overlay-close': '', disabled, onClick: pressed }, '×')])
}

describe('Esc', () => {
  it('closes an overlay without a close control as a click on its mask would, and only then', async () => {
    const wrapper = mountDialog({ show: true, target: '' })
    await settle()
    expect(pressEscape().defaultPrevented).toBe(true)
    expect(wrapper.emitted('update:show')).toEqual([[false]])
    await wrapper.setProps({ show: false })
    const locked = mountDialog({ show: true, target: '', closeOnMask: false })
    await settle()
    pressEscape()
    expect(locked.emitted('update:show')).toBeUndefined()
  })

  it('presses the close control, and does nothing while it is disabled', async () => {
    const pressed = vi.fn()
    const wrapper = mountDialog({ show: true, target: '' }, withCloseButton(pressed))
    await settle()
    pressEscape()
    expect(pressed).toHaveBeenCalledTimes(1)
    // The control decides: the overlay does not close by itself beside it.
    expect(wrapper.emitted('update:show')).toBeUndefined()
    wrapper.unmount()
    const disabled = mountDialog({ show: true, target: '' }, withCloseButton(pressed, true))
    await settle()
    pressEscape()
    expect(pressed).toHaveBeenCalledTimes(1)
    expect(disabled.emitted('update:show')).toBeUndefined()
  })

  it('closes only the overlay on top: the highest, else the last shown', async () => {
    const first = mountDialog({ show: true, target: '' })
    const second = mountDialog({ show: true, target: '' })
    await settle()
    pressEscape()
    expect(first.emitted('update:show')).toBeUndefined()
    expect(second.emitted('update:show')).toEqual([[false]])
    await second.setProps({ show: false })
    pressEscape()
    expect(first.emitted('update:show')).toEqual([[false]])

    const raised = mountDialog({ show: true, target: '', zIndex: 12000 })
    const later = mountDialog({ show: true, target: '' })
    await settle()
    pressEscape()
    expect(raised.emitted('update:show')).toEqual([[false]])
    expect(later.emitted('update:show')).toBeUndefined()
  })

  it('leaves the key to an open menu, to a held key and to a composition', async () => {
    const wrapper = mountDialog({ show: true, target: '' })
    await settle()
    pressEscape({ repeat: true })
    pressEscape({ isComposing: true })
    const menu = document.createElement('div')
    menu.className = 'q-menu'
    document.body.append(menu)
    pressEscape()
    expect(wrapper.emitted('update:show')).toBeUndefined()
    menu.remove()
    pressEscape()
    expect(wrapper.emitted('update:show')).toEqual([[false]])
  })

  it('does not close an overlay of a page that was left while it was shown', async () => {
    const closed = vi.fn()
    const pageWithDialog = defineComponent({
      setup: () => () => h(MaskDialog, { show: true, target: '', 'onUpdate:show': closed }, () => h('div', 'content')),
    })
    const otherPage = defineComponent({ setup: () => () => h('div', 'other') })
    const shell = mount(
      defineComponent({
        props: { page: { type: Object, required: true } },
        setup: (props) => () => h(KeepAlive, null, [h(props.page as typeof otherPage)]),
      }),
      { props: { page: pageWithDialog }, attachTo: document.body, global: { plugins: [pinia] } },
    )
    await settle()
    await shell.setProps({ page: otherPage })
    pressEscape()
    expect(closed).not.toHaveBeenCalled()
    await shell.setProps({ page: pageWithDialog })
    pressEscape()
    expect(closed).toHaveBeenCalledWith(false)
  })
})
