// The device's answers to the two link tests, read only. A LoRaWAN result carries the test
// uplink's signal (RSSI little-endian); a script report says what one slot sent or received.
import { LinkTest, LorawanLinkTest, ScriptLinkTest } from '../../params/linkTestRecords'
import { ensureScriptLinkTestItem } from '../../params/paramShape'
import type { ProtocolParam } from '../../params/protocolParam'
import { revealNextScriptLinkTestItem, scriptLinkTestOverallStatus } from '../../params/scriptLinkTest'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { bytesToHexText } from '../textBytes'
import { readOnly, signedByte } from './handlerSupport'

export const LORAWAN_RESULT = 0
export const SCRIPT_REPORT = 1
const SCRIPT_DIRECTION_SENT = 0

export function ensureLinkTest(param: ProtocolParam): LinkTest {
  param.link_test ??= new LinkTest()
  param.link_test.lorawan ??= new LorawanLinkTest()
  param.link_test.script ??= new ScriptLinkTest()
  param.link_test.script.items ??= []
  return param.link_test
}

/** Where the radio values start: after a 0 marker, or at once in the short form; none when not a result. */
function lorawanResultOffset(data: readonly number[]): number | undefined {
  if (data[0] === LORAWAN_RESULT && data.length >= 5) return 1
  if (data[0] !== SCRIPT_REPORT && data.length >= 4) return 0
  return undefined
}

export const handleTest: InstructionHandler = (context, command) => {
  if (command.is_set) readOnly(command)
  const data = command.data
  const offset = lorawanResultOffset(data)
  if (offset !== undefined) {
    const raw = (data[offset] as number) + (data[offset + 1] as number) * 256
    const rssi = raw > 32767 ? raw - 65536 : raw
    const snr = signedByte(data[offset + 2] as number)
    const sf = data[offset + 3] as number
    context.update_protocol_param((param) => {
      Object.assign(ensureLinkTest(param).lorawan, { status: 'success', rssi, snr, sf, updated_at: Date.now() })
    })
    context.log.info(`[Handler] Lora test result rssi=${rssi}, snr=${snr}, sf=${sf}`)
    return
  }
  if (data[0] !== SCRIPT_REPORT || data.length < 4) return
  const [, slot, port, directionByte] = data as [number, number, number, number]
  const payload = bytesToHexText(data.slice(4))
  const direction = directionByte === SCRIPT_DIRECTION_SENT ? 'send' : 'recv'
  context.update_protocol_param((param) => {
    const script = ensureLinkTest(param).script
    const item = ensureScriptLinkTestItem(script.items, slot)
    item.port = port
    if (direction === 'send') {
      if (!item.send) item.send = payload
      return
    }
    const now = Date.now()
    item.visible = true
    item.updated_at = now
    script.updated_at = now
    item.recv = payload
    item.status = payload !== '' ? 'success' : 'failed'
    item.reason = payload !== '' ? '' : 'no_response'
    revealNextScriptLinkTestItem(script.items, slot, now)
    script.status = scriptLinkTestOverallStatus(script.items)
  })
  context.log.info(`[Handler] Script test result id=${slot}, port=${port}, dir=${direction}, data=${payload}`)
}

registerInstructionHandler(Command.Test, handleTest)
