// The Modbus RTU builder of the script payload: a request frame with its CRC that must fit the
// payload whole. Cutting a longer frame would drop its CRC and send the device a broken request,
// so such a frame is refused and the user told the limit.
import { buildModbusRtuFrame, type FrameFailure, type ModbusRtuFields } from '../../toolbox/modbusRtuFrame'

export type ScriptFrameResult =
  | { ok: true; frame: string }
  | { ok: false; code: Exclude<FrameFailure, 'txId'> | 'tooLong'; bytes?: number }

export function buildScriptFrame(fields: ModbusRtuFields, maxBytes: number): ScriptFrameResult {
  const built = buildModbusRtuFrame(fields)
  if (!built.ok) return { ok: false, code: built.code === 'txId' ? 'hex' : built.code }
  const bytes = built.frame.length / 2
  if (maxBytes > 0 && bytes > maxBytes) return { ok: false, code: 'tooLong', bytes }
  return built
}

/** The catalog key of the warning for a failed build. */
export function scriptFrameFailureKey(code: Exclude<ScriptFrameResult, { ok: true }>['code']): string {
  switch (code) {
    case 'empty':
      return 'desktop.serialSendPanel.emptyData'
    case 'header':
      return 'fields.modbus_builder.header_error'
    case 'tooLong':
      return 'fields.modbus_builder.too_long'
    default:
      return 'desktop.serialSendPanel.invalidHex'
  }
}
