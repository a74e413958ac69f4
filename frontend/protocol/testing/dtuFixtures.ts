// A DTU as engine tests meet it again and again: the save of its first port's baud rate, which
// goes out as one frame, and the frames it sends unasked, whether or not it hears requests.
import { DeviceType } from '../../params/deviceTypes'
import { Command, LORAWAN_TX_NOTIFY_COMMAND } from '../commands'
import type { ProtocolManager } from '../protocolManager'
import { deviceTree } from './deviceTree'
import { deviceFrame } from './scriptedDevice'

/** Saves `baud` as the first port's baud rate code. */
export function baudSave(engine: ProtocolManager, baud: number): Promise<boolean> {
  const edited = deviceTree(DeviceType.Dtu)
  edited.uart.cfg[0]!.baud = baud
  return engine.save_data([{ instr: Command.Baud, index: 0, labels: ['fields.uart.baud'] }], edited)
}

/** The DTU's own heartbeat report. */
export const HEART_REPORT = deviceFrame(Command.ItermHeart, [0, 1, 0x2c, 0, 0x84, 0x0e, 0x10, 0, 1, 0x24, 0x92, 0, 0, 0, 0])

/** Frames a DTU sends on its own: a notice of a LoRaWAN uplink and its heartbeat report. */
export const FRAMES_OF_ITS_OWN = [deviceFrame(LORAWAN_TX_NOTIFY_COMMAND, [2, 11, 0, 0, 0, 0xea, 0x60]), HEART_REPORT]
