import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke, isShellPresent } from './bridge'
import { $log } from './logger'
import { markDesktopPlatform, platformClassesFor, usePlatformStore } from './platform'

vi.mock('./bridge', () => ({ invoke: vi.fn(), isShellPresent: vi.fn() }))
vi.mock('./logger', () => ({ $log: { info: vi.fn(), error: vi.fn(), format: (value: unknown) => String(value) } }))
const invokeMock = vi.mocked(invoke)
const shellPresentMock = vi.mocked(isShellPresent)

function classesOf(element: Element): string[] {
  return [...element.classList].filter((name) => name.startsWith('platform-')).sort()
}

beforeEach(() => {
  setActivePinia(createPinia())
  document.documentElement.className = ''
  document.body.className = ''
  invokeMock.mockReset()
  shellPresentMock.mockReset().mockReturnValue(true)
  vi.mocked($log.info).mockClear()
  vi.mocked($log.error).mockClear()
})

describe('platform store', () => {
  it.each([
    { platform: 'windows', classes: ['platform-desktop'] },
    { platform: 'linux', classes: ['platform-desktop'] },
    { platform: 'android', classes: ['platform-android', 'platform-mobile'] },
    { platform: 'ios', classes: ['platform-ios', 'platform-mobile'] },
    { platform: 'mobile_web', classes: ['platform-mobile-web', 'platform-mobile'] },
    { platform: 'web', classes: ['platform-web'] },
  ])('gives $platform the classes $classes', ({ platform, classes }) => {
    expect(platformClassesFor(platform)).toEqual(classes)
  })

  it('keeps the desktop classes after the back end answers "windows"', async () => {
    markDesktopPlatform(document)
    expect(classesOf(document.documentElement)).toEqual(['platform-desktop'])
    invokeMock.mockResolvedValue('windows')
    const store = usePlatformStore()

    await store.initHostPlatform()

    expect(invokeMock).toHaveBeenCalledWith('get_platform')
    expect(store.currentPlatform).toBe('windows')
    expect(store.isDesktop).toBe(true)
    expect(store.isMobile).toBe(false)
    expect(classesOf(document.documentElement)).toEqual(['platform-desktop'])
    expect(classesOf(document.body)).toEqual(['platform-desktop'])
  })

  it('replaces every earlier platform class', async () => {
    document.body.classList.add('platform-ios', 'platform-mobile', 'keep-me')
    invokeMock.mockResolvedValue('android')
    const store = usePlatformStore()

    await store.initHostPlatform()

    expect(classesOf(document.body)).toEqual(['platform-android', 'platform-mobile'])
    expect(document.body.classList.contains('keep-me')).toBe(true)
    expect(store.isAndroid).toBe(true)
    expect(store.isDesktop).toBe(false)
  })

  it('falls back to the web platform when get_platform rejects', async () => {
    markDesktopPlatform(document)
    invokeMock.mockRejectedValue('no such command')
    const store = usePlatformStore()

    await store.initHostPlatform()

    expect($log.error).toHaveBeenCalledWith('Failed to init platform: no such command')
    expect($log.info).toHaveBeenCalledWith('Platform initialized: web')
    expect(store.currentPlatform).toBe('web')
    expect(store.isDesktop).toBe(true)
    expect(classesOf(document.documentElement)).toEqual(['platform-web'])
    expect(classesOf(document.body)).toEqual(['platform-web'])
  })

  it('asks nothing without the shell', async () => {
    shellPresentMock.mockReturnValue(false)
    const store = usePlatformStore()

    await store.initHostPlatform()

    expect(invokeMock).not.toHaveBeenCalled()
    expect(store.currentPlatform).toBe('web')
  })
})
