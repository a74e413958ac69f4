// Notices at the top of the window. The kit keeps a notice on screen 1000 ms longer than its
// timeout, so success, warning and info stay 1.5 s, errors 2 s and errors with detail 4 s.
import { Notify, type QNotifyCreateOptions } from 'quasar'
import { translate } from './i18n'

export type NoticePosition = NonNullable<QNotifyCreateOptions['position']>

interface NoticeKind {
  color: string
  icon: string
  timeout: number
  classes: string
  multiLine: boolean
}

export const NOTICE_KINDS = {
  success: { color: 'positive', icon: 'check_circle', timeout: 500, classes: 'app-toast app-toast--success', multiLine: false },
  warning: { color: 'warning', icon: 'warning', timeout: 500, classes: 'app-toast app-toast--warning', multiLine: false },
  error: { color: 'negative', icon: 'error', timeout: 1000, classes: 'app-toast app-toast--error', multiLine: false },
  info: { color: 'info', icon: 'info', timeout: 500, classes: 'app-toast app-toast--info', multiLine: false },
  errorDetail: {
    color: 'negative',
    icon: 'error',
    timeout: 3000,
    classes: 'app-toast app-toast--error app-toast--multiline',
    multiLine: true,
  },
} as const satisfies Record<string, NoticeKind>

function show(kind: NoticeKind, message: string, timeout: number, position: NoticePosition, caption?: string): void {
  Notify.create({
    message,
    caption,
    color: kind.color,
    icon: kind.icon,
    textColor: 'white',
    timeout,
    position,
    progress: false,
    group: false,
    multiLine: kind.multiLine,
    classes: kind.classes,
  })
}

export interface RestartRequiredOptions {
  onRestart: () => unknown
}

/** The one restart-required notice on screen: its update/dismiss handle and its options. */
let restartNotice: { update: (props?: QNotifyCreateOptions) => void; options: RestartRequiredOptions } | null = null

function restartNoticeTexts() {
  return {
    message: translate('config.save_success'),
    caption: translate('config.save_restart_required_hint'),
    later: translate('config.restart_later'),
    restart: translate('config.restart_now'),
  }
}

function restartNoticeProps(options: RestartRequiredOptions): QNotifyCreateOptions {
  const texts = restartNoticeTexts()
  return {
    message: texts.message,
    caption: texts.caption,
    actions: [
      { label: texts.later, flat: true, color: 'primary', class: 'app-toast__action app-toast__action--later' },
      {
        label: texts.restart,
        // The kit makes every notice action flat unless told otherwise, which drops the fill.
        flat: false,
        unelevated: true,
        color: 'positive',
        textColor: 'white',
        class: 'app-toast__action app-toast__action--restart',
        handler: () => {
          Promise.resolve()
            .then(() => options.onRestart())
            .catch((error: unknown) => console.error('Restart after saving configuration failed:', error))
        },
      },
    ],
  }
}

function restartRequired(options: RestartRequiredOptions): void {
  dismissRestartRequired()
  const notice = {
    options,
    update: (() => {}) as (props?: QNotifyCreateOptions) => void,
  }
  notice.update = Notify.create({
    ...restartNoticeProps(options),
    icon: 'check_circle',
    iconColor: 'positive',
    timeout: 0,
    position: 'top-right',
    multiLine: true,
    progress: false,
    group: false,
    classes: 'app-toast app-toast--restart-required',
    onDismiss: () => {
      // A newer notice may already have taken the place of this one.
      if (restartNotice === notice) restartNotice = null
    },
  })
  restartNotice = notice
}

function dismissRestartRequired(): void {
  const notice = restartNotice
  restartNotice = null
  notice?.update()
}

function refreshRestartRequired(): void {
  if (restartNotice === null) return
  restartNotice.update(restartNoticeProps(restartNotice.options))
}

export const toast = {
  success: (message: string, timeout: number = NOTICE_KINDS.success.timeout, position: NoticePosition = 'top') =>
    show(NOTICE_KINDS.success, message, timeout, position),
  warning: (message: string, timeout: number = NOTICE_KINDS.warning.timeout, position: NoticePosition = 'top') =>
    show(NOTICE_KINDS.warning, message, timeout, position),
  error: (message: string, timeout: number = NOTICE_KINDS.error.timeout, position: NoticePosition = 'top') =>
    show(NOTICE_KINDS.error, message, timeout, position),
  info: (message: string, timeout: number = NOTICE_KINDS.info.timeout, position: NoticePosition = 'top') =>
    show(NOTICE_KINDS.info, message, timeout, position),
  errorDetail: (
    message: string,
    caption: string,
    timeout: number = NOTICE_KINDS.errorDetail.timeout,
    position: NoticePosition = 'top',
  ) => show(NOTICE_KINDS.errorDetail, message, timeout, position, caption),
  restartRequired,
  dismissRestartRequired,
  refreshRestartRequired,
}

/** Copies a text to the clipboard and tells the user in a notice whether that worked. */
export async function copyWithNotice(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text)
    toast.success(translate('common.copied'))
  } catch {
    toast.error(translate('common.failed'))
  }
}
