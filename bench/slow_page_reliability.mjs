// What a slow page costs the rest of the program: a device streams into a serial link as fast
// as a pseudo-terminal takes it, a Modbus TCP master polls the program's server every 20 ms and
// a page calls a command every 50 ms, once with only a page that keeps up and once more with a
// second page that takes its events at about 160 KB/s. Prints the worst Modbus answer and the
// worst command answer of both runs side by side, and what the slow page got and was told it
// missed, once it has caught up after the run.
// usage: node --experimental-websocket bench/slow_page_reliability.mjs <zelvoft binary> [seconds per run]
import { randomBytes } from 'node:crypto';
import net from 'node:net';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node --experimental-websocket bench/slow_page_reliability.mjs <zelvoft binary> [seconds per run]');
  process.exit(2);
}
const seconds = Number(process.argv[3] ?? 10);
process.env.ZELVOFT_BIN = path.resolve(binary);
const { doorEvents, startApp, removeHome } = await import('../e2e/support/app.mjs');
const { lines, terminalPair } = await import('./support/terminal_pair.mjs');

const MODBUS_POLL_MS = 20;
const COMMAND_POLL_MS = 50;
const SLOW_PAGE_TAKE_BYTES = 16 * 1024;
const SLOW_PAGE_TAKE_EVERY_MS = 100;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page on the door's event socket that takes at most SLOW_PAGE_TAKE_BYTES every
// SLOW_PAGE_TAKE_EVERY_MS: the rest waits in the kernel, and then in the program.
async function slowPage(app) {
  const { port } = new URL(app.origin);
  const socket = net.connect({ host: '127.0.0.1', port: Number(port) });
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  socket.write(
    [
      `GET /events?token=${app.token} HTTP/1.1`,
      `Host: 127.0.0.1:${port}`,
      `Origin: ${app.origin}`,
      'Upgrade: websocket',
      'Connection: Upgrade',
      `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}`,
      'Sec-WebSocket-Version: 13',
      '',
      '',
    ].join('\r\n'),
  );
  socket.pause();
  const page = { records: 0, dropped: 0, cut: 0, outOfOrder: 0, firstId: null, lastId: null };
  let catchingUp = false;
  let pending = Buffer.alloc(0);
  let message = [];
  let upgraded = false;
  let stopped = false;
  let failure = null;
  const count = (event) => {
    if (event.event === 'events_dropped') page.dropped += event.payload.count;
    if (event.event !== 'transport_data') return;
    // Every record is one whole 64-byte line, each numbered one more than the one before it.
    const { id, hex } = event.payload;
    if (hex.length !== 128 || !hex.endsWith('0A')) page.cut += 1;
    if (page.lastId !== null && id <= page.lastId) page.outOfOrder += 1;
    page.firstId ??= id;
    page.lastId = id;
    page.records += 1;
  };
  // Takes the whole frames out of `pending`; a message may come in several (FIN clear on all
  // but its last).
  const frames = () => {
    if (!upgraded) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      if (!pending.subarray(0, end).toString().startsWith('HTTP/1.1 101')) throw new Error('the door refused the slow page');
      pending = pending.subarray(end + 4);
      upgraded = true;
    }
    for (;;) {
      if (pending.length < 2) return;
      let length = pending[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2));
        at = 10;
      }
      if (pending.length < at + length) return;
      const control = (pending[0] & 0x08) !== 0;
      const last = (pending[0] & 0x80) !== 0;
      if (!control) message.push(pending.subarray(at, at + length));
      pending = pending.subarray(at + length);
      if (control || !last) continue;
      const text = Buffer.concat(message).toString();
      message = [];
      if (text) doorEvents(text).forEach(count);
    }
  };
  const taking = (async () => {
    while (!stopped && !failure) {
      await sleep(catchingUp ? 1 : SLOW_PAGE_TAKE_EVERY_MS);
      const chunk = catchingUp ? socket.read() : (socket.read(Math.min(SLOW_PAGE_TAKE_BYTES, socket.readableLength)) ?? socket.read());
      if (!chunk) continue;
      pending = Buffer.concat([pending, chunk]);
      try {
        frames();
      } catch (error) {
        failure = error;
      }
    }
  })();
  return {
    page,
    // Once nothing makes events any more: takes the rest as fast as it comes, until nothing
    // has come for half a second. What the page got and was told it missed is then complete.
    catchUp: async () => {
      catchingUp = true;
      let quietSince = performance.now();
      let seen = page.records + page.dropped;
      while (performance.now() - quietSince < 500 && !failure) {
        await sleep(10);
        if (page.records + page.dropped !== seen || pending.length > 0) {
          seen = page.records + page.dropped;
          quietSince = performance.now();
        }
      }
    },
    close: async () => {
      stopped = true;
      await taking;
      socket.destroy();
      if (failure) throw failure;
    },
  };
}

