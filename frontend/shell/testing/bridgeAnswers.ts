// For a test that mocks the bridge (`vi.mock('…/shell/bridge', () => ({ invoke: vi.fn() }))`):
// each call is answered from a table, and a call the table lacks fails so that the test sees it.
import { vi } from 'vitest'
import { invoke } from '../bridge'

export function answerBridgeCalls(answers: Record<string, unknown>): void {
  vi.mocked(invoke).mockImplementation(async (command: string) => {
    if (command in answers) return answers[command]
    throw `unexpected ${command}`
  })
}
