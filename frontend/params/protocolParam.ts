// The root of the parameter tree: everything the tool knows about one connected device. The
// protocol engine owns the live tree; pages and stores work on deep copies.
import { BaseInfo } from './infoRecords'
import { Bluetooth, DtuHeartbeat, EventConfig, UartConfig, type Script, type ScriptEventTrigger } from './interfaceRecords'
import { LinkTest } from './linkTestRecords'
import { Extend, Lorawan, TimeoutConfig } from './lorawanRecords'
import { fillDeclaredMembers, type PartialRecord } from './partialRecord'
import type { RtuAnalogConfig, RtuInputConfig, RtuRelayConfig } from './rtuRecords'
import { Sensor } from './sensorRecords'

export class ProtocolParam {
  info: BaseInfo = new BaseInfo()
  lorawan: Lorawan = new Lorawan()
  uart: UartConfig = new UartConfig()
  script: Script[] = []
  script_events: ScriptEventTrigger[] = []
  sensor: Sensor = new Sensor()
  bluetooth: Bluetooth = new Bluetooth()
  dtu_heartbeat: DtuHeartbeat = new DtuHeartbeat()
  timeout: TimeoutConfig = new TimeoutConfig()
  extend: Extend = new Extend()
  event: EventConfig = new EventConfig()
  relays: RtuRelayConfig[] = []
  analogs: RtuAnalogConfig[] = []
  inputs: RtuInputConfig[] = []
  /** RTU heartbeat interval in seconds. */
  heartbeat_interval = 0
  link_test: LinkTest = new LinkTest()
  /** Bytes of the last live packet. */
  any_buffer: number[] = []

  // Present only once the device has told them; never declared.
  /** From instruction 0x09. */
  declare device_model?: string
  /** ms since the epoch of the last live packet. */
  declare heartbeat_ts?: number
  /** Last sound-and-light status; stays on the live tree only. */
  declare sound_light_alarm?: unknown

  constructor(partial?: PartialRecord<ProtocolParam> | null) {
    fillDeclaredMembers(this, partial)
  }
}
