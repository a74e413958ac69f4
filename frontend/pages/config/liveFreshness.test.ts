import { describe, expect, it } from 'vitest'
import { freshnessText } from './liveFreshness'

const translate = (key: string) => key
const NOW = 1_000_000

describe('freshnessText', () => {
  it.each([
    ['disabled', { nextHeartbeatStatus: 'disabled', nextHeartbeatAt: NOW + 5000, lastHeartbeatTs: NOW }, 'desktop.rtu.live_packet_heartbeat_disabled'],
    ['countdown rounded up', { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: NOW + 2200, lastHeartbeatTs: 0 }, '3s'],
    ['unknown whatever the last packet', { nextHeartbeatStatus: 'unknown', nextHeartbeatAt: 0, lastHeartbeatTs: NOW - 5000 }, '--'],
    ['never a heartbeat', { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: 0, lastHeartbeatTs: 0 }, '--'],
    ['seconds', { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: NOW - 1, lastHeartbeatTs: NOW - 42_900 }, '42s'],
    ['minutes', { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: NOW - 1, lastHeartbeatTs: NOW - 75_000 }, '1m'],
    ['hours', { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: 0, lastHeartbeatTs: NOW - 7_300_000 }, '2h'],
    ['a packet from the future is 0 s old', { nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: 0, lastHeartbeatTs: NOW + 4000 }, '0s'],
  ])('%s', (_name, input, text) => {
    expect(freshnessText({ now: NOW, translate, ...input })).toBe(text)
  })
})
