// The fault line's own promise to the run: whatever it plays, the device answers in the order it
// heard the requests. A paced answer shortened once no try waits for it any more is where the
// line frees its time early, so that is where the order is at stake.
import { describe, expect, it } from 'vitest'
import { Command } from '../commands'
import { FaultLine } from './faultLine'
import { deviceFrame } from './scriptedDevice'
import { SeededRandom } from './seededRandom'
import { DEVICE_KINDS, StateDevice } from './stateDevice'
import { SteppingClock } from './steppingClock'

/** A read of the instruction at index 0, as the engine asks for it. */
const read = (instruction: number) => Uint8Array.from(deviceFrame(Command.WakeOrGetConfig, [instruction, 0]))

/**
 * A line to a four-channel sensor whose first request is answered frame by frame: the sensor
 * data read, one frame per channel. Each handover starts with a frame, so its third byte tells
 * which answer it belongs to.
 */
function pacedLine() {
  const clock = new SteppingClock()
  const random = new SeededRandom(1)
  const line = new FaultLine(clock, new StateDevice(DEVICE_KINDS.find(({ channels }) => channels === 4)!, random), random)
  const handedOver: { instruction: number; at: number }[] = []
  line.on_data_received((chunk) => handedOver.push({ instruction: chunk[2]!, at: clock.now() }))
  line.beginOperation(new Map([[0, 'pacedFrames']]))
  return { clock, line, handedOver }
}

const SENSOR_DATA_FRAMES = [Command.SensorData, Command.SensorData, Command.SensorData, Command.SensorData]

describe('the fault line', () => {
  it('answers in the order it heard, though a paced answer shortens after later requests queued behind it', async () => {
    const { clock, line, handedOver } = pacedLine()
    await line.send(read(Command.SensorData))
    // Heard before the paced answer starts: it queues behind the long pauses reserved for it.
    await line.send(read(Command.CollectionLatency))
    // The paced answer starts, shortened since a request went out after it, and has left long before its reserved end.
    await clock.advance(1000)
    await line.send(read(Command.PowerWaitTime))
    await clock.advance(10_000)

    expect(handedOver.map(({ instruction }) => instruction)).toEqual([...SENSOR_DATA_FRAMES, Command.CollectionLatency, Command.PowerWaitTime])
  })

  it('gives back the time of a shortened answer when nothing was queued behind it', async () => {
    const { clock, line, handedOver } = pacedLine()
    line.engineWaits = () => false
    await line.send(read(Command.SensorData))
    await clock.advance(1000)
    const asked = clock.now()
    await line.send(read(Command.CollectionLatency))
    await clock.advance(100)

    expect(handedOver.map(({ instruction }) => instruction)).toEqual([...SENSOR_DATA_FRAMES, Command.CollectionLatency])
    expect(handedOver.at(-1)!.at - asked).toBeLessThan(100)
  })
})
