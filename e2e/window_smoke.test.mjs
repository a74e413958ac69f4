// The real windows on a virtual X display: the program starts with its splash window and the
// hidden main window, the page hands over through window_start, keeps its local storage in the
// application's folder, and the main window then shows the front end on screen. Window
// requests made on the back end's threads reach the windows, and closing the last window
// ends the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import readline from 'node:readline';
import { promisify } from 'node:util';
import { APP_IDENTIFIER, appBinary, makeHome, removeHome, waitFor } from './support/app.mjs';

const run = promisify(execFile);
const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';
const outputDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'output');
const screen = { width: 1600, height: 1000 };
const mainWindow = { width: 1200, height: 820 };

// Xvfb picks a free display itself and writes its number to the given descriptor.
async function startXvfb({ width, height } = screen) {
  const size = `${width}x${height}x24`;
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  let written = '';
  child.stdio[3].on('data', (chunk) => (written += chunk));
  let ended = false;
  child.once('exit', () => (ended = true));
  const number = await waitFor(
    () => {
      if (ended) throw new Error(`Xvfb ended early: ${errors}`);
      return /^(\d+)\n/.exec(written)?.[1];
    },
    { what: 'Xvfb to choose a display' },
  );
  return { child, display: `:${number}` };
}

async function stop(child) {
  // A child that never started (no pid) has no exit to wait for.
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await exited;
  clearTimeout(timer);
}

// Any day's file: a run that passes midnight keeps the file of its start date.
function logText(home) {
  const folder = path.join(home, 'data', APP_IDENTIFIER, 'logs');
  if (!existsSync(folder)) return '';
  return readdirSync(folder)
    .filter((name) => /^\d{4}-\d{2}-\d{2}\.log$/.test(name))
    .map((name) => readFileSync(path.join(folder, name), 'utf8'))
    .join('');
}

// Whether any file below the folder holds the text, for data that WebKit keeps in files of
// its own layout (a journal file may vanish while it is looked at).
function anyFileHolds(folder, text) {
  if (!existsSync(folder)) return false;
  const holds = (file) => {
    try {
      return readFileSync(file).includes(text);
    } catch {
      return false;
    }
  };
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .some((entry) => holds(path.join(entry.parentPath ?? entry.path, entry.name)));
}

// The number of colours in a region of a picture and its brightest value (0 for all black).
async function regionStats(file, region) {
  const { stdout } = await run('convert', [file, '-crop', region, '+repage', '-format', '%k %[fx:maxima]', 'info:']);
  const [colours, brightest] = stdout.trim().split(' ').map(Number);
  return { colours, brightest };
}

