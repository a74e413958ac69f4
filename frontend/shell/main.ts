// Start-up of the main page: builds and mounts the front end once, then hands the screen over
// from the splash window as soon as the page has fully loaded.
import '@quasar/extras/material-icons/material-icons.css'
import '@quasar/extras/roboto-font/roboto-font.css'
import 'quasar/dist/quasar.prod.css'
import './styles/app.css'

import { createPinia } from 'pinia'
import { Dialog, Loading, Notify, Quasar } from 'quasar'
import { createApp } from 'vue'
import App from './App.vue'
import { mergeIntoCatalogs, privateProtocolMessages } from './catalogMerge'
import { handOverToMainWindow } from './handOver'
import { hoverSlide } from './hoverSlide'
import { appI18n } from './i18n'
import { blockContextMenu, blockDevToolKeys } from './inputGuards'
import { $log } from './logger'
import { markDesktopPlatform, usePlatformStore } from './platform'
import { appRouter } from './router'
import { applyTheme, getStoredTheme } from './theme'

export { STORAGE_KEYS } from './storageKeys'

const pinia = createPinia()
markDesktopPlatform(document)
mergeIntoCatalogs(privateProtocolMessages)

const app = createApp(App)
app.use(Quasar, { plugins: { Notify, Dialog, Loading } })
void applyTheme(getStoredTheme())
app.use(pinia)
app.use(appI18n)
app.directive('hover-slide', hoverSlide)
app.use($log)
app.use(appRouter)
app.mount('#app')

const platform = usePlatformStore(pinia)
// A rejected hand-over is left unhandled on purpose: it ends up in the unhandled-rejection report.
window.addEventListener('load', () => void handOverToMainWindow(platform))

blockContextMenu(window)
blockDevToolKeys(window)
