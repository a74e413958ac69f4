// The upload plan: one checked image cut to its transfer size, with what the meta frame
// announces. Prepared once per chosen file and read-only afterwards.

export type OtaTarget = 'bootloader' | 'app'

export const OTA_BLOCK_BYTES = 128
export const OTA_SECTOR_BYTES = 2048
export const OTA_MAX_IMAGE_BYTES: Readonly<Record<OtaTarget, number>> = { bootloader: 4096, app: 122876 }

/** What the meta frame carries; `len` is the image size without its CRC. */
export interface OtaParam {
  len: number
  crc: number
  key: number
  clear: boolean
  target: OtaTarget
}

export interface OtaUploadPlan {
  fileName: string
  /** The image and its 4 CRC bytes. */
  firmware: Uint8Array
  fileSize: number
  maxFileSize: number
  sectors: number
  totalBlocks: number
  crc: number
  /** The session key, drawn at random for each preparation. */
  key: number
  target: OtaTarget
  param: OtaParam
}
