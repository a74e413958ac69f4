// LoRaWAN settings, the extension switches and the activation back-off. Keys, EUIs and
// addresses are hex texts: lower case without separators as read from the device.
import { fillDeclaredMembers, type PartialRecord } from './partialRecord'

/** Usable uplink channel range, 0 to 96 each. */
export class Channel {
  start = 0
  end = 0
  constructor(partial?: PartialRecord<Channel> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class Rx2 {
  /** Index into the region's RX2 frequency row. */
  channel = 0
  sf = 0
  constructor(partial?: PartialRecord<Rx2> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** Receive window timing in ms, each 24 bits on the wire. */
export class Window {
  rx1_delay = 0
  rx1_wait = 0
  rx2_delay = 0
  rx2_wait = 0
  constructor(partial?: PartialRecord<Window> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** Uplink delay after a valid multicast downlink, 0 to 60000 ms (protocol 6 and later). */
export class MulticastTxSchedule {
  delay_ms = 0
  constructor(partial?: PartialRecord<MulticastTxSchedule> | null) {
    fillDeclaredMembers(this, partial)
  }
}

// The declared class name is spelled without the "c"; the member that holds it is `multicast`.
export class Multiast {
  enable = false
  id = 0
  addr = ''
  appskey = ''
  nwskey = ''
  /** Index into the region's RX2 frequency row. */
  channel = 0
  sf = 0
  tx_schedule: MulticastTxSchedule = new MulticastTxSchedule()
  constructor(partial?: PartialRecord<Multiast> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class Lorawan {
  dev_addr = ''
  dev_eui = ''
  app_eui = ''
  app_key = ''
  app_s_key = ''
  nw_s_key = ''
  channel: Channel = new Channel()
  /** dBm, even values 0 to 22. */
  tx_power = 0
  join_number = 0
  nb_trials = 0
  /** kHz; carried by no instruction. */
  bw = 0
  /** 7 to 12, or 140 for SF12 at DR8. */
  sf = 0
  /** true OTAA, false ABP. */
  activate = false
  /** 0 Class A, 1 Class C. */
  class_mode = 0
  ack = false
  adr = false
  /** Carried by no instruction. */
  freq_mode = false
  rx2: Rx2 = new Rx2()
  window: Window = new Window()
  multicast: Multiast = new Multiast()
  /** Only on the pages' edited copy: 0 unicast, 1 multicast; never sent. */
  declare cast_mode?: number
  constructor(partial?: PartialRecord<Lorawan> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class Extend {
  /** Only for types that are neither DTU nor RTU. */
  sleep = false
  fast = false
  hot_load = false
  simple_fcnt = false
  rx_continuous = false
  channel_activity = false
  fcntup_hold = false
  /** Carried by no instruction. */
  freq_group = 0
  /** Uplink frequencies in Hz: the region's defaults, then the device's extra ones. Never written. */
  extend_freq: number[] = []
  constructor(partial?: PartialRecord<Extend> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class TimeoutConfig {
  /** Seconds. */
  activate_backoff_min = 0
  /** Seconds. */
  activate_backoff_max = 0
  /** Carried by no instruction; stays 0. */
  ref_2 = 0
  /** Bytes 4 to 31 of the record as last read, written back unchanged. */
  ref_3: number[] = []
  constructor(partial?: PartialRecord<TimeoutConfig> | null) {
    fillDeclaredMembers(this, partial)
  }
}
