// A two-channel sensor in Chromium through the door, against the simulator on a pseudo-terminal:
// a live read is answered by one SensorData frame per channel and no frame says its channel, so
// the page knows the channel only from the frame's place in the answer. When one answer loses a
// frame (damaged, missing, or cut off just before the next one) or a frame of the device's own
// report comes in front of it, that answer may be lost, but no answer, that one included, may
// put the humidity on the temperature tile or the temperature on the humidity tile, and every
// later answer must show the device's readings on their own tiles, also once they change. An
// answer whose frames come paced apart is whole, and is shown as such.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { appBinary, waitFor } from './support/app.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openSerialConfig } from './support/config_page.mjs';
import { devsimBinary } from './support/devsim.mjs';
import { useSimulatedBench } from './support/simulated_bench.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const PROFILES = { sensor: ['sht3x', '00A1B2C3D4E5F6B1'] };
/** The readings the device holds at the start: temperature on channel 0, humidity on channel 1. */
const FIRST_READINGS = [23.5, 45.5];
const SENSOR_DATA = '54';
/** Heartbeats after the faulty answer: the one whose answer the fault may still cost, and one answered whole. */
const HEARTBEATS_TO_RECOVER = 2;
/** Heartbeats during which the tiles must stay right. */
const HEARTBEATS_WATCHED = 3;

const setup = useSimulatedBench(PROFILES, skip);

/** One frame of the next answer to a live read goes wrong. */
const nextLiveRead = (frame, action) => ({
  answer_frame_faults: [{ answer: 1, carrying: SENSOR_DATA, frame, action }],
});

// Each fault on each channel once; the rows with new readings also show that later answers follow the device.
const CASES = [
  { name: 'its humidity frame damaged', fault: nextLiveRead(1, 'damage') },
  { name: 'its temperature frame missing', fault: nextLiveRead(0, 'drop') },
  { name: 'its temperature frame cut off before the humidity frame', fault: nextLiveRead(0, 'cut') },
  { name: 'its humidity frame cut off before the next answer', fault: nextLiveRead(1, 'cut') },
  { name: 'its temperature frame damaged, and new readings after it', fault: nextLiveRead(0, 'damage'), readings: [19.25, 71.75] },
  { name: 'its humidity frame missing, and new readings after it', fault: nextLiveRead(1, 'drop'), readings: [19.25, 71.75] },
  { name: 'an unasked humidity frame in front', fault: { unasked_reports: [{ before_answer: 1, carrying: SENSOR_DATA, frames: [1] }] } },
  { name: 'an unasked temperature frame in front', fault: { unasked_reports: [{ before_answer: 1, carrying: SENSOR_DATA, frames: [0] }] } },
  // A sensor that measures each channel before it sends the channel's frame: every answer from
  // here on has its humidity frame 150 ms behind its temperature frame, and the first answer
  // after the new readings must already show them.
  { name: 'its frames 150 ms apart, every time, and new readings after it', fault: { frame_pause_ms: 150 }, readings: [19.25, 71.75] },
];

/** What a tile shows without a reading. */
const NO_VALUE = '--';
/** What the tiles show for these readings. */
const shown = ([temperature, humidity]) => ({ temperature: `${temperature.toFixed(2)}°C`, humidity: `${humidity.toFixed(2)}%` });

async function tiles(page) {
  const tile = (key) => page.locator(`[data-testid="sensor-panel"] .tile[data-key="${key}"] .tile__value`).innerText();
  return { temperature: await tile('temp'), humidity: await tile('humi') };
}

/** Waits until the tiles show `expected`; fails showing what they showed last. */
async function waitForTiles(page, expected, what) {
  let seen;
  const showing = async () => {
    seen = await tiles(page);
    return isDeepStrictEqual(seen, expected);
  };
  await waitFor(showing, { what, timeoutMs: WAIT_MS }).catch(() => assert.deepEqual(seen, expected, what));
}

/**
 * From now on the page notes every pair of values its tiles show, in order, however briefly;
 * `seen` gives them.
 */
