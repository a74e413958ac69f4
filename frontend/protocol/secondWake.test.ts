// The Bluetooth page wakes the device again when its first wake went unanswered: a device asleep
// through every try of the first wake, and through the first request of the second, is awake for
// the rest of the second wake, which must then find it, and the session goes on.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { ConfigDevice } from './testing/configDevice'
import { engineOver, readEntry, settle } from './testing/engineFixture'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

it('a second wake finds a device that slept through the first and through its own first request, and the device type is read after it', async () => {
  const config = new ConfigDevice().value(Command.DevType, [DeviceType.Sht3x])
  const { engine, device } = engineOver(config.script)
  device.transportKind = 'bluetooth'
  device.sleepsThroughRequests = Number.POSITIVE_INFINITY
  expect(await settle(engine.wake_up())).toBe(false)

  device.sleepsThroughRequests = device.sent.length + 1
  expect(await settle(engine.wake_up())).toBe(true)

  engine.push_command(readEntry(Command.DevType, '读取设备类型'))
  expect(await settle(engine.process_queue())).toBe(true)
  expect(engine.protocol_param.info.dev_type).toBe(DeviceType.Sht3x)
})

it('a wake to a device seen answering late is tried at its own pace, so a try the sleeping device missed costs no more than that', async () => {
  const config = new ConfigDevice().value(Command.DevType, [DeviceType.Sht3x])
  const { engine, device } = engineOver(config.script)
  device.replyDelayMs = 2000
  // One try, answered 1.7 s past its limit: the engine now knows the device is late.
  engine.push_command(readEntry(Command.DevType, '读取设备类型', { max_retries: 0 }))
  expect(await settle(engine.process_queue())).toBe(false)
  await vi.advanceTimersByTimeAsync(2000)

  device.sleepsThroughRequests = device.sent.length + 1
  const started = Date.now()
  expect(await settle(engine.wake_up())).toBe(true)
  // The second try goes out half a second after the first, and is acknowledged 2 s later.
  expect(Date.now() - started).toBeLessThan(3500)
})
