// The upload's own texts (shown to the user and written to the log), in one place.
import { hexCode, otaStatusText } from './otaStatus'
import type { OtaTarget } from './otaPlan'
import { OTA_SETTINGS_FILE } from './otaKeyPrefix'

export const OTA_SESSION_TEXTS = {
  badChecksum: '收到一帧校验失败的数据，已忽略',
  sendingMeta: '正在发送 OTA 元信息',
  metaLog: (target: OtaTarget, size: number, crc: number) =>
    `发送 1.0 OTA 元信息: target=${target}, size=${size}, crc=0x${hexCode(crc >>> 0)}`,
  metaTimeout: '等待 OTA 元信息响应超时',
  sendTimeout: '发送 OTA 数据超时，链路未完成发送',
  metaRefused: (code: number) => `设备拒绝 OTA 元信息，错误码 0x${hexCode(code)}`,
  metaWritten: 'OTA 元信息已写入设备',
  bootloaderUnconfirmed: '设备当前固件未确认 bootloader 升级目标，请先升级到支持 bootloader OTA 的应用版本',
  metaMismatch: '设备返回的 OTA 元信息与发送内容不一致',
  metaConfirmed: (target: OtaTarget) => `设备已确认 OTA 元信息 (target=${target})`,
  startSending: '开始发送固件数据',
  packetTimeout: (blockIndex: number) => `等待第 ${blockIndex} 个 OTA 数据块响应超时`,
  blocksSent: (blockIndex: number, totalBlocks: number) => `已发送 ${blockIndex}/${totalBlocks} 个数据块`,
  statusLog: (status: number) => `设备返回 OTA 状态 0x${hexCode(status)}: ${otaStatusText(status)}`,
  successStatusLog: '收到 OTA 成功状态包 0x22，本次升级正常结束',
  done: '升级完成',
  endedWithoutStatus: 'OTA 会话提前结束，未收到完成状态',
  restartLog: '设备已确认接收完成，发送重启指令以立即进入 Flash 搬运阶段',
  flashLog: (sectors: number, estimatedSectors: number, msPerSector: number, seconds: number) =>
    `设备进入写 Flash 阶段: 实际扇区=${sectors}, 估算扇区=${estimatedSectors}, 单页上限约=${msPerSector}ms, 预计=${seconds}s`,
  flashMessage: (report: { current: number; total: number } | null, seconds: number) =>
    report && report.total > 0
      ? `设备正在写入 Flash (${report.current}/${report.total})，预计约 ${seconds} 秒`
      : `设备正在写入 Flash，预计约 ${seconds} 秒`,
  flashProgressLog: (current: number, total: number) => `收到 Flash 搬运进度 ${current}/${total}`,
  finalTimeout: '等待 OTA 最终状态超时，未收到设备升级完成包',
  finalTimeoutShort: '等待 OTA 最终状态超时',
  flashGaveUp: (text: string) => `${text}，按预计时间结束升级等待`,
  finalStatusLog: (status: number) => `写 Flash 阶段收到 OTA 最终状态 0x${hexCode(status)}: ${otaStatusText(status)}`,
  ended: '设备升级结束',
  aborted: 'OTA 会话已中止',
  waitConflict: 'OTA 会话内部等待冲突',
  sessionError: 'OTA 会话异常',
  keyPrefixMissing: `未设置 OTA 数据变换密钥前缀，无法升级：请在配置文件夹的 ${OTA_SETTINGS_FILE} 中填写设备厂商提供的 keyPrefix（24 位十六进制）`,
} as const
