// JSON objects whose member order matters. JavaScript objects list integer-like keys first
// whatever order they were written in, and a key "__proto__" assigned to a plain object changes
// its prototype instead of adding a member; so the order is read from the text itself and the
// members are kept as a list of pairs.

/** The top-level keys of an object's JSON text, in written order, each once. */
function topLevelKeys(text: string): string[] {
  const keys: string[] = []
  let depth = 0
  let expectingKey = false
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index]
    if (char === '"') {
      let end = index + 1
      while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1
      if (depth === 1 && expectingKey) {
        keys.push(JSON.parse(text.slice(index, end + 1)) as string)
        expectingKey = false
      }
      index = end
    } else if (char === '{' || char === '[') {
      depth += 1
      expectingKey = depth === 1 && char === '{'
    } else if (char === '}' || char === ']') {
      depth -= 1
    } else if (char === ',' && depth === 1) {
      expectingKey = true
    }
  }
  return [...new Set(keys)]
}

/**
 * Parses JSON text; a top-level object comes back as its members in written order, anything
 * else as parsed. Throws what JSON.parse throws for text that is not JSON.
 */
export function parseOrderedJson(text: string): { members: [string, unknown][] } | { value: unknown } {
  const value: unknown = JSON.parse(text)
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { value }
  const record = value as Record<string, unknown>
  return { members: topLevelKeys(text).map((key) => [key, Object.getOwnPropertyDescriptor(record, key)?.value]) }
}

/** JSON text of an object with the members in the given order. */
export function stringifyOrderedObject(members: Iterable<[string, unknown]>): string {
  const parts: string[] = []
  for (const [key, value] of members) parts.push(`${JSON.stringify(key)}:${JSON.stringify(value)}`)
  return `{${parts.join(',')}}`
}
