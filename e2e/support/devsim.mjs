// Starts the device simulator (zelvoft-devsim) and steers it over its control socket: one
// JSON command per line, one reply line each. The simulator ends when this process closes
// its standard input, so it never outlives a test run.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const START_LIMIT_MS = 10_000;
/** Enough for a few heartbeats of the slowest polling device (a DTU asks every 5 s). */
const HEARTBEATS_LIMIT_MS = 40_000;

/** ZELVOFT_DEVSIM_PATH, else the simulator beside the application binary (ZELVOFT_BIN). */
export function devsimBinary() {
  if (process.env.ZELVOFT_DEVSIM_PATH) return process.env.ZELVOFT_DEVSIM_PATH;
  const beside = process.env.ZELVOFT_BIN && path.join(path.dirname(process.env.ZELVOFT_BIN), 'zelvoft-devsim');
  return beside && existsSync(beside) ? beside : '';
}

const toHex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();

export class Devsim {
  constructor(child, port, socket) {
    this.child = child;
    /** The pseudo-terminal to open as the serial port. */
    this.port = port;
    this.socket = socket;
    this.replies = [];
    this.waiting = [];
    this.queue = Promise.resolve();
    readline.createInterface({ input: socket }).on('line', (line) => {
      const reply = JSON.parse(line);
      const waiter = this.waiting.shift();
      if (waiter) waiter.resolve(reply);
    });
    socket.on('close', () => {
      for (const waiter of this.waiting.splice(0)) waiter.reject(new Error('the simulator closed its control socket'));
    });
  }

