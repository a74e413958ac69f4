// Texts that another part of the front end ships beside its code and that the start-up merges
// into the catalogs before the application is created.
import { appI18n, isSupportedLanguage } from './i18n'

/** Sections of texts, nested to any depth. */
export interface Catalog {
  [key: string]: Catalog | string
}

/** Deep-merges each language's texts into the catalog of that language, where one exists. */
export function mergeIntoCatalogs(messages: Record<string, Catalog>): void {
  for (const [language, texts] of Object.entries(messages)) {
    if (isSupportedLanguage(language)) appI18n.global.mergeLocaleMessage(language, texts)
  }
}

// The private-protocol page keeps its texts (under `desktop.privateProtocol`) beside its code.
export { privateProtocolMessages } from '../link/privateProtocol/privateProtocolMessages'
