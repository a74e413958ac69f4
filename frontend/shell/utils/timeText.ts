// Local time texts: log stamps, file names and exported records.

const pad = (value: number, width = 2) => String(value).padStart(width, '0')

/** YYYY-MM-DD HH:MM:SS.mmm in local time. */
export function formatTimestamp(date: Date = new Date()): string {
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`
  )
}

/** YYYY-MM-DD-HH-MM-SS: safe in file names on every system. */
export function formatFileTimestamp(date: Date = new Date()): string {
  return formatTimestamp(date).slice(0, 19).replace(/[: ]/g, '-')
}

/** YYYY-MM-DDTHH:MM:SS.mmm+hh:mm with the local offset from UTC. */
export function formatIsoTimestamp(date: Date = new Date()): string {
  const aheadOfUtcMinutes = -date.getTimezoneOffset()
  const sign = aheadOfUtcMinutes >= 0 ? '+' : '-'
  const offset = Math.abs(aheadOfUtcMinutes)
  return `${formatTimestamp(date).replace(' ', 'T')}${sign}${pad(Math.floor(offset / 60))}:${pad(offset % 60)}`
}
