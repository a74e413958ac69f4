import { Notify } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { setLocale } from './i18n'
import { toast } from './toast'

type NoticeProps = Record<string, unknown> & { actions?: Array<Record<string, unknown> & { handler?: () => void }> }

/** Stands in for the kit: records each notice and its later updates, and plays its dismissal. */
function fakeKit() {
  const notices: Array<{ props: NoticeProps; updates: NoticeProps[]; dismissed: boolean }> = []
  // The kit defines create only when it is installed into an application.
  ;(Notify as { create: unknown }).create = (props: NoticeProps) => {
    const notice = { props, updates: [] as NoticeProps[], dismissed: false }
    notices.push(notice)
    return (update?: NoticeProps) => {
      if (update === undefined) {
        notice.dismissed = true
        ;(props.onDismiss as (() => void) | undefined)?.()
      } else {
        notice.updates.push(update)
      }
    }
  }
  return notices
}

beforeEach(() => {
  setLocale('en')
  toast.dismissRestartRequired()
})

describe('notices', () => {
  it.each([
    { kind: 'success', color: 'positive', icon: 'check_circle', timeout: 500, classes: 'app-toast app-toast--success' },
    { kind: 'warning', color: 'warning', icon: 'warning', timeout: 500, classes: 'app-toast app-toast--warning' },
    { kind: 'error', color: 'negative', icon: 'error', timeout: 1000, classes: 'app-toast app-toast--error' },
    { kind: 'info', color: 'info', icon: 'info', timeout: 500, classes: 'app-toast app-toast--info' },
  ] as const)('$kind lasts $timeout ms (plus the kit\'s 1000 ms) with $classes', ({ kind, ...expected }) => {
    const notices = fakeKit()
    toast[kind]('hello')
    expect(notices[0]!.props).toEqual({
      message: 'hello',
      caption: undefined,
      ...expected,
      textColor: 'white',
      position: 'top',
      progress: false,
      group: false,
      multiLine: false,
    })
  })

  it('shows an error with detail on two lines for 3000 ms', () => {
    const notices = fakeKit()
    toast.errorDetail('Save failed', 'timeout')
    expect(notices[0]!.props).toMatchObject({
      message: 'Save failed',
      caption: 'timeout',
      color: 'negative',
      timeout: 3000,
      multiLine: true,
      classes: 'app-toast app-toast--error app-toast--multiline',
    })
  })

  it('takes the caller\'s timeout and position, and never groups equal notices', () => {
    const notices = fakeKit()
    toast.success('same', 0, 'top-right')
    toast.success('same')
    expect(notices).toHaveLength(2)
    expect(notices[0]!.props).toMatchObject({ timeout: 0, position: 'top-right', group: false })
  })
})

describe('restart-required notice', () => {
  it('keeps one notice, bound to the latest options', () => {
    const notices = fakeKit()
    const first = vi.fn()
    const second = vi.fn()
    toast.restartRequired({ onRestart: first })
    toast.restartRequired({ onRestart: second })

    expect(notices[0]!.dismissed).toBe(true)
    expect(notices[1]!.dismissed).toBe(false)
    expect(notices[1]!.props).toMatchObject({
      message: 'Saved successfully',
      caption: 'Restart the device to apply the new settings.',
      timeout: 0,
      position: 'top-right',
      classes: 'app-toast app-toast--restart-required',
    })
    const [later, restart] = notices[1]!.props.actions!
    expect(later).toMatchObject({ label: 'Restart Later', class: 'app-toast__action app-toast__action--later' })
    expect(restart).toMatchObject({ label: 'Restart Now', color: 'positive' })
    restart!.handler!()
    return vi.waitFor(() => {
      expect(second).toHaveBeenCalledTimes(1)
      expect(first).not.toHaveBeenCalled()
    })
  })

  it('refreshes its texts in place after a language change and still restarts with the first options', async () => {
    const notices = fakeKit()
    const onRestart = vi.fn()
    toast.restartRequired({ onRestart })
    setLocale('cht')
    toast.refreshRestartRequired()

    expect(notices).toHaveLength(1)
    const update = notices[0]!.updates[0]!
    expect(update).toMatchObject({ message: '保存成功', caption: '設備重啟後，新參數將生效。' })
    expect(update.actions!.map((action) => action.label)).toEqual(['稍後重啟', '立即重啟'])
    update.actions![1]!.handler!()
    await vi.waitFor(() => expect(onRestart).toHaveBeenCalledTimes(1))
  })

  it('is dismissed without restarting, and a dismiss with none shown does nothing', () => {
    const notices = fakeKit()
    toast.dismissRestartRequired()
    const onRestart = vi.fn()
    toast.restartRequired({ onRestart })
    toast.dismissRestartRequired()
    toast.refreshRestartRequired()
    expect(notices[0]!.dismissed).toBe(true)
    expect(notices[0]!.updates).toEqual([])
    expect(onRestart).not.toHaveBeenCalled()
  })

  it('writes a failed restart to the console and shows nothing more', async () => {
    const notices = fakeKit()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    toast.restartRequired({ onRestart: () => Promise.reject(new Error('link lost')) })
    notices[0]!.props.actions![1]!.handler!()
    await vi.waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith('Restart after saving configuration failed:', new Error('link lost')),
    )
    expect(notices).toHaveLength(1)
  })
})
