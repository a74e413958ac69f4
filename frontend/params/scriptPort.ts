// The port a script slot runs on. Slot 0, the heartbeat packet, always goes out over LoRaWAN.

export enum ScriptPort {
  RS485 = 0,
  RS232 = 1,
  LORA = 2,
}

export const ScriptPortMeta: Readonly<Record<keyof typeof ScriptPort, { label: string; code: number }>> = {
  RS485: { label: 'RS485', code: ScriptPort.RS485 },
  RS232: { label: 'RS232', code: ScriptPort.RS232 },
  LORA: { label: 'LORA', code: ScriptPort.LORA },
}
