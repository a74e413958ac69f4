// The numbers the upload shows while the device copies the image into flash: it reports
// nothing for a while, so the bar follows an estimate from the image size.
export const OTA_SECTOR_SIZE = 2048

export interface OtaFlashTiming {
  flashMsPerSector: number
  extraSectors: number
}

export const OTA_FLASH_TIMING: OtaFlashTiming = { flashMsPerSector: 550, extraSectors: 5 }

export interface OtaFlashEstimate {
  sectors: number
  estimatedSectors: number
  writeMs: number
  seconds: number
  waitMs: number
}

export function estimateFlashWait(imageSize: number, timing: OtaFlashTiming = OTA_FLASH_TIMING): OtaFlashEstimate {
  const sectors = Math.max(1, Math.ceil(imageSize / OTA_SECTOR_SIZE))
  const estimatedSectors = sectors + timing.extraSectors
  const writeMs = estimatedSectors * timing.flashMsPerSector
  const waitMs = Math.max(1000, writeMs)
  return { sectors, estimatedSectors, writeMs, seconds: Math.max(1, Math.ceil(waitMs / 1000)), waitMs }
}

export function otaPercent(current: number, total: number): number {
  if (total <= 0) return 0
  return Math.min(100, Math.max(0, Math.round((current / total) * 100)))
}
