// The notices both configuration pages' actions give, recorded instead of shown: a test asks
// which toast or log line an action gave.
import { vi } from 'vitest'

export function fakeNotices() {
  return {
    t: (key: string) => key,
    toast: {
      success: vi.fn(),
      warning: vi.fn(),
      error: vi.fn(),
      errorDetail: vi.fn(),
      restartRequired: vi.fn(),
      dismissRestartRequired: vi.fn(),
    },
    log: { warn: vi.fn(), error: vi.fn() },
  }
}
