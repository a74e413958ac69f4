// Identity of the device: type, region, battery, debug switches and version texts.
import { fillDeclaredMembers, type PartialRecord } from './partialRecord'

export class DebugParam {
  /** Bit 0 of the `Debug` byte. */
  state0 = false
  /** Bit 1 of the `Debug` byte. */
  state1 = false
  constructor(partial?: PartialRecord<DebugParam> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** Version texts, all read only; `hardware` is filled by no instruction. */
export class Version {
  software = ''
  lorawan = ''
  hardware = ''
  protocol = ''
  constructor(partial?: PartialRecord<Version> | null) {
    fillDeclaredMembers(this, partial)
  }
}

export class BaseInfo {
  /** `DeviceType` code. */
  dev_type = 0
  /** `LorawanRegion` code. */
  region = 0
  /** Quarters of a full battery, 0 to 4. */
  battery_level = 0
  debug: DebugParam = new DebugParam()
  version: Version = new Version()
  constructor(partial?: PartialRecord<BaseInfo> | null) {
    fillDeclaredMembers(this, partial)
  }
}
