import { defineStore } from 'pinia'
import { Platform } from 'quasar'
import { computed, ref } from 'vue'
import { invoke, isShellPresent } from './bridge'
import { $log } from './logger'

const PLATFORM_CLASSES = [
  'platform-android',
  'platform-ios',
  'platform-desktop',
  'platform-mobile-web',
  'platform-web',
  'platform-mobile',
] as const

export function platformClassesFor(platform: string): string[] {
  switch (platform) {
    case 'android':
      return ['platform-android', 'platform-mobile']
    case 'ios':
      return ['platform-ios', 'platform-mobile']
    case 'mobile_web':
      return ['platform-mobile-web', 'platform-mobile']
    case 'web':
      return ['platform-web']
    default:
      return ['platform-desktop']
  }
}

function rootElements(doc: Document): HTMLElement[] {
  return [doc.documentElement, doc.body].filter((element): element is HTMLElement => element !== null)
}

/** The desktop look from the very first moment, before the back end has been asked. */
export function markDesktopPlatform(doc: Document): void {
  for (const element of rootElements(doc)) element.classList.add('platform-desktop')
}

function applyPlatformClasses(doc: Document, platform: string): void {
  for (const element of rootElements(doc)) {
    element.classList.remove(...PLATFORM_CLASSES)
    element.classList.add(...platformClassesFor(platform))
  }
}

function kitReportsMobile(): boolean {
  return Platform.is.mobile === true
}

export const usePlatformStore = defineStore('platform', () => {
  const currentPlatform = ref('web')

  const isIos = computed(() => currentPlatform.value === 'ios')
  const isAndroid = computed(() => currentPlatform.value === 'android')
  const isMobile = computed(
    () => isIos.value || isAndroid.value || (currentPlatform.value === 'web' && kitReportsMobile()),
  )
  const isDesktop = computed(() => !isIos.value && !isAndroid.value)

  async function initHostPlatform(): Promise<void> {
    if (isShellPresent()) {
      try {
        currentPlatform.value = await invoke<string>('get_platform')
      } catch (error) {
        $log.error(`Failed to init platform: ${$log.format(error)}`)
      }
    } else if (kitReportsMobile()) {
      currentPlatform.value = 'mobile_web'
    }
    applyPlatformClasses(document, currentPlatform.value)
    $log.info(`Platform initialized: ${currentPlatform.value}`)
  }

  return { currentPlatform, isMobile, isIos, isAndroid, isDesktop, initHostPlatform }
})