// The program on its own virtual display, in a fresh home; `args` are added to its command line.
async function startWindowedApp(args = [], display = screen) {
  const home = makeHome();
  const started = { home, xvfb: undefined, app: undefined, errors: '', spawnError: undefined };
  try {
    started.xvfb = await startXvfb(display);
    started.display = { ...process.env, DISPLAY: started.xvfb.display };
    started.app = spawn(appBinary(), args, {
      env: {
        ...started.display,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        // No GPU on a virtual display: WebKit draws in software.
        LIBGL_ALWAYS_SOFTWARE: '1',
        WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    started.app.stderr.on('data', (chunk) => (started.errors += chunk));
    started.app.once('error', (error) => (started.spawnError = error));
    started.lines = readline.createInterface({ input: started.app.stdout });
    return started;
  } catch (error) {
    await stopWindowedApp(started);
    throw error;
  }
}

async function stopWindowedApp({ home, xvfb, app }) {
  if (app) await stop(app);
  if (xvfb) await stop(xvfb.child);
  removeHome(home);
}

function throwIfEnded({ app, errors, spawnError }) {
  if (spawnError) throw spawnError;
  if (app.exitCode !== null || app.signalCode !== null) {
    throw new Error(`the app ended early (${app.exitCode ?? app.signalCode}): ${errors}`);
  }
}

// The front end calls window_start some seconds after its first load.
async function waitForHandOver(started) {
  await waitFor(
    () => {
      throwIfEnded(started);
      return logText(started.home).includes('start......');
    },
    { timeoutMs: 60_000, intervalMs: 250, what: 'the page to call window_start' },
  );
}

test('the splash hands over to the main window on screen', { skip, timeout: 240_000 }, async () => {
  const started = await startWindowedApp();
  const { home, display } = started;
  try {
    await waitForHandOver(started);
    assert.match(logText(home), /\[INFO\]\[app_lib::api\] start\.\.\.\.\.\.$/m);

    // The first start's mark in the main page's local storage lands in the application's own
    // web data folder, where the next start finds it.
    const webData = path.join(home, 'data', APP_IDENTIFIER, 'webdata');
    await waitFor(() => anyFileHolds(webData, 'startup_animation_done'), {
      timeoutMs: 60_000,
      intervalMs: 500,
      what: 'local storage to be written to the web data folder',
    });

    // The main window sits at the screen's corner (no window manager places it) on a black
    // screen. Once its page has painted, that area is no longer one flat colour, and the page
    // reaches down to the window's bottom edge.
    const shot = path.join(home, 'window.png');
    const mainArea = `${mainWindow.width}x${mainWindow.height}+0+0`;
    const bottomEdge = `${mainWindow.width / 2}x4+${mainWindow.width / 4}+${mainWindow.height - 4}`;
    await waitFor(
      async () => {
        await run('import', ['-window', 'root', shot], { env: display });
        return (await regionStats(shot, mainArea)).colours > 1 && (await regionStats(shot, bottomEdge)).brightest > 0;
      },
      { timeoutMs: 60_000, intervalMs: 500, what: 'the main window to show its page' },
    );

    const bytes = readFileSync(shot);
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const { stdout } = await run('identify', ['-format', '%w %h', shot]);
    assert.equal(stdout.trim(), `${screen.width} ${screen.height}`);
    throwIfEnded(started);
    mkdirSync(outputDir, { recursive: true });
    copyFileSync(shot, path.join(outputDir, 'window.png'));
  } finally {
    await stopWindowedApp(started);
  }
});

// On a laptop screen of 1366 by 768 the main window of 1200 by 820 would reach 52 px below the
// screen. Cut to the screen, its page's bottom edge (a rounded corner, clear at the very corner
// pixel) lies on the screen's last row.
test('a main window taller than the screen is cut to it', { skip, timeout: 240_000 }, async () => {
  const laptop = { width: 1366, height: 768 };
  const started = await startWindowedApp([], laptop);
  try {
    await waitForHandOver(started);
    const shot = path.join(started.home, 'laptop.png');
    const lastRow = `${mainWindow.width / 2}x1+${mainWindow.width / 4}+${laptop.height - 1}`;
    const corner = `1x1+0+${laptop.height - 1}`;
    await waitFor(
      async () => {
        await run('import', ['-window', 'root', shot], { env: started.display });
        return (await regionStats(shot, lastRow)).brightest > 0;
      },
      { timeoutMs: 60_000, intervalMs: 500, what: 'the main window to show its page' },
    );
    assert.equal((await regionStats(shot, corner)).brightest, 0);
    throwIfEnded(started);
  } finally {
    await stopWindowedApp(started);
  }
});

test('window requests from the back end reach the real windows; closing the last one ends the program', {
  skip,
  timeout: 240_000,
}, async () => {
  const started = await startWindowedApp(['--door', '127.0.0.1:0']);
  try {
    const door = await new Promise((resolve, reject) => {
      started.lines.on('line', (line) => {
        const match = /^door: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/.exec(line);
        if (match) resolve(new URL(match[1]));
      });
      started.app.once('exit', () => reject(new Error(`the app ended early: ${started.errors}`)));
    });
    const invoke = async (command, args = {}) => {
      const response = await fetch(`${door.origin}/invoke/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Zelvoft-Token': door.searchParams.get('token') },
        body: JSON.stringify(args),
      });
      return { status: response.status, body: JSON.parse(await response.text()) };
    };
    // The main page loads and draws off screen while the splash shows: its window stays hidden
    // until the hand-over, which the first start holds back for 3.5 s after the page's load.
    assert.deepEqual(await invoke('plugin:window|is_visible', { label: 'main' }), { status: 200, body: false });
    assert.deepEqual(await invoke('plugin:window|is_visible', { label: 'waiting_window' }), { status: 200, body: true });
    await waitForHandOver(started);
    // The hand-over's close of the splash is carried out on the main loop soon after.
    await waitFor(
      async () => (await invoke('plugin:window|is_visible', { label: 'waiting_window' })).status === 400,
      { what: 'the splash window to be gone' },
    );

    assert.deepEqual(await invoke('plugin:window|is_visible', { label: 'main' }), { status: 200, body: true });
    assert.deepEqual(await invoke('plugin:window|is_always_on_top', { label: 'main' }), { status: 200, body: false });
    assert.deepEqual(await invoke('plugin:window|set_always_on_top', { label: 'main', value: true }), {
      status: 200,
      body: null,
    });
    assert.deepEqual(await invoke('plugin:window|is_always_on_top', { label: 'main' }), { status: 200, body: true });

    const exited = new Promise((resolve) => started.app.once('exit', (code, signal) => resolve({ code, signal })));
    // Closing the last window ends the program, which may come before the close's answer has
    // reached this side: the request then fails with the connection, and only the program's
    // clean end tells that the close was carried out.
    const closing = invoke('plugin:window|close', { label: 'main' }).catch((error) => ({ failed: error }));
    const ending = await Promise.race([
      exited,
      new Promise((resolve) => setTimeout(() => resolve('still running after 60 s'), 60_000).unref()),
    ]);
    assert.deepEqual(ending, { code: 0, signal: null });
    const answer = await closing;
    if (!answer.failed) assert.deepEqual(answer, { status: 200, body: null });
  } finally {
    await stopWindowedApp(started);
  }
});
