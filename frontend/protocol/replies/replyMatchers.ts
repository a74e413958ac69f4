// Extra tests that a reply of the expected instruction must pass, for the link tests, which
// report progress before their result. A reply that fails its matcher is partial and the wait
// goes on. (Reads and saves say what each of their commands expects instead: expectedAnswers.ts.)
import { splitBatchPayload } from '../batchSplitter'

export type ReplyMatcher = { kind: 'lorawan-link-test'; cmd: number } | { kind: 'script-link-test'; cmd: number }

/** Whether the script link test has a result for every enabled slot; told by its owner. */
export type ScriptLinkTestFinished = () => boolean

export function matchesReplyMatcher(
  matcher: ReplyMatcher | undefined,
  instruction: number,
  data: readonly number[],
  scriptLinkTestFinished: ScriptLinkTestFinished = () => false,
): boolean {
  if (matcher === undefined) return true
  if (instruction !== matcher.cmd) return false
  switch (matcher.kind) {
    case 'lorawan-link-test': {
      if (data.length === 0) return false
      // 0 is the result with its radio values, 1 a progress report, the rest short outcomes.
      if (data[0] === 0) return data.length >= 5
      if (data[0] === 1) return false
      return data.length >= 4
    }
    case 'script-link-test':
      return data[0] === 1 && scriptLinkTestFinished()
  }
}

export function matchesBatchReplyMatcher(
  matcher: ReplyMatcher | undefined,
  batchData: readonly number[],
  scriptLinkTestFinished?: ScriptLinkTestFinished,
): boolean {
  if (matcher === undefined) return true
  const split = splitBatchPayload(batchData)
  if (!split.payloadComplete) return false
  return split.entries.some((entry) => matchesReplyMatcher(matcher, entry.instr, entry.data, scriptLinkTestFinished))
}
