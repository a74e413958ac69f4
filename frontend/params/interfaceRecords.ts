// Serial interfaces and scripts of DTUs and RTUs, Bluetooth advertising, the last DTU heartbeat
// and the emergency alarm's settings. List entries in the tree are plain records made by the
// shape rules; the classes here give the declared members and defaults.
import { fillDeclaredMembers, type PartialRecord } from './partialRecord'

/** Line settings of one serial port, as codes (baud code 11 is 115200). */
export class UartCfg {
  baud = 0
  data = 0
  stop = 0
  parity = 0
  constructor(partial?: PartialRecord<UartCfg> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class UartConfig {
  /** ms to wait after the external device is powered, before reading. */
  wait_delay = 0
  /** ms reserved for the external device to start. */
  power_wait_time = 0
  /** One entry per serial port, indexed by the port number. */
  cfg: UartCfg[] = []
  constructor(partial?: PartialRecord<UartConfig> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** One script slot; slot 0 is the heartbeat packet. */
export class Script {
  script = ''
  is_open = false
  hex = ''
  /** Seconds, 1 to 86400. */
  period = 0
  /** `ScriptPort` code. */
  port = 0
  constructor(partial?: PartialRecord<Script> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** The event trigger of one RTU script slot. */
export class ScriptEventTrigger {
  enable = false
  /** `RtuEventSourceIndex`. */
  source_index = 0
  change_flags = 0
  constructor(partial?: PartialRecord<ScriptEventTrigger> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class Bluetooth {
  /** At most 16 UTF-8 bytes. */
  name = ''
  /** Advertising interval in ms. */
  broadcast_cycle = 0
  /** dBm, signed 8 bits. */
  power = 0
  constructor(partial?: PartialRecord<Bluetooth> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class DtuHeartbeat {
  period = 0
  temperature = 0
  battery_mv = 0
  /** Bit n set: script slot n enabled. */
  script_switch = 0
  script_exec_state = 0
  constructor(partial?: PartialRecord<DtuHeartbeat> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class EventConfig {
  /** How an alarm ends: 0 button, 1 server reply, 2 timeout, 3 clearing downlink. */
  mode = 0
  pkg_period = 0
  cycle_period = 0
  sostimeout = 0
  constructor(partial?: PartialRecord<EventConfig> | null) {
    fillDeclaredMembers(this, partial)
  }
}
