// The front end's shell in Chromium against the real back end through its door: the bar menu
// switches theme and language (seen on the page and in local storage), the About dialog shows
// the application's name and version, and seven quick clicks on its version line open the
// engineering access-code prompt, which refuses a wrong code.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { APP_IDENTIFIER, appBinary, makeHome, removeHome, startApp, waitFor } from './support/app.mjs';
import { launchBrowser } from './support/browser.mjs';
import { serveSignedRelease } from './support/release_server.mjs';
import { openTool } from './support/toolbox_page.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';
const WAIT_MS = 30_000;

let app;
let browser;

before(async () => {
  if (skip) return;
  app = await startApp({ env: { ZELVOFT_UPDATE_ENDPOINT: 'https://127.0.0.1:9/latest.json' } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (app) removeHome(app.home);
});

/** A fresh page in Simplified Chinese, on the home page with the bar ready. */
async function openShell(running = app) {
  const context = await browser.newContext({ locale: 'zh-CN' });
  const page = await context.newPage();
  await page.goto(running.url);
  await page.locator('.bar-menu-btn').waitFor({ timeout: WAIT_MS });
  return { context, page };
}

async function chooseFromSubmenu(page, submenu, entry) {
  await page.locator('.bar-menu-btn').click();
  await page.locator(`[data-menu-item="${submenu}"]`).click();
  await page.locator(entry).click();
  // The choice closes the submenu and the bar menu together.
  await page.locator('.app-popover-card').first().waitFor({ state: 'detached', timeout: WAIT_MS });
}

/** A menu row's label, without the icon font's ligature text. */
const menuLabel = (page, id) => page.locator(`[data-menu-item="${id}"] :is(.bar-menu__label, .submenu-row__label)`).innerText();

const storage = (page, key) => page.evaluate((name) => localStorage.getItem(name), key);

/** What a shell command answers through the door, or undefined when the back end refuses it. */
async function answerOf(command) {
  const { status, body } = await app.invoke(command);
  return status === 200 ? body : undefined;
}

test('the theme submenu switches the theme on the page and in local storage', { skip }, async () => {
  const { context, page } = await openShell();
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'light');
  assert.equal(await storage(page, 'app_theme'), 'light');

  await chooseFromSubmenu(page, 'theme', '[data-theme-name="dark"]');
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'dark');
  assert.equal(await storage(page, 'app_theme'), 'dark');
  await waitFor(async () => (await page.locator('body').getAttribute('class')).includes('body--dark'), {
    what: "the kit's dark mode",
  });
  const kitDark = await page.evaluate(() => document.body.style.getPropertyValue('--q-dark'));
  assert.equal(kitDark, '#2c2c2e');

  // The choice survives a reload.
  await page.reload();
  await page.locator('.bar-menu-btn').waitFor({ timeout: WAIT_MS });
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'dark');

  await chooseFromSubmenu(page, 'theme', '[data-theme-name="gray"]');
  assert.equal(await storage(page, 'app_theme'), 'gray');
  await context.close();
});

test('the language submenu switches the texts at once and stores the choice', { skip }, async () => {
  const { context, page } = await openShell();
  await page.locator('.bar-menu-btn').click();
  assert.equal(await menuLabel(page, 'update'), '检查更新');
  await page.locator('.app-popover-backdrop').click();

  await chooseFromSubmenu(page, 'language', '[data-language="en"]');
  assert.equal(await storage(page, 'app_lang'), 'en');
  assert.equal(await page.locator('html').getAttribute('lang'), 'en');
  await page.locator('.bar-menu-btn').click();
  assert.equal(await menuLabel(page, 'update'), 'Check for Updates');
  assert.equal(await menuLabel(page, 'theme'), 'Theme');
  await page.locator('.app-popover-backdrop').click();

  await chooseFromSubmenu(page, 'language', '[data-language="cht"]');
  assert.equal(await storage(page, 'app_lang'), 'cht');
  await page.locator('.bar-menu-btn').click();
  assert.equal(await menuLabel(page, 'update'), '檢查更新');
  await context.close();
});

test('About shows the name and version, and seven quick clicks open the access-code prompt', { skip }, async () => {
  // Without an answer from the back end the dialog keeps its first values.
  const name = (await answerOf('plugin:app|name')) ?? 'maldrixon';
  const version = (await answerOf('plugin:app|version')) ?? '1.0.0';
  const { context, page } = await openShell();

  await page.locator('.bar-menu-btn').click();
  await page.locator('[data-menu-item="about"]').click();
  const about = page.locator('.about-dialog');
  await about.waitFor({ timeout: WAIT_MS });
  assert.equal(await about.locator('.about-dialog__name').innerText(), name);
  assert.equal(await about.locator('.about-dialog__version').innerText(), `Version\u00a0${version}`);
  // While a dialog is shown the bar's home and menu buttons are locked.
  assert.equal(await page.locator('.bar-menu-btn').isDisabled(), true);

  for (let click = 0; click < 7; click++) await about.locator('.about-dialog__version').click();
  await about.waitFor({ state: 'detached', timeout: WAIT_MS });
  const codeField = page.locator('.engineering-card__code input');
  await codeField.waitFor({ timeout: WAIT_MS });

  await codeField.fill('Abc123456');
  await codeField.press('Enter');
  await page.getByText('密码错误').waitFor({ timeout: WAIT_MS });
  assert.equal(await page.locator('.stats-card').count(), 0);
  assert.equal(await codeField.inputValue(), 'Abc123456');
  await context.close();
});

