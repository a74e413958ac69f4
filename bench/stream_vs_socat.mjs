// The device data path of the real binary against socat on the same stream, in one run:
// a device (this script, through a socat-made pseudo-terminal pair) streams numbered lines;
// the program reads them through transport_connect and hands them to an event client on its
// loopback door, socat copies them to a pipe. Every byte is checked in order on both sides; the
// program's event client may be told that records were dropped for it (a page slower than
// the device loses its oldest ones), and then what follows must go on at a whole line further
// on. The lost records and bytes are printed.
//   full rate      4 MiB of 64-byte lines as fast as the terminal takes them: CPU per MB
//   921600 baud    5 s paced at 92160 bytes/s with 8-, 16- and 64-byte lines: % of one core
//   latency        100 lines/s for 5 s: from the write of a line end to its arrival, p50/p99
//   idle           a connected, silent port for 10 s: % of one core
// usage: [BENCH_ONLY=<part of a name>] node --experimental-websocket bench/stream_vs_socat.mjs <zelvoft binary>
// (CPU is read from /proc: user plus system time of the program or of the copying socat.) Each
// line ends with the program's figure over socat's (for latency, of the p99).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node --experimental-websocket bench/stream_vs_socat.mjs <zelvoft binary>');
  process.exit(2);
}
process.env.ZELVOFT_BIN = path.resolve(binary);
const { doorEvents, startApp, removeHome, waitFor } = await import('../e2e/support/app.mjs');
const { lines, terminalPair } = await import('./support/terminal_pair.mjs');

const CLOCK_TICKS_PER_SECOND = 100;
const BAUD_BYTES_PER_SECOND = 92_160;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS_PER_SECOND;
}

// What arrives, checked against what was sent, with the arrival time of every line end.
class Checker {
  constructor() {
    this.expected = Buffer.alloc(0);
    this.offset = 0;
    this.lineEnds = [];
    this.failure = null;
    this.gap = false;
    this.droppedRecords = 0;
    this.droppedBytes = 0;
  }
  expect(bytes) {
    this.expected = Buffer.concat([this.expected, bytes]);
  }
  // `count` records were dropped before the next one: it continues at a later line start.
  skip(count) {
    this.gap = true;
    this.droppedRecords += count;
  }
  take(bytes) {
    const now = performance.now();
    if (this.gap) {
      this.gap = false;
      // Lines are numbered, so a record is found once; it must begin a line.
      const at = this.expected.indexOf(bytes, this.offset);
      if (at < 0 || (at > 0 && this.expected[at - 1] !== 10)) this.failure ??= `after a gap, a record at offset ${this.offset} is cut or unknown`;
      else {
        this.droppedBytes += at - this.offset;
        this.offset = at;
      }
    }
    if (!bytes.equals(this.expected.subarray(this.offset, this.offset + bytes.length))) {
      this.failure ??= `bytes differ at offset ${this.offset}`;
    }
    for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) this.lineEnds.push(now);
    this.offset += bytes.length;
  }
  lossText() {
    return this.droppedRecords ? `, ${this.droppedRecords} records (${this.droppedBytes} bytes) dropped for a slow client` : '';
  }
  async allArrived(limitMs = 120_000) {
    await waitFor(() => this.offset >= this.expected.length, { what: 'every byte', timeoutMs: limitMs, intervalMs: 5 });
    if (this.failure) throw new Error(this.failure);
  }
}

// The copying socat, reading the port as the program would.
async function socatReader(pair) {
  const checker = new Checker();
  const child = spawn('socat', ['-u', `FILE:${pair.port},raw,echo=0`, 'STDOUT'], { stdio: ['ignore', 'pipe', 'inherit'] });
  child.stdout.on('data', (chunk) => checker.take(chunk));
  await sleep(300);
  return { name: 'socat', pid: child.pid, checker, stop: async () => child.kill() };
}

// The program, reading the port through transport_connect; the event client checks each record.
async function programReader(app, pair) {
  const checker = new Checker();
  const socket = new WebSocket(`${app.origin.replace('http', 'ws')}/events?token=${app.token}`);
  socket.addEventListener('message', (message) => {
    for (const event of doorEvents(message.data)) {
      if (event.event === 'events_dropped') checker.skip(event.payload.count);
      if (event.event === 'transport_data' && event.payload.direction === 'rx') checker.take(Buffer.from(event.payload.hex, 'hex'));
    }
  });
  await new Promise((resolve) => socket.addEventListener('open', resolve, { once: true }));
  const config = { source: 0, serial: { port: pair.port, baud: 921600, data_bits: 8, stop_bits: 1, parity_bits: 0 } };
  const answer = await app.invoke('transport_connect', { config });
  if (answer.status !== 200) throw new Error(`connect failed: ${JSON.stringify(answer.body)}`);
  await sleep(300);
  return {
    name: 'zelvoft',
    pid: app.child.pid,
    checker,
    stop: async () => {
      await app.invoke('transport_disconnect', { source: 0 });
      socket.close();
    },
  };
}

