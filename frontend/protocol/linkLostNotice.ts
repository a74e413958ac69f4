// One notice for a lost link is enough, even when the serial and the Bluetooth session lose
// theirs together: the time of the last notice is shared by every engine of the page.

export const LINK_LOST_NOTICE_INTERVAL_MS = 1500

let lastLinkLostNoticeAt = 0

/** Whether a link-lost notice may be shown at `now`; remembers the time when it may. */
export function claimLinkLostNotice(now: number, intervalMs = LINK_LOST_NOTICE_INTERVAL_MS): boolean {
  if (now - lastLinkLostNoticeAt <= intervalMs) return false
  lastLinkLostNoticeAt = now
  return true
}

/** For tests: forget the last notice. */
export function resetLinkLostNoticeThrottle(): void {
  lastLinkLostNoticeAt = 0
}
