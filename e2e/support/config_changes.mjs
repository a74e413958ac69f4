// A change in every field group that a simulated profile has: the edited tree, the writes the
// device manager would list for it, and the paths that changed. Shared by the integration tests
// and the configuration benchmark.

/** The value at a dotted path whose steps may carry one list index: uart.cfg[0].baud. */
export const valueAt = (tree, path) =>
  path.split('.').reduce((node, step) => {
    const match = /^(\w+)\[(\d+)\]$/.exec(step);
    return match ? node?.[match[1]]?.[Number(match[2])] : node?.[step];
  }, tree);

/** `C` is the engine's Command enum; `edited` is changed in place. */
export function changesFor(C, profile, edited) {
  const changes = [];
  const paths = [];
  const change = (instr, index, path, value) => {
    const steps = path.split('.');
    const member = steps.pop();
    const parent = steps.length > 0 ? valueAt(edited, steps.join('.')) : edited;
    parent[member] = value;
    if (!changes.some((known) => known.instr === instr && known.index === index)) changes.push({ instr, index });
    paths.push(path);
  };
  change(C.Sf, 0, 'lorawan.sf', edited.lorawan.sf === 10 ? 9 : 10);
  change(C.Adr, 0, 'lorawan.adr', !edited.lorawan.adr);
  change(C.AppKey, 0, 'lorawan.app_key', '00112233445566778899aabbccddeeff');
  change(C.Window, 0, 'lorawan.window.rx1_delay', 2000);
  change(C.MulticastCfg, 0, 'lorawan.multicast.id', 7);
  change(C.TimeoutOrder, 0, 'timeout.activate_backoff_max', 600);
  if (profile === 'sht3x') {
    change(C.Period, edited.info.dev_type, 'sensor.send_period', 120);
    change(C.UpDown, 0, 'sensor.temp.up', 55);
    change(C.UpDown, 1, 'sensor.humi.up', 95);
  }
  if (profile === 'door_magnet') {
    change(C.Bluetooth, 0, 'bluetooth.name', 'Door-2');
    change(C.Period, 0, 'sensor.send_period', 300);
  }
  if (profile.startsWith('dtu')) {
    const slot = profile === 'dtu' ? 16 : 8;
    change(C.CollectionLatency, 0, 'uart.wait_delay', 500);
    change(C.Baud, 0, 'uart.cfg[0].baud', 9);
    change(C.ItermScript, slot, `script[${slot}].hex`, '010300000001840a');
    change(C.ItermPeriod, slot, `script[${slot}].period`, 120);
    change(C.ItermSwitch, slot, `script[${slot}].is_open`, true);
  }
  if (profile.startsWith('rtu')) {
    change(C.RtuBase, 0, 'heartbeat_interval', 120);
    change(C.RtuRelayGeneral, 0, 'relays[0].pulse_ms', 2000);
    change(C.RtuRelayLinkage, 6, 'relays[1].rules[2].action', 2);
    change(C.RtuAnalog, 0, 'analogs[0].upper_limit', 18000);
    change(C.RtuInput, 1, 'inputs[1].monitor_mode', 1);
    change(C.ItermRemoteInoutput, 1, 'script_events[1].enable', true);
    change(C.ItermPeriod, 1, 'script[1].period', 120);
  }
  return { changes, paths };
}
