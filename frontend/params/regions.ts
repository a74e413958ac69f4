// LoRaWAN frequency plans as the device codes them in one byte. The AS923 family shares the low
// four bits 0 and tells its variants apart by the high four bits.

export enum LorawanRegion {
  As923 = 0,
  Au915 = 1,
  Cn470 = 2,
  Cn779 = 3,
  Eu433 = 4,
  Eu868 = 5,
  Kr920 = 6,
  In865 = 7,
  Us915 = 8,
  Ru864 = 9,
  As923V1 = 16,
  Cn470A = 18,
  As923V2 = 32,
  Cn470B = 34,
  As923V3 = 48,
}

export interface LorawanRegionMetaRow {
  label: string
  code: number
}

// The AS923 variants are numbered one higher in their labels than in their member names.
export const LorawanRegionMeta: Readonly<Record<keyof typeof LorawanRegion, LorawanRegionMetaRow>> = {
  As923: { label: 'AS923-1', code: LorawanRegion.As923 },
  Au915: { label: 'AU915', code: LorawanRegion.Au915 },
  Cn470: { label: 'CN470', code: LorawanRegion.Cn470 },
  Cn779: { label: 'CN779', code: LorawanRegion.Cn779 },
  Eu433: { label: 'EU433', code: LorawanRegion.Eu433 },
  Eu868: { label: 'EU868', code: LorawanRegion.Eu868 },
  Kr920: { label: 'KR920', code: LorawanRegion.Kr920 },
  In865: { label: 'IN865', code: LorawanRegion.In865 },
  Us915: { label: 'US915', code: LorawanRegion.Us915 },
  Ru864: { label: 'RU864', code: LorawanRegion.Ru864 },
  As923V1: { label: 'AS923-2', code: LorawanRegion.As923V1 },
  Cn470A: { label: 'CN470A', code: LorawanRegion.Cn470A },
  As923V2: { label: 'AS923-3', code: LorawanRegion.As923V2 },
  Cn470B: { label: 'CN470B', code: LorawanRegion.Cn470B },
  As923V3: { label: 'AS923-4', code: LorawanRegion.As923V3 },
}

/** The default uplink channels (Hz) that the regional parameters define for each plan. */
export function regionDefaultFrequencies(region: number): number[] {
  const plan = region & 0x0f
  if (plan === 0) {
    switch (region >> 4) {
      case 1:
        return [921400000, 921600000]
      case 2:
        return [916600000, 916800000]
      case 3:
        return [917300000, 917500000]
      default:
        return [923200000, 923400000]
    }
  }
  return [...(DEFAULT_FREQUENCIES_BY_PLAN[plan] ?? [])]
}

const DEFAULT_FREQUENCIES_BY_PLAN: Readonly<Record<number, readonly number[]>> = {
  3: [779500000, 779700000, 779900000],
  4: [433175000, 433375000, 433575000],
  5: [868100000, 868300000, 868500000],
  6: [922100000, 922300000, 922500000],
  7: [865062500, 865402500, 865985000],
  9: [868900000, 869100000],
}
