// A configuration device that lives in the benchmark's process, behind a transport without a
// link. It holds its records, answers reads, sets and Batch frames of them, and can be made slow
// the way a busy RTU board is: it answers a frame late and hears nothing until that answer has
// left, so a frame sent meanwhile is lost. It can also lose chosen requests, or ignore
// everything for a while. Its frame code is its own, written apart from the engine's codec, so
// that the two cannot share a mistake.

const HEADER = [0xce, 0xde];
const TRAILER = [0xec, 0xed];
const OVERHEAD = HEADER.length + 1 + 1 + TRAILER.length;

const REPLY = 0x01;
const READ = 0x02;
const ANY = 0x00;
const BATCH = 0xff;
const SCRIPT = 0x30;
const LINKAGE = 0xb2;
const RULES_PER_RELAY = 4;
const DEVICE_MODEL = 0x09;
const DATA_PUSH = 0x56;

/** The length of each record the device holds, by instruction; a script sizes itself. */
const RECORD_LENGTH = {
  0x03: 1, 0x05: 1, 0x07: 6, [DEVICE_MODEL]: 8,
  0x10: 4, 0x11: 8, 0x12: 8, 0x13: 16, 0x14: 16, 0x15: 16, 0x16: 1, 0x17: 1, 0x18: 1, 0x19: 1,
  0x1b: 2, 0x1c: 1, 0x1d: 1, 0x1e: 1, 0x1f: 1, 0x21: 2,
  0x31: 2, 0x32: 4, 0x33: 2, 0x34: 15, 0x35: 5,
  0x40: 2, 0x41: 2, 0x42: 2, 0x43: 2, 0x44: 2, 0x45: 2,
  0x60: 1, 0x61: 39, 0x62: 4, 0x71: 1, 0x75: 1, 0x76: 1, 0x77: 1, 0x78: 12, 0x79: 1,
  0x80: 1, 0x81: 1, 0x82: 1, 0x84: 32,
  0xb0: 8, 0xb1: 13, [LINKAGE]: 6, 0xb3: 18, 0xb4: 4,
};

/** Records kept per slot, port or channel, which they name in their first byte. */
const NAMED_BY_FIRST_BYTE = new Set([0x31, 0x32, 0x33, 0x35, 0x40, 0x41, 0x42, 0x43, 0xb1, 0xb3, 0xb4]);

/** The slot, port or channel a record names; 0 for a record the device holds once. */
function recordIndex(instruction, data) {
  if (instruction === SCRIPT) return data[1] ?? 0;
  if (instruction === LINKAGE) return (data[0] ?? 0) * RULES_PER_RELAY + (data[1] ?? 0);
  return NAMED_BY_FIRST_BYTE.has(instruction) ? (data[0] ?? 0) : 0;
}

/** A record the device was given no value for: zeros, naming its slot, port or channel. */
function blankRecord(instruction, index) {
  if (instruction === SCRIPT) return [1, index];
  const record = new Array(RECORD_LENGTH[instruction] ?? 1).fill(0);
  if (instruction === LINKAGE) [record[0], record[1]] = [Math.floor(index / RULES_PER_RELAY), index % RULES_PER_RELAY];
  else if (NAMED_BY_FIRST_BYTE.has(instruction)) record[0] = index;
  return record;
}

/** A set's length inside a Batch frame: its record's, or for a script its own length byte's count. */
const setLength = (instruction, rest) => (instruction === SCRIPT ? (rest[0] ?? 0) + 1 : (RECORD_LENGTH[instruction] ?? 1));

function frame(instruction, data = []) {
  const check = data.reduce((xor, byte) => xor ^ byte, instruction);
  return [...HEADER, instruction, ...data, check, ...TRAILER];
}

/** The instruction and data of a whole frame; undefined when it is not one. */
function parseFrame(bytes) {
  if (bytes.length < OVERHEAD) return undefined;
  const framed = HEADER.every((byte, i) => bytes[i] === byte) && TRAILER.every((byte, i) => bytes[bytes.length - TRAILER.length + i] === byte);
  if (!framed) return undefined;
  const instruction = bytes[2];
  const data = bytes.slice(3, bytes.length - 3);
  const check = data.reduce((xor, byte) => xor ^ byte, instruction);
  return check === bytes[bytes.length - 3] ? { instruction, data } : undefined;
}

