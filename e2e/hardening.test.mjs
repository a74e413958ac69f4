// Hostile calls through the door of the real binary: the process refuses them with a clear
// answer and goes on serving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appBinary, startApp, removeHome, makeHome } from './support/app.mjs';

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
