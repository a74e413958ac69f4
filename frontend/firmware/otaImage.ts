// The dialog's side of a firmware file: the back end reads and checks it
// (`parse_ota_v1_file`), the front end checks the answered image once more and prepares the
// upload plan from its own numbers, with a fresh random session key.
import { invoke } from '../shell/bridge'
import { OTA_BLOCK_BYTES, OTA_MAX_IMAGE_BYTES, OTA_SECTOR_BYTES, type OtaTarget, type OtaUploadPlan } from './otaPlan'

/** The back end's answer, as it sends it. */
export interface OtaV1PackageParseResult {
  input_kind: string
  raw_file_size: number
  decoded_file_size: number
  max_file_size: number
  image_size: number | null
  transfer_size: number | null
  image_crc: number | null
  size_field_offset: number
  size_field_bytes: number[]
  valid: boolean
  error_message: string
  decoded_bytes: number[]
}

export interface OtaImageInspection {
  inputKind: string
  target: OtaTarget
  rawFileSize: number
  decodedFileSize: number
  maxFileSize: number
  imageSize: number | null
  transferSize: number | null
  imageCrc: number | null
  sizeFieldOffset: number
  sizeFieldBytes: Uint8Array
  valid: boolean
  errorMessage: string
}

const SIZE_FIELD_OFFSET = 8192
const CRC_BYTES = 4
export const OTA_IMAGE_CHECK_FAILED = '固件镜像校验失败'
export const OTA_EMPTY_IMAGE = '固件文件为空'

/** The file name behind the last "/" or "\", or the whole path when that is empty. */
export function otaFileName(path: string): string {
  const normalised = path.replaceAll('\\', '/')
  return normalised.slice(normalised.lastIndexOf('/') + 1) || normalised
}

export function otaTargetFromPath(path: string): OtaTarget {
  return otaFileName(path).toLowerCase().endsWith('.bl.ota') ? 'bootloader' : 'app'
}

/** A whole version number from a number or a text that begins with digits; else null. */
export function otaProtocolVersion(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value) : null
  if (typeof value !== 'string') return null
  const digits = /^\s*(\d+)/.exec(value)
  return digits ? Number.parseInt(digits[1]!, 10) : null
}

/** Bytes as " B" below 1 KiB, one decimal " KB" below 1 MiB, else two decimals " MB". */
export function formatOtaSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`
}

export async function parseOtaV1File(
  path: string,
  protocolVersion: number | null,
): Promise<{ image: Uint8Array; inspection: OtaImageInspection }> {
  const result = await invoke<OtaV1PackageParseResult>('parse_ota_v1_file', { path, protocolCfgVersion: protocolVersion })
  return {
    image: Uint8Array.from(result.decoded_bytes),
    inspection: {
      inputKind: result.input_kind,
      target: otaTargetFromPath(path),
      rawFileSize: result.raw_file_size,
      decodedFileSize: result.decoded_file_size,
      maxFileSize: result.max_file_size,
      imageSize: result.image_size,
      transferSize: result.transfer_size,
      imageCrc: result.image_crc,
      sizeFieldOffset: result.size_field_offset,
      sizeFieldBytes: Uint8Array.from(result.size_field_bytes),
      valid: result.valid,
      errorMessage: result.error_message,
    },
  }
}

function u32le(bytes: Uint8Array, offset: number): number {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(offset, true)
}

/** The front end's own check of an image the back end has already cut behind its CRC. */
export function inspectOtaImage(bytes: Uint8Array, target: OtaTarget = 'app'): OtaImageInspection {
  const inspection: OtaImageInspection = {
    inputKind: 'raw_image',
    target,
    rawFileSize: bytes.length,
    decodedFileSize: bytes.length,
    maxFileSize: OTA_MAX_IMAGE_BYTES[target],
    imageSize: null,
    transferSize: null,
    imageCrc: null,
    sizeFieldOffset: SIZE_FIELD_OFFSET,
    sizeFieldBytes: bytes.length >= SIZE_FIELD_OFFSET + 4 ? bytes.slice(SIZE_FIELD_OFFSET, SIZE_FIELD_OFFSET + 4) : new Uint8Array(0),
    valid: false,
    errorMessage: '',
  }
  const failed = (message: string) => ({ ...inspection, errorMessage: message })
  if (bytes.length === 0) return failed(OTA_EMPTY_IMAGE)
  if (target === 'bootloader') {
    if (bytes.length <= CRC_BYTES) return failed('Bootloader 镜像缺少尾部 CRC 信息')
    inspection.imageSize = bytes.length - CRC_BYTES
    inspection.transferSize = bytes.length
    if (inspection.imageSize > OTA_MAX_IMAGE_BYTES.bootloader) {
      return failed(`Bootloader 镜像长度超过 1.0 协议支持上限 (${OTA_MAX_IMAGE_BYTES.bootloader} 字节)`)
    }
    return { ...inspection, imageCrc: u32le(bytes, bytes.length - CRC_BYTES), valid: true }
  }
  if (bytes.length < SIZE_FIELD_OFFSET + CRC_BYTES) return failed('固件镜像缺少 OTA 1.0 长度字段')
  const declared = u32le(bytes, SIZE_FIELD_OFFSET)
  inspection.imageSize = declared
  if (declared < SIZE_FIELD_OFFSET + CRC_BYTES) return failed('固件镜像长度字段无效')
  if (declared > OTA_MAX_IMAGE_BYTES.app) return failed(`镜像声明长度超过 1.0 协议支持上限 (${OTA_MAX_IMAGE_BYTES.app} 字节)`)
  inspection.transferSize = declared + CRC_BYTES
  if (bytes.length < declared + CRC_BYTES) return failed('固件镜像缺少尾部 CRC 信息')
  return { ...inspection, imageCrc: u32le(bytes, declared), valid: true }
}

export function requireValidOtaImage(
  bytes: Uint8Array,
  target: OtaTarget,
): { imageSize: number; imageCrc: number; transferSize: number } {
  const inspection = inspectOtaImage(bytes, target)
  const { imageSize, imageCrc, transferSize } = inspection
  if (!inspection.valid || imageSize === null || imageCrc === null || transferSize === null) {
    throw new Error(inspection.errorMessage || OTA_IMAGE_CHECK_FAILED)
  }
  return { imageSize, imageCrc, transferSize }
}

/** One unsigned 32-bit number from the platform's cryptographic random source. */
export function randomOtaSessionKey(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0]!
}

export function prepareOtaUpload(
  image: Uint8Array,
  fileName: string,
  clear: boolean,
  target: OtaTarget = 'app',
  drawKey: () => number = randomOtaSessionKey,
): OtaUploadPlan {
  if (image.length === 0) throw new Error(OTA_EMPTY_IMAGE)
  const { imageSize, imageCrc, transferSize } = requireValidOtaImage(image, target)
  const firmware = image.slice(0, transferSize)
  const key = drawKey() >>> 0
  return {
    fileName,
    firmware,
    fileSize: imageSize,
    maxFileSize: OTA_MAX_IMAGE_BYTES[target],
    sectors: Math.max(1, Math.ceil(firmware.length / OTA_SECTOR_BYTES)),
    totalBlocks: Math.max(1, Math.ceil(firmware.length / OTA_BLOCK_BYTES)),
    crc: imageCrc,
    key,
    target,
    param: { len: imageSize, crc: imageCrc, key, clear, target },
  }
}
