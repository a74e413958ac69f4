// The records the link layer exchanges with the back end's transport core, with the members,
// order and defaults the back end declares. Constructors copy each member a partial record
// defines (null included) over its default; undefined keeps the default.

import { fillDeclaredMembers, type PartialRecord } from '../params/partialRecord'

/** Where a link goes; travels as its number. The front end uses Serial and Bluetooth only. */
export enum DataSource {
  Serial = 0,
  Bluetooth = 1,
  WiFi = 2,
  Http = 3,
}

/** One ANSI-styled run of a received record: its text, its bytes as hex, SGR colours and flags. */
export class TextSegment {
  text = ''
  hex = ''
  fg = 0
  bg = 0
  bold = false
  dim = false
  underline = false
  constructor(partial?: PartialRecord<TextSegment> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class SerialConfig {
  port = ''
  baud = 0
  data_bits = 0
  stop_bits = 0
  parity_bits = 0
  constructor(partial?: PartialRecord<SerialConfig> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class BluetoothConnectConfig {
  device_id = ''
  device_name: string | null = null
  service_uuid: string | null = null
  rx_characteristic_uuid: string | null = null
  tx_characteristic_uuid: string | null = null
  constructor(partial?: PartialRecord<BluetoothConnectConfig> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class TransportConfig {
  source: DataSource = DataSource.Serial
  serial: SerialConfig | null = null
  bluetooth: BluetoothConnectConfig | null = null
  constructor(partial?: PartialRecord<TransportConfig> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** A `transport_data` payload: one received or sent record. */
export class TransportData {
  source: DataSource = DataSource.Serial
  datatime = ''
  segments: TextSegment[] = []
  hex = ''
  id = 0
  time_diff = ''
  direction = ''
  constructor(partial?: PartialRecord<TransportData> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** A `transport_status` payload. */
export class ConnectionStatus {
  connected = false
  source: DataSource = DataSource.Serial
  constructor(partial?: PartialRecord<ConnectionStatus> | null) {
    fillDeclaredMembers(this, partial)
  }
}
