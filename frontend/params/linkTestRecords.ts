// Results of the LoRaWAN and the script link tests.
import { fillDeclaredMembers, type PartialRecord } from './partialRecord'

export type LorawanLinkTestStatus = '' | 'idle' | 'testing' | 'success' | 'failed' | 'canceled'
export type ScriptLinkTestStatus = LorawanLinkTestStatus | 'partial'
export type ScriptLinkTestItemStatus = 'idle' | 'testing' | 'success' | 'failed'
export type ScriptLinkTestReason = '' | 'no_response' | 'not_executed' | 'busy'

export class LorawanLinkTest {
  status: LorawanLinkTestStatus = ''
  rssi = 0
  snr = 0
  sf = 0
  /** ms since the epoch. */
  updated_at = 0
  constructor(partial?: PartialRecord<LorawanLinkTest> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class ScriptLinkTestItem {
  recv = ''
  send = ''
  port = 0
  status: ScriptLinkTestItemStatus | '' = ''
  visible = false
  updated_at = 0
  declare reason?: ScriptLinkTestReason
  constructor(partial?: PartialRecord<ScriptLinkTestItem> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class ScriptLinkTest {
  status: ScriptLinkTestStatus = ''
  items: ScriptLinkTestItem[] = []
  updated_at = 0
  constructor(partial?: PartialRecord<ScriptLinkTest> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class LinkTest {
  lorawan: LorawanLinkTest = new LorawanLinkTest()
  script: ScriptLinkTest = new ScriptLinkTest()
  constructor(partial?: PartialRecord<LinkTest> | null) {
    fillDeclaredMembers(this, partial)
  }
}
