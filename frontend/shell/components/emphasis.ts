export interface EmphasisPart {
  text: string
  keyword: boolean
}

// Keywords are quoted in curly double quotes or corner brackets; the marks themselves stay plain.
const QUOTED = /(“)([^”]+)(”)|(「)([^」]+)(」)/g

export function splitEmphasis(message: string): EmphasisPart[] {
  const parts: EmphasisPart[] = []
  let plain = ''
  let last = 0
  for (const match of message.matchAll(QUOTED)) {
    const open = match[1] ?? match[4]!
    const keyword = match[2] ?? match[5]!
    const close = match[3] ?? match[6]!
    plain += message.slice(last, match.index) + open
    parts.push({ text: plain, keyword: false }, { text: keyword, keyword: true })
    plain = close
    last = match.index + match[0].length
  }
  plain += message.slice(last)
  if (plain !== '') parts.push({ text: plain, keyword: false })
  return parts.filter((part) => part.keyword || part.text !== '')
}
