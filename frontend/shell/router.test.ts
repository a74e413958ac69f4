import { describe, expect, it, vi } from 'vitest'
import { desktopModules, findDesktopModule } from './modules'
import { appRouter } from './router'
import { toast } from './toast'

describe('router', () => {
  it.each([
    { from: '/', to: '/home' },
    { from: '/index.html', to: '/home' },
    { from: '/desktop/home', to: '/home' },
    { from: '/?token=abc', to: '/home?token=abc' },
    { from: '/no/such/page?x=1#top', to: '/home?x=1#top' },
    { from: '/desktop/toolbox?tool=modbusRtu', to: '/desktop/toolbox?tool=modbusRtu' },
    { from: '/desktop/private-protocol?port=COM3', to: '/desktop/private-protocol?port=COM3' },
  ])(
    'leads $from to $to',
    async ({ from, to }) => {
      await appRouter.push(from)
      expect(appRouter.currentRoute.value.fullPath).toBe(to)
    },
    // The first navigation to a page compiles its code, which takes long on a busy machine.
    30000,
  )

  it('has a route for every module, in registry order', () => {
    const paths = appRouter.getRoutes().map((route) => route.path)
    for (const module of desktopModules) expect(paths).toContain(module.route)
    expect(desktopModules.map((module) => module.key)).toEqual([
      'serialAssistant',
      'serialConfig',
      'bluetoothConfig',
      'toolbox',
      'gatewayLoad',
      'modbusRtu',
      'modbusTcp',
    ])
  })

  it('dismisses the restart-required notice after every navigation, also to the page already shown', async () => {
    const dismiss = vi.spyOn(toast, 'dismissRestartRequired').mockImplementation(() => {})
    await appRouter.push('/desktop/toolbox/modbus-tcp')
    await appRouter.push('/desktop/toolbox/modbus-tcp')
    expect(dismiss).toHaveBeenCalledTimes(2)
  })
})

describe('module registry', () => {
  it.each([
    { path: '/desktop/toolbox/modbus-rtu', title: 'desktop.modules.modbusRtu.title', showOnHome: false },
    { path: '/desktop/serial-config', title: 'desktop.modules.serialConfig.title', showOnHome: undefined },
  ])('finds $path', ({ path, title, showOnHome }) => {
    const record = findDesktopModule(path)
    expect(record?.titleKey).toBe(title)
    expect(record?.showOnHome).toBe(showOnHome)
  })

  it('finds nothing for a path that is not exactly a module route', () => {
    expect(findDesktopModule('/desktop/toolbox/')).toBeUndefined()
  })
})
