// A protocol logger that keeps its lines, for tests to look for texts.
import type { ProtocolLogger } from '../protocolLogger'

export interface LoggedLine {
  level: keyof ProtocolLogger
  text: string
  hex?: string
}

export interface RecordingLogger extends ProtocolLogger {
  lines: LoggedLine[]
  texts(level?: keyof ProtocolLogger): string[]
  has(fragment: string, level?: keyof ProtocolLogger): boolean
}

export function recordingLogger(): RecordingLogger {
  const lines: LoggedLine[] = []
  const texts = (level?: keyof ProtocolLogger) => lines.filter((line) => !level || line.level === level).map((line) => line.text)
  return {
    lines,
    texts,
    has: (fragment, level) => texts(level).some((text) => text.includes(fragment)),
    info: (text) => lines.push({ level: 'info', text }),
    warn: (text) => lines.push({ level: 'warn', text }),
    error: (text) => lines.push({ level: 'error', text }),
    rx: (text, hex) => lines.push({ level: 'rx', text, hex }),
    tx: (text, hex) => lines.push({ level: 'tx', text, hex }),
  }
}
