import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { h, withDirectives } from 'vue'
import { hoverSlide } from './hoverSlide'
import { THEME_CHANGE_EVENT } from './theme'

function box(element: Element, top: number, height: number) {
  vi.spyOn(element, 'getBoundingClientRect').mockReturnValue({ top, height } as DOMRect)
}

const mounted: Array<{ unmount(): void }> = []

function mountList(value?: unknown) {
  const wrapper = mount(
    {
      render: () =>
        withDirectives(
          h('div', { class: 'app-popover-list' }, [
            h('div', { class: 'app-popover-item', id: 'first' }, [h('span', { id: 'inner' }, 'a')]),
            h('div', { class: 'app-popover-item', id: 'second' }, 'b'),
            h('div', { class: 'other', id: 'other' }, 'c'),
          ]),
          [[hoverSlide, value]],
        ),
    },
    { attachTo: document.body },
  )
  mounted.push(wrapper)
  return wrapper
}

afterEach(() => {
  // Unmounted lists no longer listen to the document's theme changes.
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
})

describe('hover-slide', () => {
  it('moves the highlight to the item under the pointer and hides it when the pointer leaves', () => {
    const wrapper = mountList()
    const list = wrapper.element as HTMLElement
    box(list, 100, 200)
    box(list.querySelector('#second')!, 130, 28)
    expect(list.classList.contains('app-popover-list--slide')).toBe(true)
    expect(list.style.getPropertyValue('--hover-slide-opacity')).toBe('0')

    list.querySelector('#second')!.dispatchEvent(new MouseEvent('pointerover', { bubbles: true }))
    expect(list.style.getPropertyValue('--hover-slide-top')).toBe('30px')
    expect(list.style.getPropertyValue('--hover-slide-height')).toBe('28px')
    expect(list.style.getPropertyValue('--hover-slide-opacity')).toBe('1')

    list.dispatchEvent(new MouseEvent('pointerleave'))
    expect(list.style.getPropertyValue('--hover-slide-opacity')).toBe('0')
  })

  it('takes the nearest item of an inner target and ignores rows that are no items', () => {
    const wrapper = mountList('.app-popover-item')
    const list = wrapper.element as HTMLElement
    box(list, 0, 100)
    box(list.querySelector('#first')!, 4, 20)
    list.querySelector('#other')!.dispatchEvent(new MouseEvent('pointerover', { bubbles: true }))
    expect(list.style.getPropertyValue('--hover-slide-opacity')).toBe('0')
    list.querySelector('#inner')!.dispatchEvent(new MouseEvent('pointerover', { bubbles: true }))
    expect(list.style.getPropertyValue('--hover-slide-top')).toBe('4px')
  })

  it('re-measures once per frame after a theme change, and cleans up when removed', async () => {
    const frames: FrameRequestCallback[] = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback))
    const wrapper = mountList()
    const list = wrapper.element as HTMLElement
    const first = list.querySelector('#first')!
    box(list, 0, 100)
    box(first, 10, 20)
    first.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    box(first, 40, 24)

    document.dispatchEvent(new CustomEvent(THEME_CHANGE_EVENT))
    document.dispatchEvent(new CustomEvent(THEME_CHANGE_EVENT))
    expect(frames).toHaveLength(1)
    frames[0]!(0)
    expect(list.style.getPropertyValue('--hover-slide-top')).toBe('40px')

    mounted.splice(mounted.indexOf(wrapper), 1)
    wrapper.unmount()
    expect(list.classList.contains('app-popover-list--slide')).toBe(false)
    expect(list.style.getPropertyValue('--hover-slide-opacity')).toBe('')
  })
})
