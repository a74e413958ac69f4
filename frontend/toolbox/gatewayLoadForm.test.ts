import { describe, expect, it } from 'vitest'
import { correctGatewayForm, payloadMaxForSf, startingGatewayForm } from './gatewayLoadForm'

describe('gateway-load form', () => {
  it.each([
    [5, 222], [6, 222], [7, 222], [8, 222], [9, 115], [10, 51], [11, 51], [12, 51], [4, 51], [Number.NaN, 51],
  ])('allows SF%s a payload of at most %s bytes', (sf, max) => {
    expect(payloadMaxForSf(sf)).toBe(max)
  })

  it.each([
    { period: 0, payload_len: 51, sf: 7, expected: { period: 1, payload_len: 51 } },
    { period: 90000, payload_len: 51, sf: 7, expected: { period: 84600, payload_len: 51 } },
    { period: Number.NaN, payload_len: -3, sf: 7, expected: { period: 1, payload_len: 1 } },
    { period: 60, payload_len: 222, sf: 10, expected: { period: 60, payload_len: 51 } },
    { period: 2.5, payload_len: 10.25, sf: 7, expected: { period: 2.5, payload_len: 10.25 } },
  ])('corrects period $period and payload $payload_len at SF$sf', ({ period, payload_len, sf, expected }) => {
    const form = { ...startingGatewayForm(), period, payload_len, sf }
    correctGatewayForm(form)
    expect({ period: form.period, payload_len: form.payload_len }).toEqual(expected)
  })

  it('starts with the values the calculation is specified for and keeps the fixed radio settings', () => {
    expect(startingGatewayForm()).toEqual({
      typ: 0, sf: 7, bw: 125000, period: 60, payload_len: 51, channel: 8,
      cr: 1, adr: false, crc: true, explicit_header: true, lead_code: 8,
    })
  })
})
