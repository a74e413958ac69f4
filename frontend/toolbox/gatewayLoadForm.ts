// The gateway-load form's rules: its starting record, its choices, the payload maximum of each
// spreading factor and the correction made before a calculation.

/** The argument of the gateway-load calculation; the keys are those the back end reads. */
export interface GatewayLoadInput {
  typ: number
  sf: number
  bw: number
  period: number
  payload_len: number
  channel: number
  cr: number
  adr: boolean
  crc: boolean
  explicit_header: boolean
  lead_code: number
}

export interface GatewayLoadResult {
  up_max: number
  up_min: number
  up_rec: number
  down: number
  toa: string
  tim: number | null
}

/** The longest uplink period the form offers, in seconds (not a full day). */
export const GATEWAY_PERIOD_MAX = 84600

/** cr, crc, explicit_header and lead_code have no control: they are always sent like this. */
export function startingGatewayForm(): GatewayLoadInput {
  return {
    typ: 0,
    sf: 7,
    bw: 125000,
    period: 60,
    payload_len: 51,
    channel: 8,
    cr: 1,
    adr: false,
    crc: true,
    explicit_header: true,
    lead_code: 8,
  }
}

export function startingGatewayResult(): GatewayLoadResult {
  return { up_max: 0, up_min: 0, up_rec: 0, down: 0, toa: '0', tim: 0 }
}

export const SPREADING_FACTORS = [5, 6, 7, 8, 9, 10, 11, 12] as const
export const BANDWIDTH_CHOICES = [
  { label: '125K', value: 125000 },
  { label: '250K', value: 250000 },
  { label: '500K', value: 500000 },
]
export const CHANNEL_CHOICES = [
  { label: '8', value: 8 },
  { label: '16', value: 16 },
]
export const ADR_CHOICES = [
  { label: 'DISABLE', value: false },
  { label: 'ENABLE', value: true },
]

/** Largest payload in bytes for a spreading factor; anything unknown gets the smallest. */
export function payloadMaxForSf(sf: number): number {
  if (sf >= 5 && sf <= 8) return 222
  if (sf === 9) return 115
  return 51
}

function clampOrLow(value: number, max: number): number {
  if (!Number.isFinite(value) || value < 1) return 1
  return value > max ? max : value
}

/** Brings period and payload length into their ranges in place; fractions stay as they are. */
export function correctGatewayForm(form: GatewayLoadInput): void {
  form.period = clampOrLow(Number(form.period), GATEWAY_PERIOD_MAX)
  form.payload_len = clampOrLow(Number(form.payload_len), payloadMaxForSf(form.sf))
}
