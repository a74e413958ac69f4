// The shell's plugin commands through the door, as the page calls them: the access check,
// the file-system scopes, the scripted dialogs of a headless run and the page's log lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { APP_IDENTIFIER, appBinary, startApp, removeHome, waitFor, makeHome } from './support/app.mjs';
import { serveSignedRelease } from './support/release_server.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

function prepareHome() {
  const home = makeHome();
  const config = path.join(home, 'config', APP_IDENTIFIER);
  mkdirSync(path.join(config, 'resources'), { recursive: true });
  writeFileSync(path.join(config, 'notes.json'), '{"saved":true}');
  mkdirSync(path.join(home, 'outside'));
  writeFileSync(path.join(home, 'outside', 'secret.txt'), 'secret');
  symlinkSync(path.join(home, 'outside'), path.join(config, 'link'));
  const picked = path.join(home, 'outside', 'serial.log');
  const script = path.join(home, 'dialogs.json');
  writeFileSync(script, JSON.stringify({ save: [picked] }));
  return { home, config, picked, script };
}

test('plugin commands pass the access check and stay within their scopes', { skip }, async () => {
  const { home, config, picked, script } = prepareHome();
  const app = await startApp({ home, env: { ZELVOFT_DIALOG_SCRIPT: script } });
  try {
    assert.deepEqual(await app.invoke('plugin:app|name'), { status: 200, body: 'Zelvoft' });
    assert.deepEqual(await app.invoke('plugin:haptics|vibrate', { duration: 5 }), {
      status: 400,
      body: { error: 'plugin haptics not found' },
    });
    assert.deepEqual(await app.invoke('plugin:window|show', { label: 'main' }), {
      status: 400,
      body: { error: 'Command plugin:window|show not allowed by ACL' },
    });

    const notes = path.join(config, 'notes.json');
    assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: notes }), {
      status: 200,
      body: '{"saved":true}',
    });
    for (const escape of [
      path.join(home, 'outside', 'secret.txt'),
      `${config}/../../outside/secret.txt`,
      path.join(config, 'link', 'secret.txt'),
    ]) {
      const answer = await app.invoke('plugin:fs|read_text_file', { path: escape });
      assert.equal(answer.status, 400, escape);
      assert.match(answer.body.error, /^forbidden path: /);
    }

    // A file the user chose in the save dialog may be written wherever it lies.
    assert.deepEqual(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'serial.log' } }), {
      status: 200,
      body: picked,
    });
    const written = await app.invoke('plugin:fs|write_text_file', { path: picked, data: 'RX 01 02' });
    assert.equal(written.status, 200, JSON.stringify(written.body));
    assert.equal(readFileSync(picked, 'utf8'), 'RX 01 02');
  } finally {
    await app.stop();
    removeHome(home);
  }
});

test('a log line of the page lands in the day\'s log file without its target', { skip }, async () => {
  const home = makeHome();
  const app = await startApp({ home });
  try {
    const sent = await app.invoke('plugin:log|log', {
      level: 4,
      message: 'Update check already running, skip.',
      location: 'warn@http://127.0.0.1/assets/index.js:12:34',
    });
    assert.equal(sent.status, 200, JSON.stringify(sent.body));
    const text = await waitFor(() => {
      const log = app.logText();
      return log.includes('Update check already running') ? log : '';
    }, { what: 'the page\'s log line' });
    assert.match(text, /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[WARN\] Update check already running, skip\.$/m);
    assert.doesNotMatch(text, /webview:/);
  } finally {
    await app.stop();
    removeHome(home);
  }
});


test('the updater finds, downloads, verifies and places a release from the configured server', { skip }, async () => {
  const home = makeHome();
  const release = await serveSignedRelease(home, { version: '26.9.0', notes: 'Faster scans', size: 120_000 });
  const app = await startApp({ home, env: release.env });
  const events = await app.openEvents();
  try {
    const found = await app.invoke('plugin:updater|check', {});
    assert.equal(found.status, 200, JSON.stringify(found.body));
    assert.equal(found.body.version, '26.9.0');
    assert.equal(found.body.currentVersion, '26.8.21-1147');

    const downloaded = await app.invoke('plugin:updater|download', { rid: found.body.rid, onEvent: 'download-1' });
    assert.equal(downloaded.status, 200, JSON.stringify(downloaded.body));
    {
      const progress = await waitFor(() => {
        const mine = events.events.filter((e) => e.event === 'update_download_progress');
        return mine.some((e) => e.payload.event === 'Finished') ? mine : null;
      }, { what: 'the download\'s progress events' });
      assert.deepEqual(progress[0].payload, { channel: 'download-1', event: 'Started', data: { contentLength: 120_000 } });
      const received = progress
        .filter((e) => e.payload.event === 'Progress')
        .reduce((sum, e) => sum + e.payload.data.chunkLength, 0);
      assert.equal(received, 120_000);
    }

    const installed = await app.invoke('plugin:updater|install', { updateRid: found.body.rid, bytesRid: downloaded.body });
    assert.equal(installed.status, 200, JSON.stringify(installed.body));
    assert.equal(installed.body, path.join(home, 'data', APP_IDENTIFIER, 'updates', 'zelvoft_26.9.0_amd64.deb'));
    assert.ok(readFileSync(installed.body).equals(release.packageBytes));
  } finally {
    events.close();
    await app.stop();
    release.stop();
    removeHome(home);
  }
});
