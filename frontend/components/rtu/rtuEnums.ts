// The RTU event configuration's vocabulary, with the numbers the device speaks. Analog monitor
// modes are kept as `RtuAnalogChangeFlag` bits; the event values appear only as the flag bits of
// uplink packets.

export enum RtuRelayAction {
  Off = 0,
  On = 1,
  Toggle = 2,
  PulseOn = 3,
  PulseOff = 4,
  PulseToggle = 5,
}

export enum RtuRelayRestoreMode {
  Off = 0,
  On = 1,
  LastState = 2,
}

export enum RtuDiscreteMonitorMode {
  Off = 0,
  Change = 1,
}

export enum RtuDiscreteChangeFlag {
  None = 0,
  LowToHigh = 1,
  HighToLow = 2,
  Both = 3,
}

export enum RtuAnalogChangeFlag {
  None = 0,
  HighAlarm = 1,
  LowAlarm = 2,
  DeltaAlarm = 4,
  RangeAlarm = 3,
  All = 7,
}

export enum RtuEventSourceIndex {
  Ai1 = 0,
  Ai2 = 1,
  Av1 = 2,
  Av2 = 3,
  Di1 = 4,
  Di2 = 5,
  Di3 = 6,
  Di4 = 7,
  Relay1 = 8,
  Relay2 = 9,
  Relay3 = 10,
  Relay4 = 11,
}

/** Whether a trigger source is an analog channel, whose change flags are alarm bits. */
export function isAnalogEventSource(sourceIndex: number): boolean {
  return sourceIndex <= RtuEventSourceIndex.Av2
}
