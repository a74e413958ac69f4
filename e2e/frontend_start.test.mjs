// The built front end in a real browser, opened through a stand-in for the back end's loopback
// door: the page must boot on the home page from its own assets only, hand over with
// `window_start` after its load, ask the platform, and keep the door token across navigations.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { waitFor } from './support/app.mjs';
import { launchBrowser } from './support/browser.mjs';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const TOKEN = 'e2e-token-7f3a';
const WAIT_MS = 30_000;

/** The hand-over's own commands, apart from the title bar's and the logger's shell commands. */
// The home page asks for ports and links as soon as it is shown; only the hand-over is checked.
const HAND_OVER_COMMANDS = new Set(['window_start', 'get_platform']);
const handOverCalls = (calls) => calls.filter((call) => HAND_OVER_COMMANDS.has(call.command ?? call));

const contentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

/** The build next to the executable when there is one, else a fresh build of our own. */
function frontEndBuild() {
  const candidates = [process.env.ZELVOFT_DIST, process.env.ZELVOFT_BIN && join(dirname(process.env.ZELVOFT_BIN), 'dist')];
  const existing = candidates.find((folder) => folder && existsSync(join(folder, 'index.html')));
  if (existing) return { folder: existing, cleanUp: () => {} };
  const folder = mkdtempSync(join(tmpdir(), 'zelvoft-dist-'));
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '--outDir', folder, '--emptyOutDir'], {
    cwd: repoRoot,
    stdio: 'inherit',
  });
  return { folder, cleanUp: () => rmSync(folder, { recursive: true, force: true }) };
}

/** Serves the build like the asset protocol (unknown paths get the main page) and answers commands. */
function startDoor(folder) {
  const calls = [];
  const refused = [];
  const answers = { window_start: null, get_platform: 'windows' };
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://door');
    const command = url.pathname.startsWith('/invoke/') ? decodeURIComponent(url.pathname.slice(8)) : null;
    if (command !== null && request.method === 'POST') {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        const reply = (status, value) => {
          response.writeHead(status, { 'Content-Type': 'application/json' });
          response.end(JSON.stringify(value));
        };
        if (request.headers['x-zelvoft-token'] !== TOKEN) {
          refused.push(command);
          return reply(403, { error: 'invalid token' });
        }
        calls.push({ command, args: JSON.parse(body) });
        if (!(command in answers)) return reply(400, { error: `unknown command ${command}` });
        reply(200, answers[command]);
      });
      return;
    }
    const asset = normalize(join(folder, decodeURIComponent(url.pathname)));
    const file = asset.startsWith(folder) && existsSync(asset) && extname(asset) ? asset : join(folder, 'index.html');
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolveStart) =>
    server.listen(0, '127.0.0.1', () => resolveStart({ server, calls, refused, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

let build;
let door;
let browser;

before(async () => {
  build = frontEndBuild();
  door = await startDoor(build.folder);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  door?.server.close();
  build?.cleanUp();
});

test('the main page boots from its own assets and hands over to the main window', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const foreignRequests = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(door.origin) && !request.url().startsWith('data:')) foreignRequests.push(request.url());
  });
  door.calls.length = 0;

  await page.goto(`${door.origin}/?token=${TOKEN}`);
  await page.locator('.desktop-home').waitFor({ timeout: WAIT_MS });
  assert.equal(new URL(page.url()).pathname, '/home');
  assert.match(await page.locator('html').getAttribute('class'), /\bplatform-desktop\b/);
  assert.match(await page.locator('body').getAttribute('class'), /\bplatform-desktop\b/);

  // First start: the splash plays to its end before the hand-over.
  await waitFor(() => door.calls.some((call) => call.command === 'get_platform'), { what: 'the hand-over' });
  assert.deepEqual(handOverCalls(door.calls).slice(0, 2), [
    { command: 'window_start', args: {} },
    { command: 'get_platform', args: {} },
  ]);
  await waitFor(async () => (await page.evaluate(() => localStorage.getItem('startup_animation_done'))) === 'true', {
    what: 'the start-up flag',
  });
  assert.match(await page.locator('html').getAttribute('class'), /\bplatform-desktop\b/);

  const iconFontReady = await page.evaluate(async () => {
    await document.fonts.ready;
    return document.fonts.check('22px "Material Icons"');
  });
  assert.equal(iconFontReady, true);
  // The Latin text font comes from the build itself; Chinese falls to the desktop's CJK font.
  const textFont = await page.evaluate(async () => {
    await document.fonts.load('14px Roboto');
    const faces = [...document.fonts].filter((face) => face.family.replaceAll('"', '') === 'Roboto');
    return { loaded: faces.some((face) => face.status === 'loaded'), stack: getComputedStyle(document.body).fontFamily };
  });
  assert.equal(textFont.loaded, true);
  assert.match(textFont.stack, /^"?Roboto"?, "Noto Sans CJK SC", "Noto Sans CJK TC"/);
  assert.deepEqual(foreignRequests, []);

  // A later load without the token in the address still reaches the door (session storage).
  door.calls.length = 0;
  await page.goto(`${door.origin}/home`);
  await waitFor(() => door.calls.some((call) => call.command === 'window_start'), { what: 'the second hand-over' });
  await context.close();
});

test('a refused hand-over stores no start-up flag and asks no platform', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  door.calls.length = 0;
  door.refused.length = 0;
  const refusal = page.waitForResponse((response) => response.url().endsWith('/invoke/window_start'), { timeout: WAIT_MS });
  await page.goto(`${door.origin}/?token=wrong`);
  assert.equal((await refusal).status(), 403);
  // The rejection ends the hand-over before anything else is asked or stored.
  await page.evaluate(() => new Promise((resolveFrame) => requestAnimationFrame(() => setTimeout(resolveFrame, 0))));
  assert.equal(await page.evaluate(() => localStorage.getItem('startup_animation_done')), null);
  assert.deepEqual(handOverCalls(door.refused), ['window_start']);
  assert.deepEqual(handOverCalls(door.calls), []);
  await context.close();
});

test('the splash page is static', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${door.origin}/waiting.html`);
  assert.equal(await page.title(), 'Zelvoft - Loading');
  assert.equal(await page.locator('script').count(), 0);
  assert.equal(await page.locator('svg text').count(), 3);
  assert.equal(await page.locator('svg text.letters tspan').count(), 7);
  await context.close();
});
