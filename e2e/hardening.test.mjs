// Hostile calls through the door of the real binary: the process refuses them with a clear
// answer and goes on serving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { APP_IDENTIFIER, appBinary, startApp, removeHome, makeHome, waitFor } from './support/app.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

function nested(depth) {
  return '['.repeat(depth) + ']'.repeat(depth);
}

async function postRaw(app, command, body) {
  const response = await fetch(`${app.origin}/invoke/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Zelvoft-Token': app.token },
    body,
  });
  return { status: response.status, body: await response.json() };
}

test('JSON nested too deeply is refused for every kind of command and the process goes on', { skip }, async () => {
  const home = makeHome();
  const app = await startApp({ home });
  try {
    const deep = nested(70_000);
    for (const [command, body] of [
      ['get_log_dir', `{"a":${deep},"b":1}`],
      ['plugin:app|name', `{"a":${deep}}`],
      ['plugin:log|log', `{"level":${deep},"message":"x"}`],
      ['plugin:path|resolve_directory', `{"directory":${deep}}`],
    ]) {
      assert.deepEqual(await postRaw(app, command, body), {
        status: 400,
        body: { error: 'JSON nested deeper than 64 levels' },
      }, command);
    }
    assert.deepEqual(await app.invoke('plugin:app|name'), { status: 200, body: 'Zelvoft' });
  } finally {
    await app.stop();
    removeHome(home);
  }
});

// Stand-ins for the desktop's launchers, found first on the PATH: gio records its call and
// holds on until the test releases it, then fails as gio does where it has no handler;
// xdg-open records what it was asked to open.
function standInLaunchers(home) {
  const bin = path.join(home, 'bin');
  mkdirSync(bin);
  const calls = path.join(home, 'calls');
  mkdirSync(calls);
  const release = path.join(home, 'release');
  const script = (name, body) => {
    writeFileSync(path.join(bin, name), `#!/bin/sh\n${body}\n`);
    chmodSync(path.join(bin, name), 0o755);
  };
  script('gio', `echo "$2" >> '${calls}/gio'\nwhile [ ! -e '${release}' ]; do sleep 0.05; done\nexit 2`);
  script('xdg-open', `echo "$1" >> '${calls}/xdg-open'`);
  const lines = (name) => {
    const file = path.join(calls, name);
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  };
  return { env: { PATH: `${bin}:${process.env.PATH}` }, lines, release: () => writeFileSync(release, '') };
}

test('slow launchers hold up no other command, and xdg-open opens what gio could not', { skip, timeout: 120_000 }, async () => {
  const home = makeHome();
  const launchers = standInLaunchers(home);
  const app = await startApp({ home, env: launchers.env });
  try {
    // At least as many launches as the runtime has workers.
    const count = Math.max(8, availableParallelism());
    const urls = Array.from({ length: count }, (_, i) => `https://example.invalid/${i}`);
    const opening = urls.map((url) => app.invoke('plugin:opener|open_url', { url }));
    await waitFor(() => launchers.lines('gio').length === count, { what: 'every launcher to start' });

    // Every launcher is still running: these are answered only if no worker waits on one.
    assert.deepEqual(await app.invoke('plugin:app|name'), { status: 200, body: 'Zelvoft' });
    assert.equal((await app.invoke('get_log_dir')).status, 200);

    launchers.release();
    for (const answer of await Promise.all(opening)) assert.deepEqual(answer, { status: 200, body: null });
    assert.deepEqual(launchers.lines('xdg-open').sort(), [...urls].sort());
  } finally {
    launchers.release();
    await app.stop();
    removeHome(home);
  }
});

test('a write through a link inside the scope to a missing file outside creates nothing outside', { skip }, async () => {
  const home = makeHome();
  const config = path.join(home, 'config', APP_IDENTIFIER);
  mkdirSync(config, { recursive: true });
  mkdirSync(path.join(home, 'outside'));
  const target = path.join(home, 'outside', 'planted.sh');
  symlinkSync(target, path.join(config, 'dangling'));
  const app = await startApp({ home });
  try {
    const answer = await app.invoke('plugin:fs|write_text_file', { path: path.join(config, 'dangling'), data: 'x' });
    assert.equal(answer.status, 400, JSON.stringify(answer.body));
    assert.equal(existsSync(target), false);

    const cut = await app.invoke('plugin:fs|write_text_file', { path: `${path.join(config, 'notes.txt')}\0.sh`, data: 'x' });
    assert.deepEqual(cut, {
      status: 400,
      body: { error: 'invalid args `path` for command `write_text_file`: the path holds a NUL byte' },
    });
    assert.equal(existsSync(path.join(config, 'notes.txt')), false);
  } finally {
    await app.stop();
    removeHome(home);
  }
});
