// Where the engine's log lines go: the stores hand in a logger that feeds the page's log and the
// log file; without one the lines go to the console.

export interface ProtocolLogger {
  info(text: string): void
  warn(text: string): void
  error(text: string): void
  rx(text: string, hex: string, label: string): void
  tx(text: string, hex: string, label: string): void
}

export const consoleProtocolLogger: ProtocolLogger = {
  info: (text) => console.info(`[Protocol] ${text}`),
  warn: (text) => console.warn(`[Protocol] ${text}`),
  error: (text) => console.error(`[Protocol] ${text}`),
  rx: (text, hex) => console.debug(`[RX] ${text}`, hex),
  tx: (text, hex) => console.debug(`[TX] ${text}`, hex),
}
