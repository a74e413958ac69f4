import { describe, expect, it } from 'vitest'
import { blockContextMenu, blockDevToolKeys } from './inputGuards'

// Installed once for the whole file: listeners on the window cannot be taken back.
blockContextMenu(window)
blockDevToolKeys(window)

function press(init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true })
  document.body.dispatchEvent(event)
  return event.defaultPrevented
}

describe('input guards', () => {
  it.each([
    { keys: { key: 'F12' }, blocked: true },
    { keys: { key: 'F12', shiftKey: true }, blocked: true },
    { keys: { key: 'F12', ctrlKey: true }, blocked: true },
    { keys: { key: 'F12', altKey: true }, blocked: true },
    { keys: { key: 'I', ctrlKey: true, shiftKey: true }, blocked: true },
    { keys: { key: 'i', ctrlKey: true, shiftKey: true }, blocked: true },
    { keys: { key: 'C', ctrlKey: true, shiftKey: true, altKey: true }, blocked: true },
    { keys: { key: 'c', ctrlKey: true, shiftKey: true, metaKey: true }, blocked: true },
    { keys: { key: 'i', ctrlKey: true }, blocked: false },
    { keys: { key: 'c', ctrlKey: true }, blocked: false },
    { keys: { key: 'J', ctrlKey: true, shiftKey: true }, blocked: false },
    { keys: { key: 'I', shiftKey: true }, blocked: false },
    { keys: { key: 'F11' }, blocked: false },
    { keys: {}, blocked: false },
  ])('keydown $keys is blocked: $blocked', ({ keys, blocked }) => {
    expect(press(keys)).toBe(blocked)
  })

  it('opens no context menu, also on a text field', () => {
    const field = document.createElement('input')
    document.body.append(field)
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    field.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
  })
})