  /** Sends one command; resolves with its reply, rejects when the simulator answers an error. */
  command(request) {
    const run = async () => {
      const reply = await new Promise((resolve, reject) => {
        this.waiting.push({ resolve, reject });
        this.socket.write(`${JSON.stringify(request)}\n`);
      });
      if (!reply.ok) throw new Error(`simulator refused ${JSON.stringify(request)}: ${reply.error}`);
      return reply;
    };
    // One command at a time, so replies pair with their commands.
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => {});
    return result;
  }

  /**
   * { baud, stop_bits, hung_up, received: Buffer, unread } — baud and stop_bits are null once hung
   * up; unread counts the bytes written to the device that wait in the terminal, not read by it.
   */
  async state() {
    const reply = await this.command({ op: 'state' });
    return {
      baud: reply.baud,
      stop_bits: reply.stop_bits,
      hung_up: reply.hung_up,
      received: Buffer.from(reply.received_hex, 'hex'),
      unread: reply.unread,
    };
  }

  send(bytes) {
    return this.command({ op: 'send', hex: toHex(bytes) });
  }

  sendText(text) {
    return this.command({ op: 'send_text', text });
  }

  /** Plays steps such as { text: 'AB' }, { pause_ms: 100 }, { hex: '0A' }; resolves when done. */
  play(steps) {
    return this.command({ op: 'script', steps });
  }

  clear() {
    return this.command({ op: 'clear' });
  }

  /** false: the device stops reading what the application writes, until set true again. */
  setReading(on) {
    return this.command({ op: 'reading', on });
  }

  hangUp() {
    return this.command({ op: 'hang_up' });
  }

  // The configuration-protocol device; the commands are described in tests/devsim/config_module.hpp.

  /** Loads a profile ("sht3x", "door_magnet", "dtu", "dtu_xv8", "rtu_km41", "rtu_km44"); options: { baud, dev_eui }. */
  configLoad(profile, options = {}) {
    return this.command({ ...options, op: 'config_load', profile });
  }

  configUnload() {
    return this.command({ op: 'config_unload' });
  }

  /** [{ name, device_type }] */
  async configProfiles() {
    return (await this.command({ op: 'config_profiles' })).profiles;
  }

  /** { profile, device_type, heartbeat, values: { key: hex }, sets: [{ key, instr, data, code }], set_frames, outputs, counters, heartbeats, muted_frames, … } */
  configState() {
    return this.command({ op: 'config_state' });
  }

  configClearSets() {
    return this.command({ op: 'config_clear_sets' });
  }

  /** Changes one held value: key such as '1C' or '40/1', bytes as hex text or bytes. */
  configSetValue(key, bytes) {
    return this.command({ op: 'config_set_value', key, hex: typeof bytes === 'string' ? bytes : toHex(bytes) });
  }

  /**
   * Merges faults: { clear, drop_replies, reply_delay_ms, error_codes, busy, split_at, split_pause_ms, frame_pause_ms, junk_hex, bad_checksums,
   * silent_heartbeats, unanswered_sets, mute_after_set_frames, frame_plan, replies_one_by_one, scan_start_reply,
   * scan_start_error, short_base_info, short_link_test, short_scan_results, answer_frame_faults, unasked_reports };
   * tests/devsim/config_faults.hpp describes them, tests/devsim/config_module.hpp the chosen-answer faults such as
   * answer_frame_faults: [{ answer: 1, carrying: '54', frame: 0, action: 'damage' | 'drop' | 'cut' }].
   */
  configFault(faults) {
    return this.command({ ...faults, op: 'config_fault' });
  }

  /** Resolves once the device has given every answer its answer_frame_faults and unasked_reports were waiting for (a repeating one never is). */
  async waitForAnswerFaultsUsed({ timeoutMs = HEARTBEATS_LIMIT_MS } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const { faults } = await this.configState();
      const left = [...faults.answer_frame_faults, ...faults.unasked_reports];
      if (left.length === 0) return;
      if (Date.now() > deadline) throw new Error(`the device still waits to give the answers of ${JSON.stringify(left)}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  /** Changes the sensor readings the device holds, one number per channel from the first, without reporting them. */
  async configSensorValues(values) {
    const held = (await this.configState()).values;
    for (const [channel, value] of values.entries()) {
      const key = `54/${channel}`;
      if (held[key] === undefined) throw new Error(`the device has no sensor channel ${channel}`);
      const number = Buffer.alloc(4);
      number.writeFloatBE(value);
      // The device type, then the reading.
      await this.configSetValue(key, `${held[key].slice(0, 2)}${toHex(number)}`);
    }
  }

  /** { link_test_ms, script_step_ms, scan_report_ms } */
  configTiming(timing) {
    return this.command({ ...timing, op: 'config_timing' });
  }

  /** An unsolicited report: { kind: 'sensor' | 'event' | 'rtu_packet' | 'tx_notify' | 'heartbeat', … }; an RTU packet may carry { analogs, inputs } per slot. */
  configReport(report) {
    return this.command({ ...report, op: 'config_report' });
  }

  // The point-to-point radio DTU; the commands are described in tests/devsim/at_module.hpp.

  /** { role, model, firmware, at_version, group, range, radio_ms, slaves: [{ node, busy, silent, data_hex, … }] } */
  atConfig(settings) {
    return this.command({ ...settings, op: 'at_config' });
  }

  /** Merges faults: { clear, tx_error, tx_errors, missing_done, split_lines, bad_lines }. */
  atFault(faults) {
    return this.command({ ...faults, op: 'at_fault' });
  }

  /** The DTU restarts and says +READY unasked. */
  atReady() {
    return this.command({ op: 'at_ready' });
  }

  /** { commands: ['AT', …], transactions } */
  atState() {
    return this.command({ op: 'at_state' });
  }

  /** Answers the automatic search's probe: { baud, model, device_type, dev_eui, behaviour, … }. */
  probeConfig(settings) {
    return this.command({ ...settings, op: 'probe_config' });
  }

  /** Polls until the bytes written to the device satisfy `done`; resolves with them. */
  async waitForReceived(done, { timeoutMs = 10_000, intervalMs = 10 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const { received } = await this.state();
      if (done(received)) return received;
      if (Date.now() > deadline) throw new Error(`the device did not receive the expected bytes; it has ${toHex(received)}`);
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
  }

  /** Resolves once the device has answered `count` more reads of its heartbeat than when called. */
  async waitForHeartbeats(count, { timeoutMs = HEARTBEATS_LIMIT_MS } = {}) {
    const { heartbeats: before } = await this.configState();
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const { heartbeats } = await this.configState();
      if (heartbeats >= before + count) return;
      if (Date.now() > deadline) throw new Error(`the device answered ${heartbeats - before} of ${count} heartbeats`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    await this.command({ op: 'quit' }).catch(() => {});
    this.socket.end();
    this.child.stdin.end();
    await exited;
  }
}

export async function startDevsim({ program = devsimBinary() } = {}) {
  if (!program) throw new Error('zelvoft-devsim not found: set ZELVOFT_DEVSIM_PATH or ZELVOFT_BIN');
  const child = spawn(program, ['--until-stdin-closes'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const start = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the simulator printed no start line')), START_LIMIT_MS);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line));
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the simulator ended early with ${code}`)));
  });
  const socket = net.createConnection(start.control);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  return new Devsim(child, start.port, socket);
}

/**
 * One simulator per named profile, each loaded with its DevEUI and listed under a link named
 * after it (`tty<name>`) in a fresh folder, as a page test's serial ports.
 * profiles: { name: [profile, devEui] }.
 */
export async function startSimulatedPorts(profiles) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'zelvoft-ports-'));
  const devices = {};
  const ports = {};
  const stop = async () => {
    for (const device of Object.values(devices)) await device.stop();
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    for (const [name, [profile, devEui]] of Object.entries(profiles)) {
      devices[name] = await startDevsim();
      await devices[name].configLoad(profile, { dev_eui: devEui });
      ports[name] = path.join(folder, `tty${name}`);
      symlinkSync(devices[name].port, ports[name]);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { devices, ports, stop };
}
