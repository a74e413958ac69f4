/**
 * The text of an error value, whatever was thrown or rejected (commands reject with texts): a
 * text as it is, else the `message` text of an error or record, else `fallback` when one is
 * given, else the value's JSON text (its plain text form when it has none).
 */
export function errorText(reason: unknown, fallback = ''): string {
  if (typeof reason === 'string') return reason
  const message = (reason as { message?: unknown } | null | undefined)?.message
  if (typeof message === 'string') return message
  if (fallback !== '') return fallback
  try {
    return JSON.stringify(reason) ?? String(reason)
  } catch {
    return String(reason)
  }
}