/** The instruction a frame is about: the one it reads for a read, else its own. */
const frameSubject = ({ instruction, data }) => (instruction === READ ? data[0] : instruction);

/** Frames that write: every frame but a lone read's. */
export const isWriteFrame = (parsed) => parsed.instruction !== READ;

/** RTU frames: a record of the rule engine, read or set. */
export const isRtuFrame = (parsed) => frameSubject(parsed) >= 0xb0 && frameSubject(parsed) <= 0xb5;

export class SlowConfigDevice {
  /** Record bytes by "instruction:index". */
  records = new Map();
  /** How late a slow frame is answered; the device hears nothing meanwhile. */
  lateMs = 0;
  /** Which frames are slow. */
  isSlow = () => false;
  /** While true, every frame is heard and dropped. */
  ignoring = false;
  /** Every frame that reached the device: when, what, and what became of it. */
  heard = [];
  /** The sets it took, in order. */
  sets = [];
  #losses = [];
  #deafUntil = 0;

  /** `holdings`: [instruction, record bytes] pairs; the record names its own slot, port or channel. */
  constructor(holdings = []) {
    for (const [instruction, record] of holdings) this.hold(instruction, record);
  }

  hold(instruction, record) {
    this.records.set(`${instruction}:${recordIndex(instruction, record)}`, [...record]);
  }

  record(instruction, index = 0) {
    return this.records.get(`${instruction}:${index}`) ?? blankRecord(instruction, index);
  }

  /** The next frame that `matches` (a parsed frame) is lost on its way to the device. */
  loseNext(matches) {
    this.#losses.push(matches);
  }

  /** Puts the device behind an engine's mock transport, on a serial link at `baud`. */
  attach(transport, baud = 115200) {
    transport.transportKind = 'serial';
    transport.currentBaudRate = baud;
    transport.send = async (bytes) => this.#hear(Array.from(bytes), (reply) => transport.emitRx(reply));
  }

  /** The frames heard since `since` (a performance.now() time). */
  heardSince(since) {
    return this.heard.filter((entry) => entry.at >= since);
  }

  #hear(bytes, emit) {
    const at = performance.now();
    const parsed = parseFrame(bytes);
    const entry = { at, bytes, instruction: parsed?.instruction, fate: 'answered' };
    this.heard.push(entry);
    const lost = parsed === undefined ? -1 : this.#losses.findIndex((matches) => matches(parsed));
    if (parsed === undefined) entry.fate = 'not a frame';
    else if (this.ignoring) entry.fate = 'ignored';
    else if (at < this.#deafUntil) entry.fate = 'lost while busy';
    else if (lost >= 0) {
      this.#losses.splice(lost, 1);
      entry.fate = 'lost';
    }
    if (entry.fate !== 'answered') return;
    const replies = this.#answer(parsed);
    const delay = this.isSlow(parsed) ? this.lateMs : 0;
    if (delay > 0) this.#deafUntil = at + delay;
    setTimeout(() => replies.forEach(emit), delay);
  }

  #answer(parsed) {
    const { instruction, data } = parsed;
    if (instruction === BATCH) return [this.#batch(data.slice(1, 1 + data[0]))];
    if (instruction !== READ) return [frame(REPLY, [instruction, this.#take(instruction, data)])];
    const [subject, index] = data;
    if (subject === ANY) return [frame(REPLY, [ANY, 0])];
    return [frame(subject, this.#read(subject, index))];
  }

  #read(instruction, index) {
    if (instruction === DATA_PUSH) return [0];
    return this.record(instruction, index);
  }

  #take(instruction, data) {
    this.sets.push({ instruction, data: [...data] });
    this.hold(instruction, data);
    return 0;
  }

  #batch(payload) {
    const reply = [];
    for (let offset = 0; offset < payload.length; ) {
      const instruction = payload[offset];
      const rest = payload.slice(offset + 1);
      if (instruction === READ) {
        const [subject, index] = rest;
        reply.push(subject, ...this.#read(subject, index));
        offset += 3;
        continue;
      }
      const length = setLength(instruction, rest);
      reply.push(REPLY, instruction, this.#take(instruction, rest.slice(0, length)));
      offset += 1 + length;
    }
    return frame(BATCH, [reply.length, ...reply]);
  }
}
