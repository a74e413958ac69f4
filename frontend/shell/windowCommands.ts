// The main window's own operations, through the shell's window plugin.
import { invoke } from './bridge'

const MAIN = { label: 'main' }

export const mainWindow = {
  minimize: () => invoke('plugin:window|minimize', MAIN),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', MAIN),
  close: () => invoke('plugin:window|close', MAIN),
  setAlwaysOnTop: (value: boolean) => invoke('plugin:window|set_always_on_top', { ...MAIN, value }),
  isAlwaysOnTop: () => invoke<boolean>('plugin:window|is_always_on_top', MAIN),
  startDragging: () => invoke('plugin:window|start_dragging'),
  /** What a double press on the drag region does. */
  internalToggleMaximize: () => invoke('plugin:window|internal_toggle_maximize'),
}

export const appInfo = {
  name: () => invoke<string>('plugin:app|name'),
  version: () => invoke<string>('plugin:app|version'),
}