async function fullRate(reader, pair) {
  const data = lines((4 * 1024 * 1024) / 64, 64);
  reader.checker.expect(data);
  const cpu = cpuSeconds(reader.pid);
  const started = performance.now();
  for (let at = 0; at < data.length; at += 65536) await pair.write(data.subarray(at, at + 65536));
  await reader.checker.allArrived();
  const seconds = (performance.now() - started) / 1000;
  const used = cpuSeconds(reader.pid) - cpu;
  const perMb = (used * 1e6) / (data.length / 1e6);
  const rate = (data.length / 1e6 / seconds).toFixed(1);
  return { value: perMb, text: `${perMb.toFixed(0)} µs CPU/MB, ${rate} MB/s${reader.checker.lossText()}` };
}

async function paced(reader, pair, lineLength, seconds = 5) {
  const data = lines(Math.ceil((BAUD_BYTES_PER_SECOND * seconds) / lineLength), lineLength);
  reader.checker.expect(data);
  const cpu = cpuSeconds(reader.pid);
  const started = performance.now();
  let sent = 0;
  while (sent < data.length) {
    const due = Math.min(data.length, Math.floor(((performance.now() - started) / 1000) * BAUD_BYTES_PER_SECOND));
    if (due > sent) {
      pair.writeNow(data.subarray(sent, due));
      sent = due;
    }
    await sleep(10);
  }
  await reader.checker.allArrived();
  const wall = (performance.now() - started) / 1000;
  const share = ((cpuSeconds(reader.pid) - cpu) / wall) * 100;
  return { value: share, text: `${share.toFixed(1)} % core${reader.checker.lossText()}` };
}

async function latency(reader, pair, seconds = 5) {
  const count = 100 * seconds;
  const data = lines(count, 32, 1_000_000);
  reader.checker.expect(data);
  const firstEnd = reader.checker.lineEnds.length;
  const written = [];
  for (let n = 0; n < count; n += 1) {
    written.push(performance.now());
    pair.writeNow(data.subarray(n * 32, (n + 1) * 32));
    await sleep(10);
  }
  await reader.checker.allArrived();
  const delays = reader.checker.lineEnds.slice(firstEnd).map((arrived, n) => arrived - written[n]).sort((a, b) => a - b);
  const at = (share) => delays[Math.min(delays.length - 1, Math.floor(share * delays.length))];
  return { value: at(0.99), text: `p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms` };
}

async function idle(reader, seconds = 10) {
  const cpu = cpuSeconds(reader.pid);
  await sleep(seconds * 1000);
  const share = ((cpuSeconds(reader.pid) - cpu) / seconds) * 100;
  return { value: share, text: `${share.toFixed(2)} % core` };
}

const scenarios = [
  ['full rate, 64-byte lines', (reader, pair) => fullRate(reader, pair)],
  ['921600 baud, 8-byte lines', (reader, pair) => paced(reader, pair, 8)],
  ['921600 baud, 16-byte lines', (reader, pair) => paced(reader, pair, 16)],
  ['921600 baud, 64-byte lines', (reader, pair) => paced(reader, pair, 64)],
  ['line end to event, 100 lines/s', (reader, pair) => latency(reader, pair)],
  ['idle, connected and silent', (reader) => idle(reader)],
];

// BENCH_ONLY=<text> runs only the scenarios whose name holds it.
const chosen = scenarios.filter(([name]) => name.includes(process.env.BENCH_ONLY ?? ''));
const app = await startApp();
try {
  for (const [name, run] of chosen) {
    const results = [];
    for (const makeReader of [socatReader, (pair) => programReader(app, pair)]) {
      const pair = await terminalPair();
      const reader = await makeReader(pair);
      try {
        results.push({ name: reader.name, ...(await run(reader, pair)) });
      } finally {
        await reader.stop();
        await pair.close();
      }
    }
    const [socat, program] = results;
    const ratio = socat.value > 0 ? `${(program.value / socat.value).toFixed(1)}×` : 'n/a (socat used no measurable time)';
    console.log(`${name.padEnd(32)} ${results.map((side) => `${side.name}: ${side.text}`).join('   ')}   zelvoft/socat: ${ratio}`);
  }
} finally {
  await app.stop();
  removeHome(app.home);
}
