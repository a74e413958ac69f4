import { createRouter, createWebHistory, type RouteComponent, type RouteRecordRaw } from 'vue-router'
import { desktopModules } from './modules'
import { toast } from './toast'

type PageLoader = () => Promise<RouteComponent>

const modulePage: PageLoader = () => import('./pages/DesktopModulePage.vue')

// Each page's code is loaded on the first navigation to it. Pages that are not part of the
// build yet stand in as the generic module page.
const DesktopHome: PageLoader = () => import('../link/home/DesktopHome.vue')
const DesktopSerialConfigPage: PageLoader = () => import('../pages/config/DesktopSerialConfigPage.vue')
const DesktopBluetoothConfigPage: PageLoader = () => import('../pages/config/DesktopBluetoothConfigPage.vue')
const DesktopPrivateProtocolPage: PageLoader = () => import('../link/privateProtocol/DesktopPrivateProtocolPage.vue')
const DesktopToolsHubPage: PageLoader = () => import('../toolbox/DesktopToolsHubPage.vue')
const DesktopGatewayLoadPage: PageLoader = () => import('../toolbox/DesktopGatewayLoadPage.vue')

/** Module key -> its page; every other key gets the generic module page. */
const modulePages: Record<string, PageLoader> = {
  serialAssistant: () => import('../link/assistant/DesktopSerialAssistant.vue'),
  serialConfig: DesktopSerialConfigPage,
  bluetoothConfig: DesktopBluetoothConfigPage,
  toolbox: DesktopToolsHubPage,
  gatewayLoad: DesktopGatewayLoadPage,
}

const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/home' },
  { path: '/home', component: DesktopHome },
  { path: '/desktop/private-protocol', component: DesktopPrivateProtocolPage },
  ...desktopModules.map((module) => ({ path: module.route, component: modulePages[module.key] ?? modulePage })),
  { path: '/:pathMatch(.*)*', redirect: '/home' },
]

// Plain paths, no base: the back end answers every unknown path with the main page, so a
// reload on any route shows the front end again. Redirects keep the query and the fragment.
export const appRouter = createRouter({
  history: createWebHistory(),
  routes,
})

// Also after a refused or duplicated navigation; a navigation that fails with an error (a
// page whose code cannot be loaded) does not come here.
appRouter.afterEach(() => toast.dismissRestartRequired())