async function watchTiles(page) {
  await page.evaluate(() => {
    const value = (key) => document.querySelector(`[data-testid="sensor-panel"] .tile[data-key="${key}"] .tile__value`)?.innerText;
    const seen = [];
    const note = () => {
      const pair = { temperature: value('temp'), humidity: value('humi') };
      const last = seen.at(-1);
      if (last?.temperature !== pair.temperature || last?.humidity !== pair.humidity) seen.push(pair);
    };
    note();
    // The whole page, so that a panel drawn anew is watched too.
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.tilesSeen = seen;
  });
  return { seen: () => page.evaluate(() => window.tilesSeen) };
}

/**
 * The sensor's page, opened on a device that holds the first readings, once they show on their
 * tiles and the heartbeat has answered; from then on every pair of values the tiles show is noted.
 */
async function openWatchedSensor() {
  const device = setup.devices.sensor;
  const [profile, devEui] = PROFILES.sensor;
  await device.configLoad(profile, { dev_eui: devEui });
  await device.configSensorValues(FIRST_READINGS);
  const opened = await openHome(setup.bench.browser, setup.bench.app);
  const { page } = opened;
  try {
    await openSerialConfig(page, setup.ports.sensor);
    await waitForTiles(page, shown(FIRST_READINGS), 'the values read on their tiles');
    await device.waitForHeartbeats(1);
    return { device, opened, page, watched: await watchTiles(page) };
  } catch (error) {
    await opened.context.close();
    throw error;
  }
}

for (const { name, fault, readings } of CASES) {
  test(`a live read answered with ${name} costs at most that answer and never shows a reading on the other channel's tile`, { skip, timeout: 180_000 }, async () => {
    const { device, opened, page, watched } = await openWatchedSensor();
    try {

      await device.configFault(fault);
      await device.waitForAnswerFaultsUsed();
      if (readings) await device.configSensorValues(readings);
      await device.waitForHeartbeats(HEARTBEATS_TO_RECOVER);
      for (let beat = 0; beat < HEARTBEATS_WATCHED; beat += 1) {
        assert.deepEqual(await tiles(page), shown(readings ?? FIRST_READINGS), `heartbeat ${HEARTBEATS_TO_RECOVER + beat} after the faulty answer`);
        await device.waitForHeartbeats(1);
      }
      assert.equal(await page.locator('[data-testid="device-online"]').innerText(), 'Online');
      // Not even for the answer the fault cost: a tile shows its own channel's readings, or none.
      const own = [FIRST_READINGS, readings ?? FIRST_READINGS].map(shown);
      const ownTemperatures = new Set([NO_VALUE, ...own.map((values) => values.temperature)]);
      const ownHumidities = new Set([NO_VALUE, ...own.map((values) => values.humidity)]);
      const seen = await watched.seen();
      const wrong = seen.filter(({ temperature, humidity }) => !ownTemperatures.has(temperature) || !ownHumidities.has(humidity));
      assert.deepEqual(wrong, [], `the tiles showed ${JSON.stringify(seen)}`);
    } finally {
      await opened.context.close();
      await device.configFault({ clear: true });
    }
  });
}

// A sensor that sends its own report of both channels just in front of every live answer: each
// answer comes with as many frames again as the sensor has channels, so none can be placed. The
// device still answers every heartbeat, so the page keeps it online, and no tile ever shows the
// other channel's reading.
test('a sensor that reports both channels in front of every live answer stays online and never shows a reading on the other tile', { skip, timeout: 180_000 }, async () => {
  const { device, opened, page, watched } = await openWatchedSensor();
  try {
    await device.configFault({ unasked_reports: [{ before_answer: 1, repeat: true, carrying: SENSOR_DATA, frames: 'all' }] });
    await device.configSensorValues([19.25, 71.75]);
    // More heartbeats than the page lets go unanswered before it ends the session.
    for (let beat = 0; beat < 12; beat += 1) {
      await device.waitForHeartbeats(1);
      assert.equal(await page.locator('[data-testid="device-online"]').innerText(), 'Online', `heartbeat ${beat + 1}`);
    }
    const seen = await watched.seen();
    const wrong = seen.filter(({ temperature, humidity }) => temperature !== shown(FIRST_READINGS).temperature || humidity !== shown(FIRST_READINGS).humidity);
    assert.deepEqual(wrong, [], `the tiles showed ${JSON.stringify(seen)}`);
  } finally {
    await opened.context.close();
    await device.configFault({ clear: true });
  }
});
