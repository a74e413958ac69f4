// Line settings a technician can pick for a serial port, shared by the assistant's settings and
// the home dashboard's manual connect form.

export const SERIAL_BAUD_OPTIONS = [
  1200, 2400, 4800, 9600, 14400, 19200, 38400, 43000, 57600, 76800, 115200, 230400, 460800, 921600,
] as const
export const SERIAL_DATA_BITS_OPTIONS = [5, 6, 7, 8] as const
export const SERIAL_STOP_BITS_OPTIONS = [1, 2] as const

export function serialParityOptions(translate: (key: string) => string): { value: number; label: string }[] {
  const labelled = (key: string, fallback: string) => {
    const text = translate(key)
    return text && text !== key ? text : fallback
  }
  return [
    { value: 0, label: labelled('desktop.serialAssistantPage.parityNone', 'NONE') },
    { value: 1, label: labelled('desktop.serialAssistantPage.parityOdd', 'ODD') },
    { value: 2, label: labelled('desktop.serialAssistantPage.parityEven', 'EVEN') },
  ]
}
