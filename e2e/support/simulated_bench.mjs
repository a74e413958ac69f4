// The set-up of a page test against simulated serial devices: before the file's tests, one
// simulator per profile on a link of its own and the app listing those links; after them, all
// of it ended. Call it once at the top of a test file: it registers the file's hooks.
import { after, before } from 'node:test';
import { startSimulatedPorts } from './devsim.mjs';
import { startTestBench } from './test_bench.mjs';

/** profiles: { name: [profile, devEui] }. The answer's bench, devices and ports are there once the tests run. */
export function useSimulatedBench(profiles, skip) {
  const setup = {};
  let simulated;
  before(async () => {
    if (skip) return;
    simulated = await startSimulatedPorts(profiles);
    setup.devices = simulated.devices;
    setup.ports = simulated.ports;
    setup.bench = await startTestBench({ serialPorts: Object.values(simulated.ports) });
  });
  after(async () => {
    await setup.bench?.stop();
    await simulated?.stop();
  });
  return setup;
}
