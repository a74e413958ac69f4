// The main window is an application, not a browser tab: no context menu and no developer tools.

export function blockContextMenu(target: Window): void {
  target.addEventListener('contextmenu', (event) => event.preventDefault())
}

export function isDevToolKey(event: KeyboardEvent): boolean {
  // Some synthetic key events (autofill) carry no key at all.
  const key = (event.key ?? '').toLowerCase()
  return key === 'f12' || (event.ctrlKey && event.shiftKey && (key === 'i' || key === 'c'))
}

export function blockDevToolKeys(target: Window): void {
  target.addEventListener('keydown', (event) => {
    if (!isDevToolKey(event)) return
    event.preventDefault()
    event.stopPropagation()
  })
}
