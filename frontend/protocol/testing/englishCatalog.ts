// The engine's translator in tests: the English catalog with its placeholders filled; a missing
// key answers the key, as the page's translator does.
import en from '../../lang/en.json'
import type { Translate } from '../protocolManager'

export const translateEnglish: Translate = (key, values = {}) => {
  const text = key.split('.').reduce<unknown>((node, step) => (node as Record<string, unknown> | undefined)?.[step], en)
  if (typeof text !== 'string') return key
  return text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name] ?? ''))
}