// The page that keeps up: takes every message as it comes and only counts it.
async function keepingUpPage(app) {
  const socket = new WebSocket(`${app.origin.replace('http', 'ws')}/events?token=${app.token}`);
  const page = { messages: 0 };
  socket.addEventListener('message', () => (page.messages += 1));
  await new Promise((resolve, reject) => {
    socket.addEventListener('open', resolve, { once: true });
    socket.addEventListener('error', reject, { once: true });
  });
  return { page, close: () => socket.close() };
}

// A Modbus TCP master reading one holding register per request; gives each answer's time.
async function modbusMaster(port) {
  const socket = net.connect({ host: '127.0.0.1', port, noDelay: true });
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  let received = Buffer.alloc(0);
  let waiting = null;
  socket.on('data', (chunk) => {
    received = Buffer.concat([received, chunk]);
    if (waiting && received.length >= 11) {
      received = received.subarray(11);
      waiting();
    }
  });
  let transaction = 0;
  return {
    ask: async () => {
      transaction = (transaction + 1) & 0xffff;
      const request = Buffer.from([transaction >> 8, transaction & 0xff, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1]);
      const started = performance.now();
      await new Promise((resolve) => {
        waiting = resolve;
        socket.write(request);
      });
      return performance.now() - started;
    },
    close: () => socket.destroy(),
  };
}

// Polls `ask` every `everyMs` until `running()` is false; gives the worst time and the count.
async function poll(ask, everyMs, running) {
  let worst = 0;
  let count = 0;
  while (running()) {
    worst = Math.max(worst, await ask());
    count += 1;
    await sleep(everyMs);
  }
  return { worst, count };
}

async function run(app, withSlowPage) {
  const pair = await terminalPair();
  const keepingUp = await keepingUpPage(app);
  const slow = withSlowPage ? await slowPage(app) : null;
  const config = { source: 0, serial: { port: pair.port, baud: 921600, data_bits: 8, stop_bits: 1, parity_bits: 0 } };
  const connected = await app.invoke('transport_connect', { config });
  if (connected.status !== 200) throw new Error(`connect failed: ${JSON.stringify(connected.body)}`);
  const modbusPort = 20000 + Math.floor(Math.random() * 20000);
  const serverStarted = await app.invoke('start_modbus_server', { port: modbusPort });
  if (serverStarted.status !== 200) throw new Error(`Modbus server failed: ${JSON.stringify(serverStarted.body)}`);
  const master = await modbusMaster(modbusPort);

  let streaming = true;
  let streamed = 0;
  const block = lines(1024, 64);
  const device = (async () => {
    while (streaming) {
      await pair.write(block);
      streamed += block.length;
    }
  })();
  const started = performance.now();
  const running = () => performance.now() - started < seconds * 1000;
  const [modbus, command] = await Promise.all([
    poll(() => master.ask(), MODBUS_POLL_MS, running),
    poll(
      async () => {
        const asked = performance.now();
        const answer = await app.invoke('transport_status', { source: 0 });
        if (answer.status !== 200) throw new Error(`transport_status failed: ${JSON.stringify(answer.body)}`);
        return performance.now() - asked;
      },
      COMMAND_POLL_MS,
      running,
    ),
  ]);
  streaming = false;
  await device;
  const disconnectAsked = performance.now();
  await app.invoke('transport_disconnect', { source: 0 });
  const disconnect = performance.now() - disconnectAsked;
  if (slow) await slow.catchUp();
  master.close();
  await app.invoke('stop_modbus_server');
  if (slow) await slow.close();
  keepingUp.close();
  await pair.close();
  return { modbus, command, disconnect, slow: slow?.page, streamedMb: streamed / 1e6 };
}

const app = await startApp();
try {
  const results = [];
  for (const withSlowPage of [false, true]) results.push(await run(app, withSlowPage));
  const [alone, slowed] = results;
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`${seconds} s per run, device at full speed (${alone.streamedMb.toFixed(0)} / ${slowed.streamedMb.toFixed(0)} MB streamed)`);
  console.log(`worst Modbus answer (every ${MODBUS_POLL_MS} ms)   without slow page: ${ms(alone.modbus.worst)}   with: ${ms(slowed.modbus.worst)}   (${alone.modbus.count} / ${slowed.modbus.count} requests)`);
  console.log(`worst command answer (every ${COMMAND_POLL_MS} ms)  without slow page: ${ms(alone.command.worst)}   with: ${ms(slowed.command.worst)}   (${alone.command.count} / ${slowed.command.count} calls)`);
  console.log(`disconnect after the stream          without slow page: ${ms(alone.disconnect)}   with: ${ms(slowed.disconnect)}`);
  const { slow } = slowed;
  // The Modbus server's updates go to the page too, so the events it was told it missed may
  // also count some of those.
  const made = slow.lastId - slow.firstId + 1;
  console.log(
    `slow page: got ${slow.records} of the ${made} records made from its first to its last, told of ${slow.dropped} events dropped;` +
      ` neither got nor counted: ${Math.max(0, made - slow.records - slow.dropped)}; cut: ${slow.cut}; out of order: ${slow.outOfOrder}`,
  );
} finally {
  await app.stop();
  removeHome(app.home);
}
