// How the pending bar's Restore reaches a box deep in the form that keeps half-typed text across
// new copies of its value (a script payload's odd hex digit): Restore hands the form a copy of
// the device's values just as a heartbeat does, so only this count tells the two apart. The
// configuration layout provides it; a box watches it and shows its value exactly when it grows.
import type { InjectionKey, Ref } from 'vue'

export const RESTORE_COUNT: InjectionKey<Readonly<Ref<number>>> = Symbol('restore count')
