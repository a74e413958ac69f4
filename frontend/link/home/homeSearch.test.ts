import { describe, expect, it, vi } from 'vitest'
import { ManualClock } from '../../shell/testing/manualClock'
import { HomeSearch, type HomeSearchStore } from './homeSearch'

function fakeStore(ports = ['P1', 'P2']): HomeSearchStore {
  return {
    ports,
    serialCfg: { port: 'P2' },
    connected: false,
    connecting: false,
    autoDetecting: false,
    autoDetectCandidates: [],
    loadPorts: vi.fn(async () => {}),
    startAutoDetect: vi.fn(async () => {}),
    clearAutoDetectCandidates: vi.fn(),
    startPortWatcher: vi.fn(),
    stopPortWatcher: vi.fn(),
  }
}

const searchedPorts = (store: HomeSearchStore) => vi.mocked(store.startAutoDetect).mock.calls.map((call) => call[0].ports)

describe('home search', () => {
  it('searches all ports, current first, 350 ms after the page is shown', async () => {
    const timers = new ManualClock()
    const store = fakeStore()
    const search = new HomeSearch(store, timers)
    await search.activate(false)
    await timers.advanceSettling(349)
    expect(store.startAutoDetect).not.toHaveBeenCalled()
    await timers.advanceSettling(1)
    expect(searchedPorts(store)).toEqual([['P2', 'P1']])
  })

  it('after a restart waits 1000 ms and retries an empty search once over all ports', async () => {
    const timers = new ManualClock()
    const store = fakeStore()
    const search = new HomeSearch(store, timers)
    await search.activate(true)
    expect(store.clearAutoDetectCandidates).toHaveBeenCalled()
    await timers.advanceSettling(1000)
    await timers.advanceSettling(1500)
    await timers.advanceSettling(5000)
    expect(searchedPorts(store)).toEqual([['P2', 'P1'], ['P2', 'P1']])
  })

  it('a new port is searched alone after 800 ms; a removed one starts nothing', async () => {
    const timers = new ManualClock()
    const store = fakeStore()
    const search = new HomeSearch(store, timers)
    await search.activate(false)
    await timers.advanceSettling(350)
    search.portsChanged(['P1'])
    await timers.advanceSettling(2000)
    search.portsChanged(['P1', 'P3'])
    await timers.advanceSettling(800)
    expect(searchedPorts(store)).toEqual([['P2', 'P1'], ['P3']])
  })

  it('a hidden page starts no search, not even for a port that appears meanwhile', async () => {
    const timers = new ManualClock()
    const store = fakeStore()
    const search = new HomeSearch(store, timers)
    await search.activate(false)
    search.deactivate()
    search.portsChanged(['P1', 'P2', 'P3'])
    await timers.advanceSettling(5000)
    expect(store.startAutoDetect).not.toHaveBeenCalled()
    expect(store.stopPortWatcher).toHaveBeenCalled()
  })

  it('a page hidden while its ports reload starts neither a search nor the port watcher', async () => {
    const timers = new ManualClock()
    const store = fakeStore()
    let release = () => {}
    store.loadPorts = vi.fn(() => new Promise<void>((resolve) => (release = resolve)))
    const search = new HomeSearch(store, timers)
    const shown = search.activate(false)
    search.deactivate()
    release()
    await shown
    await timers.advanceSettling(5000)
    expect(store.startPortWatcher).not.toHaveBeenCalled()
    expect(store.startAutoDetect).not.toHaveBeenCalled()
  })

  it('does not search while connected', async () => {
    const timers = new ManualClock()
    const store = fakeStore()
    store.connected = true
    const search = new HomeSearch(store, timers)
    await search.activate(false)
    await timers.advanceSettling(1000)
    expect(store.startAutoDetect).not.toHaveBeenCalled()
  })
})
