// How the engine's logs name instructions: "设备类型(0x03)", "ChannelScan(0x85)".
import { CHANNEL_SCAN_COMMAND, getCommandMeta, LORAWAN_TX_NOTIFY_COMMAND } from './commands'

function hexCode(code: number): string {
  return (code & 0xff).toString(16).toUpperCase().padStart(2, '0')
}

export function formatCommandLabel(code: number): string {
  if (code === CHANNEL_SCAN_COMMAND) return `ChannelScan(0x${hexCode(code)})`
  if (code === LORAWAN_TX_NOTIFY_COMMAND) return `LorawanTxNotify(0x${hexCode(code)})`
  return `${getCommandMeta(code)?.name ?? 'Unknown'}(0x${hexCode(code)})`
}

/** The label of a received instruction in the rx log: the metadata name alone where there is one. */
export function receivedCommandLabel(code: number): string {
  if (code === CHANNEL_SCAN_COMMAND || code === LORAWAN_TX_NOTIFY_COMMAND) return formatCommandLabel(code)
  return getCommandMeta(code)?.name ?? `Unknown(0x${hexCode(code)})`
}

/** Expected instructions in first-seen order, a repeated one once with its count: "上下行(0x51) x2". */
export function formatExpectedCommands(codes: readonly number[]): string {
  const counts = new Map<number, number>()
  for (const code of codes) counts.set(code, (counts.get(code) ?? 0) + 1)
  return Array.from(counts, ([code, count]) => (count > 1 ? `${formatCommandLabel(code)} x${count}` : formatCommandLabel(code))).join(', ')
}
