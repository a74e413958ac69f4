// A light tick before every choice in the select, switch and toggle cards: the shell's haptics
// when the platform has them, else the web view's vibration.
import { invoke } from '../../shell/bridge'

export async function hapticTap(): Promise<void> {
  try {
    await invoke('plugin:haptics|impact_feedback', { style: 'light' })
  } catch {
    navigator.vibrate?.(15)
  }
}
