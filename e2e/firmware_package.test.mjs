// The firmware package check end to end: parse_ota_v1_file reads a file only after the user
// picked it in the shell's file dialog (scripted in a headless run) or when it lies inside the
// application's folders, and answers the image record through the door (the bytes of a valid
// image only); the page can read the upload's key prefix setting from the configuration folder;
// a named pipe under a firmware name is refused at once instead of holding the door's workers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { APP_IDENTIFIER, appBinary, makeHome, removeHome, startApp } from './support/app.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

function bootloaderFile(size) {
  const image = Buffer.alloc(size + 4);
  for (let index = 0; index < size; index++) image[index] = (index * 13 + 1) & 0xff;
  image.writeUInt32LE(zlib.crc32(image.subarray(0, size)), size);
  return image;
}

test('a firmware file is read once picked, and only then', { skip, timeout: 120_000 }, async () => {
  const home = makeHome();
  const outside = path.join(home, 'downloads');
  mkdirSync(outside, { recursive: true });
  const picked = path.join(outside, 'Boot.BL.ota');
  const image = bootloaderFile(300);
  writeFileSync(picked, image);
  writeFileSync(path.join(outside, 'other.ota'), image);
  const config = path.join(home, 'config', APP_IDENTIFIER, 'firmware');
  mkdirSync(config, { recursive: true });
  writeFileSync(path.join(config, 'kept.bl.ota'), image);
  const script = path.join(home, 'dialogs.json');
  writeFileSync(script, JSON.stringify({ open: [picked] }));

  const app = await startApp({ home, env: { ZELVOFT_DIALOG_SCRIPT: script } });
  try {
    const before = await app.invoke('parse_ota_v1_file', { path: picked, protocolCfgVersion: null });
    assert.deepEqual(before, { status: 400, body: { error: `Failed to read OTA file: not a file chosen in the dialog: ${picked}` } });

    const chosen = await app.invoke('plugin:dialog|open', { options: { multiple: false, filters: [{ name: 'Firmware', extensions: ['zip', 'ota', 'bin'] }] } });
    assert.deepEqual(chosen, { status: 200, body: picked });

    const answer = await app.invoke('parse_ota_v1_file', { path: picked, protocolCfgVersion: 5 });
    assert.equal(answer.status, 200);
    assert.equal(answer.body.input_kind, 'raw_image');
    assert.equal(answer.body.valid, true);
    assert.equal(answer.body.image_size, 300);
    assert.deepEqual(answer.body.decoded_bytes, [...image]);

    const other = await app.invoke('parse_ota_v1_file', { path: path.join(outside, 'other.ota') });
    assert.equal(other.status, 400);

    const kept = await app.invoke('parse_ota_v1_file', { path: path.join(config, 'kept.bl.ota') });
    assert.equal(kept.status, 200);
    assert.equal(kept.body.valid, true);

    // The upload's key prefix setting is read the way the page reads it.
    const settings = { keyPrefix: '0f1e2d3c4b5a69788796a5b4' };
    writeFileSync(path.join(config, '..', 'ota_settings.json'), JSON.stringify(settings));
    const read = await app.invoke('plugin:fs|read_text_file', { path: 'ota_settings.json', options: { baseDir: 13 } });
    assert.deepEqual(read, { status: 200, body: JSON.stringify(settings) });
  } finally {
    await app.stop();
    removeHome(home);
  }
});

test('a file that fails its check answers its sizes without its bytes, and a named pipe is refused at once', { skip, timeout: 120_000 }, async () => {
  const home = makeHome();
  const config = path.join(home, 'config', APP_IDENTIFIER, 'firmware');
  mkdirSync(config, { recursive: true });
  const broken = bootloaderFile(300);
  broken[0] ^= 1;
  writeFileSync(path.join(config, 'broken.bl.ota'), broken);
  const pipe = path.join(config, 'pipe.ota');
  execFileSync('mkfifo', [pipe]);

  const app = await startApp({ home });
  try {
    const answer = await app.invoke('parse_ota_v1_file', { path: path.join(config, 'broken.bl.ota') });
    assert.equal(answer.status, 200);
    assert.equal(answer.body.valid, false);
    assert.equal(answer.body.error_message, 'Bootloader 镜像 CRC 无效或缺少尾部 CRC 信息');
    assert.equal(answer.body.raw_file_size, 304);
    assert.equal(answer.body.decoded_file_size, 304);
    assert.deepEqual(answer.body.decoded_bytes, []);

    // More pipes than the door has workers: every one is refused and the door still answers.
    const refused = await Promise.all(Array.from({ length: 10 }, () => app.invoke('parse_ota_v1_file', { path: pipe })));
    for (const each of refused) assert.deepEqual(each, { status: 400, body: { error: 'Failed to read OTA file: not a regular file' } });
    assert.equal((await app.invoke('get_platform')).status, 200);
  } finally {
    await app.stop();
    removeHome(home);
  }
});
