import { describe, expect, it } from 'vitest'
import { appRouter } from './router'

describe('router', () => {
  it.each([
    { from: '/', to: '/home' },
    { from: '/index.html', to: '/home' },
    { from: '/desktop/home', to: '/home' },
    { from: '/?token=abc', to: '/home?token=abc' },
    { from: '/no/such/page?x=1#top', to: '/home?x=1#top' },
  ])('leads $from to $to', async ({ from, to }) => {
    await appRouter.push(from)
    expect(appRouter.currentRoute.value.fullPath).toBe(to)
  })
})
