// The engine's translator in tests over any of the page's catalogs: placeholders filled, a
// missing key answered by the key, as the page's translator does.
import type { Translate } from '../protocolManager'

export function catalogTranslate(catalog: unknown): Translate {
  return (key, values = {}) => {
    const text = key.split('.').reduce<unknown>((node, step) => (node as Record<string, unknown> | undefined)?.[step], catalog)
    if (typeof text !== 'string') return key
    return text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name] ?? ''))
  }
}
