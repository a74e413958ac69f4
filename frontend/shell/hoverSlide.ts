// The moving highlight of popover lists: one pill behind the rows follows the pointer and the
// keyboard focus. It moves only through three style variables, so no row is laid out again.
import type { Directive } from 'vue'
import { THEME_CHANGE_EVENT } from './theme'

export interface HoverSlideOptions {
  itemSelector: string
  listClass: string
  topVar: string
  heightVar: string
  opacityVar: string
}

const DEFAULTS: HoverSlideOptions = {
  itemSelector: '.app-popover-item',
  listClass: 'app-popover-list--slide',
  topVar: '--hover-slide-top',
  heightVar: '--hover-slide-height',
  opacityVar: '--hover-slide-opacity',
}

type HoverSlideValue = string | Partial<HoverSlideOptions> | null | undefined

function optionsFrom(value: HoverSlideValue): HoverSlideOptions {
  if (typeof value === 'string') return { ...DEFAULTS, itemSelector: value }
  return { ...DEFAULTS, ...(value ?? {}) }
}

interface Binding {
  unbind(): void
  value: HoverSlideValue
}

const bindings = new WeakMap<HTMLElement, Binding>()

function bind(list: HTMLElement, value: HoverSlideValue): Binding {
  const options = optionsFrom(value)
  let currentItem: HTMLElement | null = null
  let lastPointer: { x: number; y: number } | null = null
  let frame: number | null = null

  list.classList.add(options.listClass)
  list.style.setProperty(options.opacityVar, '0')

  const itemOf = (target: EventTarget | null): HTMLElement | null => {
    if (!(target instanceof Element)) return null
    const item = target.closest<HTMLElement>(options.itemSelector)
    return item !== null && list.contains(item) ? item : null
  }

  const highlight = (item: HTMLElement) => {
    const listBox = list.getBoundingClientRect()
    const itemBox = item.getBoundingClientRect()
    list.style.setProperty(options.topVar, `${itemBox.top - listBox.top + list.scrollTop}px`)
    list.style.setProperty(options.heightVar, `${itemBox.height}px`)
    list.style.setProperty(options.opacityVar, '1')
  }

  const hide = () => list.style.setProperty(options.opacityVar, '0')

  const onPointer = (event: PointerEvent | MouseEvent) => {
    lastPointer = { x: event.clientX, y: event.clientY }
    const item = itemOf(event.target)
    if (item !== null) {
      currentItem = item
      highlight(item)
    }
  }
  const onFocusIn = (event: FocusEvent) => {
    const item = itemOf(event.target)
    if (item !== null) {
      currentItem = item
      highlight(item)
    }
  }
  const onLeave = () => {
    currentItem = null
    lastPointer = null
    hide()
  }
  const inFrame = (work: () => void) => {
    if (frame !== null) return
    frame = requestAnimationFrame(() => {
      frame = null
      work()
    })
  }
  const onScroll = () =>
    inFrame(() => {
      if (currentItem !== null && list.contains(currentItem)) highlight(currentItem)
    })
  const onThemeChange = () =>
    inFrame(() => {
      const underPointer = lastPointer ? itemOf(document.elementFromPoint(lastPointer.x, lastPointer.y)) : null
      if (underPointer !== null) highlight(underPointer)
      else if (currentItem !== null && list.contains(currentItem)) highlight(currentItem)
      else hide()
    })

  list.addEventListener('pointerover', onPointer)
  list.addEventListener('pointermove', onPointer)
  list.addEventListener('focusin', onFocusIn)
  list.addEventListener('pointerleave', onLeave)
  list.addEventListener('scroll', onScroll, { passive: true })
  document.addEventListener(THEME_CHANGE_EVENT, onThemeChange)

  return {
    value,
    unbind() {
      list.removeEventListener('pointerover', onPointer)
      list.removeEventListener('pointermove', onPointer)
      list.removeEventListener('focusin', onFocusIn)
      list.removeEventListener('pointerleave', onLeave)
      list.removeEventListener('scroll', onScroll)
      document.removeEventListener(THEME_CHANGE_EVENT, onThemeChange)
      if (frame !== null) cancelAnimationFrame(frame)
      list.style.removeProperty(options.topVar)
      list.style.removeProperty(options.heightVar)
      list.style.removeProperty(options.opacityVar)
      list.classList.remove(options.listClass)
    },
  }
}

function rebind(list: HTMLElement, value: HoverSlideValue): void {
  bindings.get(list)?.unbind()
  bindings.set(list, bind(list, value))
}

export const hoverSlide: Directive<HTMLElement, HoverSlideValue> = {
  mounted(list, { value }) {
    rebind(list, value)
  },
  updated(list, { value, oldValue }) {
    if (JSON.stringify(value) !== JSON.stringify(oldValue)) rebind(list, value)
  },
  beforeUnmount(list) {
    bindings.get(list)?.unbind()
    bindings.delete(list)
  },
}
