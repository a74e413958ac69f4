// Starts the real back end headless with its loopback door, in a temporary home, and talks
// to it the way the page does: POST /invoke/<command> and the /events WebSocket.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export const APP_IDENTIFIER = 'com.quorvenda.zelvoft.windows';

export function appBinary() {
  return process.env.ZELVOFT_BIN ?? '';
}

export function localDate(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function makeHome() {
  return mkdtempSync(path.join(tmpdir(), 'zelvoft-e2e-'));
}

export async function waitFor(check, { timeoutMs = 60_000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// The door sends one event as a record and several waiting ones as a list of records.
export function doorEvents(messageText) {
  const parsed = JSON.parse(messageText);
  return Array.isArray(parsed) ? parsed : [parsed];
}

export class RunningApp {
  constructor(child, home, url) {
    this.child = child;
    this.home = home;
    this.url = url;
    const parsed = new URL(url);
    this.origin = parsed.origin;
    this.token = parsed.searchParams.get('token');
  }

  logFile() {
    return path.join(this.home, 'data', APP_IDENTIFIER, 'logs', `${localDate()}.log`);
  }

  logText() {
    const file = this.logFile();
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }

  async invoke(command, args = {}, { token = this.token, headers = {} } = {}) {
    const response = await fetch(`${this.origin}/invoke/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zelvoft-Token': token, ...headers },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    let body;
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
    return { status: response.status, body };
  }

  // Collects the events that arrive on the door's WebSocket; `onMessage` sees every message
  // after its events were collected.
  async openEvents({ onMessage = () => {} } = {}) {
    const socket = new WebSocket(`${this.origin.replace('http', 'ws')}/events?token=${this.token}`);
    const events = [];
    socket.addEventListener('message', (message) => {
      events.push(...doorEvents(message.data));
      onMessage(events);
    });
    await new Promise((resolve, reject) => {
      socket.addEventListener('open', resolve, { once: true });
      socket.addEventListener('error', reject, { once: true });
    });
    return { events, close: () => socket.close() };
  }

  // A program that ignores SIGTERM must fail its test, not hang the whole run.
  async stop({ graceMs = 10_000 } = {}) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    let timer;
    const ended = await Promise.race([
      exited.then(() => true),
      new Promise((resolve) => (timer = setTimeout(() => resolve(false), graceMs))),
    ]);
    clearTimeout(timer);
    if (ended) return;
    this.child.kill('SIGKILL');
    await exited;
    throw new Error(`the app did not end within ${graceMs} ms of SIGTERM`);
  }
}

// env: extra environment; home: reuse a home of an earlier start.
export async function startApp({ home = makeHome(), env = {}, args = [] } = {}) {
  const child = spawn(appBinary(), ['--headless', '--door', '127.0.0.1:0', ...args], {
    env: {
      ...process.env,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the app printed no door line')), 30_000);
    lines.on('line', (line) => {
      const match = /^door: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => reject(new Error(`the app ended early with ${code}`)));
  });
  return new RunningApp(child, home, url);
}

export function removeHome(home) {
  rmSync(home, { recursive: true, force: true });
}
