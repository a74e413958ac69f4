import { describe, expect, it, vi } from 'vitest'

vi.mock('../shell/bridge', () => ({ invoke: vi.fn() }))

import { invoke } from '../shell/bridge'
import {
  formatOtaSize,
  inspectOtaImage,
  otaFileName,
  otaProtocolVersion,
  otaTargetFromPath,
  parseOtaV1File,
  prepareOtaUpload,
} from './otaImage'

function u32le(bytes: Uint8Array, offset: number, value: number) {
  new DataView(bytes.buffer).setUint32(offset, value, true)
}

function application(declared: number, length: number, crc = 0xa5a55a5a): Uint8Array {
  const bytes = new Uint8Array(length).fill(7)
  u32le(bytes, 8192, declared)
  if (declared >= 8196 && declared + 4 <= length) u32le(bytes, declared, crc)
  return bytes
}

describe('file names and versions', () => {
  it.each([
    ['C:\\fw\\BOOT.BL.OTA', 'bootloader', 'BOOT.BL.OTA'],
    ['/home/me/boot.Bl.ota', 'bootloader', 'boot.Bl.ota'],
    ['/home/me/boot.bl.ota.bin', 'app', 'boot.bl.ota.bin'],
    ['/home/x.bl.ota/app.bin', 'app', 'app.bin'],
    ['app.ota', 'app', 'app.ota'],
  ])('%s is %s', (path, target, name) => {
    expect(otaTargetFromPath(path)).toBe(target)
    expect(otaFileName(path)).toBe(name)
  })

  it.each([
    [4, 4],
    [5.9, 5],
    ['4.1.2', 4],
    ['  12.0', 12],
    ['v5', null],
    ['', null],
    [Number.NaN, null],
    [undefined, null],
    [null, null],
  ])('the version %j is %j', (value, version) => {
    expect(otaProtocolVersion(value)).toBe(version)
  })

  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [122880, '120.0 KB'],
    [1024 * 1024, '1.00 MB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatOtaSize(bytes)).toBe(text)
  })
})

describe('the front end check', () => {
  it.each([
    { name: 'empty', bytes: new Uint8Array(0), target: 'app', error: '固件文件为空' },
    { name: 'bootloader of 4 bytes', bytes: new Uint8Array(4), target: 'bootloader', error: 'Bootloader 镜像缺少尾部 CRC 信息' },
    {
      name: 'bootloader over 4096',
      bytes: new Uint8Array(4101),
      target: 'bootloader',
      error: 'Bootloader 镜像长度超过 1.0 协议支持上限 (4096 字节)',
    },
    { name: 'application without a length field', bytes: new Uint8Array(8195), target: 'app', error: '固件镜像缺少 OTA 1.0 长度字段' },
    { name: 'application declaring 8195', bytes: application(8195, 9000), target: 'app', error: '固件镜像长度字段无效' },
    {
      name: 'application over the limit',
      bytes: application(122877, 122881),
      target: 'app',
      error: '镜像声明长度超过 1.0 协议支持上限 (122876 字节)',
    },
    { name: 'application cut before its CRC', bytes: application(9000, 9003), target: 'app', error: '固件镜像缺少尾部 CRC 信息' },
  ] as const)('$name fails', ({ bytes, target, error }) => {
    const inspection = inspectOtaImage(bytes, target)
    expect(inspection.valid).toBe(false)
    expect(inspection.errorMessage).toBe(error)
    expect(() => prepareOtaUpload(bytes, 'f', true, target)).toThrow(error)
  })

  it('prepares the plan from its own numbers with a drawn key', () => {
    const image = application(9000, 9004, 0x01020304)
    const plan = prepareOtaUpload(image, 'app.ota', true, 'app', () => 0xfeedbeef)
    expect(plan).toMatchObject({
      fileName: 'app.ota',
      fileSize: 9000,
      maxFileSize: 122876,
      sectors: 5,
      totalBlocks: 71,
      crc: 0x01020304,
      key: 0xfeedbeef,
      target: 'app',
      param: { len: 9000, crc: 0x01020304, key: 0xfeedbeef, clear: true, target: 'app' },
    })
    expect(plan.firmware).toHaveLength(9004)

    const boot = new Uint8Array(104).fill(1)
    u32le(boot, 100, 0xcafe)
    expect(prepareOtaUpload(boot, 'b.bl.ota', true, 'bootloader')).toMatchObject({ fileSize: 100, crc: 0xcafe, totalBlocks: 1 })
  })

  it('draws a different session key for each preparation', () => {
    const image = application(9000, 9004)
    const keys = new Set(Array.from({ length: 8 }, () => prepareOtaUpload(image, 'a', true).key))
    expect(keys.size).toBeGreaterThan(1)
  })
})

describe('the back end check', () => {
  it('passes path and version and maps the answer', async () => {
    vi.mocked(invoke).mockResolvedValue({
      input_kind: 'legacy_package',
      raw_file_size: 300,
      decoded_file_size: 104,
      max_file_size: 4096,
      image_size: 100,
      transfer_size: 104,
      image_crc: 77,
      size_field_offset: 8192,
      size_field_bytes: [],
      valid: true,
      error_message: '',
      decoded_bytes: [1, 2, 3],
    })
    const { image, inspection } = await parseOtaV1File('C:\\fw\\Boot.BL.ota', 4)
    expect(invoke).toHaveBeenCalledWith('parse_ota_v1_file', { path: 'C:\\fw\\Boot.BL.ota', protocolCfgVersion: 4 })
    expect(Array.from(image)).toEqual([1, 2, 3])
    expect(inspection).toMatchObject({ inputKind: 'legacy_package', target: 'bootloader', imageSize: 100, imageCrc: 77, valid: true })
  })

  it('passes a rejection through', async () => {
    vi.mocked(invoke).mockImplementation(() => Promise.reject('Failed to read OTA file: No such file or directory (os error 2)'))
    let reason: unknown = null
    try {
      await parseOtaV1File('/x', null)
    } catch (rejection) {
      reason = rejection
    }
    expect(reason).toBe('Failed to read OTA file: No such file or directory (os error 2)')
  })
})
