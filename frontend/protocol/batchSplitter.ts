// Splits the data of a `Batch` reply into its instructions. Entries carry no length of their
// own: each instruction's reply length comes from the command table, with a few instructions
// that size themselves. A walk that cannot go on stops; the entries before it still count.
import { Command, getCommandFixedReplyDataLength, getCommandMeta } from './commands'
import { CommandData } from './records'

/** The long form of `BaseInfo` in a batch, told apart from the declared 6 bytes by what remains. */
export const BASE_INFO_LONG_LENGTH = 27

export type BatchNotice = (level: 'info' | 'warn', text: string) => void

export interface BatchSplit {
  /** false when the count byte is missing or announces more bytes than arrived. */
  payloadComplete: boolean
  payloadLength: number
  entries: CommandData[]
}

const lowerHex = (code: number) => code.toString(16).padStart(2, '0')

/** Whether the count byte is there and every payload byte it announces arrived. */
export function batchPayloadComplete(data: readonly number[]): boolean {
  return data.length > 0 && data.length - 1 >= (data[0] as number)
}

export function splitBatchPayload(data: readonly number[], notice: BatchNotice = () => {}): BatchSplit {
  if (data.length === 0) {
    notice('warn', 'Empty batch packet data')
    return { payloadComplete: false, payloadLength: 0, entries: [] }
  }
  const payloadLength = data[0] as number
  const present = data.length - 1
  if (present < payloadLength) {
    notice('warn', `Batch payload incomplete. Expected: ${payloadLength}, Got: ${present}`)
    return { payloadComplete: false, payloadLength, entries: [] }
  }
  const payload = data.slice(1, 1 + payloadLength)
  const entries: CommandData[] = []
  let offset = 0
  while (offset < payload.length) {
    const instr = payload[offset] as number
    offset += 1
    const remaining = payload.length - offset
    if (getCommandMeta(instr) === undefined) {
      notice('warn', `Unknown command code in batch: 0x${lowerHex(instr)}`)
      break
    }
    let length = getCommandFixedReplyDataLength(instr)
    if (instr === Command.BaseInfo && remaining === BASE_INFO_LONG_LENGTH) {
      length = BASE_INFO_LONG_LENGTH
      notice('info', '兼容模式: 检测到 BaseInfo(0x07) 长包 (27 bytes)')
    } else if (instr === Command.ItermScript || instr === Command.ExtendFreq) {
      if (remaining === 0) {
        notice('warn', `Variable payload missing length byte for 0x${lowerHex(instr)}`)
        break
      }
      length = (payload[offset] as number) + 1
    } else if (instr === Command.Test && entries.length === 0) {
      length = remaining
    }
    if (remaining < length) {
      notice('warn', `Insufficient data for command 0x${lowerHex(instr)}. Expected: ${length}, Remaining: ${remaining}`)
      break
    }
    entries.push(new CommandData({ instr, is_set: false, data: payload.slice(offset, offset + length) }))
    offset += length
  }
  return { payloadComplete: true, payloadLength, entries }
}
