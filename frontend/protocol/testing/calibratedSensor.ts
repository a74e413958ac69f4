// A temperature and humidity sensor whose two channels hold different limits, calibration and
// bias, so a value put on the wrong channel shows. `CALIBRATED_CHANNELS` is what a read of it
// leaves in the tree.
import { DeviceType } from '../../params/deviceTypes'
import { LorawanRegion } from '../../params/regions'
import { Command, DEVICE_MODEL_COMMAND } from '../commands'
import { ConfigDevice } from './configDevice'
import { f32 } from './handlerHarness'

export const CALIBRATED_CHANNELS = { temp: { up: 40, down: -5, b: 0, vtp: 0.5 }, humi: { up: 90, down: 10, b: 0.5, vtp: 2 } }

export function calibratedSensor(): ConfigDevice {
  const T = DeviceType.Sht3x
  const device = new ConfigDevice()
  device
    .value(Command.DevType, [T])
    .value(Command.BaseInfo, [T, 5, 2, 1, LorawanRegion.Eu868, 4])
    .value(Command.UpDown, [T, ...f32(40), ...f32(-5)], 0)
    .value(Command.UpDown, [T, ...f32(90), ...f32(10)], 1)
    .value(Command.Liner, [T, ...f32(1), ...f32(0)], 0)
    .value(Command.Liner, [T, ...f32(1), ...f32(0.5)], 1)
    .value(Command.Bias, [T, ...f32(0.5)], 0)
    .value(Command.Bias, [T, ...f32(2)], 1)
  device.silent.add(DEVICE_MODEL_COMMAND)
  return device
}
