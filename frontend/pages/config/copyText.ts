// Copying a text for the user: the shell's clipboard first, the web view's own when that fails
// (unless the caller wants the shell's alone).
import { invoke } from '../../shell/bridge'

export async function copyText(text: string, webFallback = true): Promise<boolean> {
  try {
    await invoke('plugin:clipboard-manager|write_text', { text })
    return true
  } catch {
    if (!webFallback) return false
    try {
      await navigator.clipboard.writeText(text)
      return true
    } catch {
      return false
    }
  }
}
