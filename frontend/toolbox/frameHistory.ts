// The generators' history: newest first, at most 20 frames, duplicates kept.

export const FRAME_HISTORY_LIMIT = 20

export function withNewFrame(history: readonly string[], frame: string): string[] {
  return [frame, ...history].slice(0, FRAME_HISTORY_LIMIT)
}

/** The catalog key of the warning for a frame that could not be built. */
export function frameFailureTextKey(code: string): string {
  switch (code) {
    case 'empty':
      return 'desktop.serialSendPanel.emptyData'
    case 'txId':
      return 'desktop.modbusTcp.txIdError'
    case 'header':
      return 'fields.modbus_builder.header_error'
    default:
      return 'desktop.serialAssistantPage.invalidHex'
  }
}
