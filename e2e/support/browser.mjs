// Debian's Chromium driven by playwright-core: headless, with a fresh profile and none of the
// background traffic that this machine's closed network would refuse.
import { chromium } from 'playwright-core';

export const WAIT_MS = 30_000;

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** A fresh page in English on a 1366×768 screen, with its context to close; `options` add to the context's. */
export async function newEnglishPage(browser, options = {}) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1366, height: 768 }, ...options });
  return { context, page: await context.newPage() };
}

/** A fresh English page on the application's home page, with the door's token in its session. */
export async function openHome(browser, app, options = {}) {
  const { context, page } = await newEnglishPage(browser, options);
  await page.goto(app.url);
  await page.locator('.desktop-home').waitFor({ timeout: WAIT_MS });
  return { context, page };
}

/** A fresh English page on `address` inside the application, entered through the home page. */
export async function openAppAt(browser, app, address, options = {}) {
  const { context, page } = await openHome(browser, app, options);
  await page.goto(new URL(address, app.origin).href);
  return { context, page };
}
