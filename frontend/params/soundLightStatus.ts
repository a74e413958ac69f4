// The sound-and-light alarm's status packet (15 bytes): type, alarm, a source and an actual
// state per output, battery. A packet that breaks any range is no status at all.
import { DeviceType } from './deviceTypes'
import type { Sensor } from './sensorRecords'

/** The outputs in the order of their index in the output control instruction. */
export const SOUND_LIGHT_CHANNELS = ['white', 'blue', 'red', 'yellow', 'green', 'buzzer'] as const

export interface SoundLightChannelState {
  /** 0 none, 1 external trigger, 2 platform. */
  source: number
  /** 0 off, 1 on. */
  actual: number
}

export interface SoundLightStatus {
  alarm: number
  battery: number
  channels: Record<(typeof SOUND_LIGHT_CHANNELS)[number], SoundLightChannelState>
}

const STATUS_LENGTH = 15

export function parseSoundLightStatus(bytes: readonly number[]): { payload: number[]; status: SoundLightStatus } | undefined {
  const payload = bytes[0] === STATUS_LENGTH && bytes.length >= STATUS_LENGTH + 1 ? bytes.slice(1, 1 + STATUS_LENGTH) : [...bytes]
  if (payload.length !== STATUS_LENGTH || payload[0] !== DeviceType.SoundLightAlarm) return undefined
  const alarm = payload[1] as number
  const battery = payload[14] as number
  if (alarm > 1 || !Number.isInteger(battery) || battery < 0 || battery > 255) return undefined
  const channels = {} as SoundLightStatus['channels']
  for (const [n, name] of SOUND_LIGHT_CHANNELS.entries()) {
    const source = payload[2 + 2 * n] as number
    const actual = payload[3 + 2 * n] as number
    if (source > 2 || actual > 1) return undefined
    channels[name] = { source, actual }
  }
  return { payload, status: { alarm, battery, channels } }
}

export function applySoundLightStatus(sensor: Sensor, status: SoundLightStatus): void {
  sensor.data = SOUND_LIGHT_CHANNELS.map((name) => {
    const { source, actual } = status.channels[name]
    return { source, value: actual } as unknown as Sensor['data'][number]
  })
  for (const name of SOUND_LIGHT_CHANNELS) {
    const { source, actual } = status.channels[name]
    sensor[name] = { source, actual, value: actual }
  }
}
