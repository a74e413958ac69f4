// The serial log as the store holds it for the pages. Records never change once logged: the list
// is watched, its tens of thousands of records are not each wrapped for change tracking, and a
// trim copies the kept records outside the watch into a fresh watched list.

import { shallowReactive, toRaw } from 'vue'
import { emptySerialLog, type SerialLog, type SerialLogRecord } from './serialLog'

function watchedTrim(records: SerialLogRecord[], excess: number): SerialLogRecord[] {
  return shallowReactive(toRaw(records).slice(excess))
}

export function watchedSerialLog(): SerialLog {
  return shallowReactive({ ...emptySerialLog(watchedTrim), records: shallowReactive<SerialLogRecord[]>([]) })
}
