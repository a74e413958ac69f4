// Sensor periods and channels. Beside the `data` list the record holds one keyed record per
// channel (`sensor.temp`, `sensor.pm25`, ...) that the forms edit; those are not declared.
import { fillDeclaredMembers, type PartialRecord } from './partialRecord'

export class SensorData {
  up = 0
  down = 0
  vtp = 0
  k = 0
  b = 0
  value = 0
  constructor(partial?: PartialRecord<SensorData> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export type SensorChannelMember = keyof SensorData

export class Sensor {
  /** Keyed channel records and the few live members (`trigger`, the alarm channels). */
  [channelKey: string]: unknown
  /** Seconds. */
  send_period = 0
  /** Seconds, not above `send_period`. */
  collect_period = 0
  data: SensorData[] = []
  constructor(partial?: PartialRecord<Sensor> | null) {
    fillDeclaredMembers(this, partial)
  }
}
