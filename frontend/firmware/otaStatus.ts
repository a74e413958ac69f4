// The status byte a device reports during a firmware upload, and its text. Two names share
// the value 2: the device uses one code for a bad image length and a bad packet length.

export const OtaDeviceStatus = {
  None: 0,
  CrcError: 1,
  LengthError: 2,
  PacketLengthError: 2,
  XorError: 4,
  HeadError: 5,
  SaveError: 6,
  TimeoutError: 8,
  UnknownError: 16,
  WaitingFlash: 33,
  Success: 34,
  LatestVersion: 36,
} as const
export type OtaDeviceStatus = (typeof OtaDeviceStatus)[keyof typeof OtaDeviceStatus]

const STATUS_TEXTS: ReadonlyMap<number, string> = new Map([
  [OtaDeviceStatus.None, '设备已确认当前数据块'],
  [OtaDeviceStatus.CrcError, '固件 CRC 校验失败'],
  [OtaDeviceStatus.LengthError, '固件长度校验失败'],
  [OtaDeviceStatus.XorError, 'OTA 数据校验失败'],
  [OtaDeviceStatus.HeadError, 'OTA 包头错误'],
  [OtaDeviceStatus.SaveError, '设备保存升级数据失败'],
  [OtaDeviceStatus.TimeoutError, '设备升级超时'],
  [OtaDeviceStatus.UnknownError, '设备返回未知升级错误'],
  [OtaDeviceStatus.WaitingFlash, '设备正在写入 Flash'],
  [OtaDeviceStatus.Success, '升级完成'],
  [OtaDeviceStatus.LatestVersion, '设备已是最新版本'],
])

export function otaStatusText(status: number): string {
  return STATUS_TEXTS.get(status) ?? `未知 OTA 状态 (0x${status.toString(16).toUpperCase()})`
}

/** Upper-case hexadecimal without leading zeros, as the upload's texts show codes. */
export function hexCode(value: number): string {
  return value.toString(16).toUpperCase()
}
