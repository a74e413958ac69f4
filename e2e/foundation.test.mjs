// The path every later feature stands on: the back end starts headless with its door, the
// page loads from the embedded assets in Chromium, hands over to the main window, and the
// dispatcher answers through the door.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appBinary, startApp, removeHome, waitFor, makeHome } from './support/app.mjs';
import { launchBrowser } from './support/browser.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

test('the dispatcher answers through the door', { skip }, async () => {
  const app = await startApp();
  try {
    assert.deepEqual(await app.invoke('nope'), { status: 400, body: { error: 'Command nope not found' } });
    assert.deepEqual(await app.invoke('get_platform'), { status: 200, body: 'windows' });
    assert.deepEqual(await app.invoke('transport_send', { data: '00' }), {
      status: 400,
      body: {
        error:
          'invalid args `sendHex` for command `transport_send`: command transport_send missing required key sendHex',
      },
    });
    assert.deepEqual(await app.invoke('window_start'), { status: 200, body: null });
    await waitFor(() => app.logText().includes('[INFO][app_lib::api] start......'), { what: 'start......' });

    assert.equal((await app.invoke('get_platform', {}, { token: 'wrong' })).status, 403);
    const bare = await fetch(`${app.origin}/invoke/get_platform`, { method: 'POST', body: '{}' });
    assert.equal(bare.status, 403);
    assert.equal((await fetch(`${app.origin}/index.html`)).status, 403);
  } finally {
    await app.stop();
    removeHome(app.home);
  }
});

test('the page hands over to the main window and a second start skips the resource copy', { skip }, async () => {
  const home = makeHome();
  const browser = await launchBrowser();
  try {
    const first = await startApp({ home });
    try {
      const page = await browser.newPage();
      await page.goto(first.url);
      await waitFor(() => first.logText().includes('start......'), { what: 'the page to call window_start' });
      assert.equal(await page.evaluate(() => localStorage.getItem('startup_animation_done')), 'true');
      assert.ok(await page.evaluate(() => document.documentElement.classList.contains('platform-desktop')));
      assert.match(first.logText(), /Resources directory not found! Copying full resources folder from/);
    } finally {
      await first.stop();
    }
    const second = await startApp({ home });
    try {
      await waitFor(() => second.logText().includes('skipping copy.'), { what: 'the skip line' });
      assert.match(second.logText(), /Resources directory already exists at ".*\/resources", skipping copy\./);
    } finally {
      await second.stop();
    }
  } finally {
    await browser.close();
    removeHome(home);
  }
});

test('the splash page is served from the embedded assets', { skip }, async () => {
  const app = await startApp();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(app.url);
    const response = await page.goto(`${app.origin}/waiting.html`);
    assert.equal(response.status(), 200);
    assert.equal(await page.title(), 'Zelvoft - Loading');
  } finally {
    await browser.close();
    await app.stop();
    removeHome(app.home);
  }
});