test('notices open below the title bar, and equal notices show as separate notices', { skip }, async () => {
  for (const size of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
    const { context, page } = await openShell();
    await page.setViewportSize(size);
    const generator = await openTool(page, '/desktop/toolbox?tool=modbusRtu', 'modbusRtu');
    // Notices slide in and close after 1.5 s: record where the list holding each new one starts.
    await page.evaluate(() => {
      window.__noticeTops = [];
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) {
            if (node instanceof Element && node.matches('.q-notification.app-toast--success')) {
              window.__noticeTops.push(node.closest('.q-notifications__list').getBoundingClientRect().top);
            }
          }
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    for (let click = 0; click < 3; click += 1) await generator.locator('[data-action="generate"]').click();
    await waitFor(async () => (await page.evaluate(() => window.__noticeTops.length)) === 3, { what: 'three equal notices' });
    const bar = await page.locator('#bar').boundingBox();
    for (const top of await page.evaluate(() => window.__noticeTops)) {
      assert.ok(top >= bar.y + bar.height, `a notice's list starts at ${top} px, above the bar's lower edge at ${bar.y + bar.height} px`);
    }
    await context.close();
  }
});

test("the page's log lines reach the day's log file without a target", { skip }, async () => {
  const { context } = await openShell();
  // Written once the hand-over has asked the platform (after the first start's splash delay).
  const line = await waitFor(
    () => app.logText().split('\n').find((text) => text.includes('Platform initialized: windows')),
    { what: 'the platform line in the log file' },
  );
  assert.match(line, /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[INFO\] Platform initialized: windows$/);
  await context.close();
});

test('a manual update check always ends in one of its dialogs', { skip }, async () => {
  const { context, page } = await openShell();
  await page.locator('.bar-menu-btn').click();
  await page.locator('[data-menu-item="update"]').click();
  // Without a reachable release server the check fails; with one it finds a release or none.
  const outcome = page.getByText(/^(检查更新失败|当前已是最新版本|发现新版本)$/);
  await outcome.waitFor({ timeout: WAIT_MS });
  if ((await outcome.innerText()) === '检查更新失败') {
    assert.notEqual(await page.locator('.updater-card__error').innerText(), '');
  }
  await context.close();
});


test('a found update shows its dialog, downloads with progress and stores the verified package', { skip }, async () => {
  const home = makeHome();
  const release = await serveSignedRelease(home, { version: '99.1.0', notes: 'Faster scans\n\nNew themes', size: 300_000 });
  const updatingApp = await startApp({ home, env: release.env });
  const { context, page } = await openShell(updatingApp);
  try {
    await page.locator('.bar-menu-btn').click();
    await page.locator('[data-menu-item="update"]').click();
    const card = page.locator('.updater-card--update');
    await card.waitFor({ timeout: WAIT_MS });
    assert.match(await card.innerText(), /发现新版本/);
    assert.match(await card.locator('.updater-card__version').nth(1).innerText(), /^99\.1\.0$/);
    assert.deepEqual(await card.locator('.updater-card__notes li').allInnerTexts(), ['Faster scans', '', 'New themes']);

    // The panel may come and go quickly: record what it showed while it was there.
    await page.evaluate(() => {
      window.__progressSeen = [];
      new MutationObserver(() => {
        const percent = document.querySelector('.updater-progress__percent');
        if (percent) window.__progressSeen.push(percent.textContent.trim());
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await card.getByText('下载', { exact: true }).click();

    const placed = path.join(home, 'data', APP_IDENTIFIER, 'updates', release.packageName);
    await waitFor(() => existsSync(placed), { what: 'the stored package' });
    await page.locator('.updater-progress').waitFor({ state: 'detached', timeout: WAIT_MS });
    const seen = await page.evaluate(() => window.__progressSeen);
    assert.ok(seen.every((text) => /^(\d{1,3}%|正在下载更新)$/.test(text)), seen.join(', '));
    // The percentage never falls and reaches 100 only when the download has finished.
    const percents = seen.filter((text) => text.endsWith('%')).map((text) => Number.parseInt(text, 10));
    assert.ok(percents.length > 0, 'the progress panel showed a percentage');
    assert.ok(percents.every((value, index) => index === 0 || value >= percents[index - 1]), percents.join(', '));
    assert.equal(percents.at(-1), 100);
  } finally {
    await context.close();
    await updatingApp.stop();
    release.stop();
    removeHome(home);
  }
});
