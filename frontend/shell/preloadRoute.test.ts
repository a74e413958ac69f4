import { describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { preloadRoute } from './preloadRoute'

describe('preloadRoute', () => {
  it('starts the loader of the page at the path, once per call, and ignores a failing one', async () => {
    const loaded = { template: '<div />' }
    const load = vi.fn(() => Promise.resolve(loaded))
    const broken = vi.fn(() => Promise.reject(new Error('offline')))
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/a', component: load },
        { path: '/b', component: broken },
        { path: '/c', component: loaded },
      ],
    })
    preloadRoute(router, '/a')
    preloadRoute(router, '/b')
    preloadRoute(router, '/c')
    preloadRoute(router, '/nowhere')
    expect(load).toHaveBeenCalledTimes(1)
    expect(broken).toHaveBeenCalledTimes(1)
    await Promise.resolve()
  })
})
