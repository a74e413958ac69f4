// The toolbox in Chromium against the real back end: opening the hub on a tool, moving between
// addresses inside the application (so that kept pages stay alive) and reading what a tool shows.
import { WAIT_MS, launchBrowser } from './browser.mjs';

export { WAIT_MS, launchBrowser };

/** A fresh page in English on the home page, with the door's token in its session. */
export async function openApp(browser, app) {
  const context = await browser.newContext({ locale: 'en-US' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  const page = await context.newPage();
  await page.goto(app.url);
  await page.locator('.bar-menu-btn').waitFor({ timeout: WAIT_MS });
  return { context, page };
}

/**
 * Navigates inside the running page, as the home page's entries do, without reloading it, and
 * waits until the page of the new address alone is on screen (a page transition shows both).
 */
export async function goInApp(page, address) {
  // A mark of its own per navigation: a kept page comes back with the mark it had when left.
  const mark = `${Date.now()}-${Math.random()}`;
  await page.evaluate(
    ([target, leaving]) => {
      document.querySelector('#app-area')?.firstElementChild?.setAttribute('data-e2e-leaving', leaving);
      window.history.pushState(null, '', target);
      window.dispatchEvent(new PopStateEvent('popstate', { state: null }));
    },
    [address, mark],
  );
  await page.waitForFunction((leaving) => {
    const shown = [...(document.querySelector('#app-area')?.children ?? [])];
    return (
      shown.length === 1 &&
      shown[0].getAttribute('data-e2e-leaving') !== leaving &&
      !/-(enter|leave)-active/.test(shown[0].className)
    );
  }, mark);
}

/** The hub instance of the current address (kept hubs of other addresses stay in the page, hidden). */
export function hub(page) {
  return page.locator('.tools-hub:visible');
}

/** The visible page of one tool in the current hub. */
export function tool(page, key) {
  return hub(page).locator(`[data-tool-page="${key}"]`);
}

export async function openTool(page, address, key) {
  await goInApp(page, address);
  await tool(page, key).waitFor({ state: 'visible', timeout: WAIT_MS });
  return tool(page, key);
}

/** Picks an option of a field's choice card or drop-down by its shown text. */
export async function choose(page, field, optionText) {
  await field.locator('.card-select, .q-select').first().click();
  await page.locator('.q-menu .q-item', { hasText: optionText }).first().click();
  await page.locator('.q-menu').waitFor({ state: 'detached', timeout: WAIT_MS });
}

/** Replaces a field's text and leaves the field, as a user tabbing on does. */
export async function fill(field, text) {
  const input = field.locator('input, textarea').first();
  // Entering a field may show its value anew (a hex field drops its blanks), so enter it first.
  await input.focus();
  await input.fill(text);
  await input.blur();
}

export async function noticeText(page, text) {
  await page.locator('.q-notification', { hasText: text }).first().waitFor({ timeout: WAIT_MS });
}
