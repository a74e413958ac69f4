// The engine's translator in tests: the English catalog.
import en from '../../lang/en.json'
import { catalogTranslate } from './catalogTranslate'

export const translateEnglish = catalogTranslate(en)
