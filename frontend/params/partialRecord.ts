// Every record of the parameter tree is built the same way: without an argument each member
// keeps its default; from a partial record each declared member that the partial defines is
// taken as it is (null included, nested records and lists not rebuilt), and undeclared members
// are dropped. The declared members are the class's own fields, in declaration order.

/** What a record's constructor accepts: any of its members, possibly null, and anything else (dropped). */
export type PartialRecord<T> = { readonly [K in keyof T]?: T[K] | null } & Readonly<Record<string, unknown>>

/** Copies the partial's defined values over the defaults that `record`'s field initialisers set. */
export function fillDeclaredMembers<T extends object>(record: T, partial: PartialRecord<T> | null | undefined): void {
  if (partial === null || partial === undefined) return
  const target = record as Record<string, unknown>
  for (const member of Object.keys(record)) {
    const value = (partial as Record<string, unknown>)[member]
    if (value !== undefined) target[member] = value
  }
}

/** A deep copy that keeps exactly what a JSON round trip keeps, so no two trees share a member. */
export function deepCopyRecord<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T
}
