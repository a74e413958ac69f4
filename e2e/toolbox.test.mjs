// The toolbox's back end through the door, as its pages use it: the gateway load answer, and
// the Modbus TCP server driven by the page's own client request, with the store's update event
// on the event socket after each request it serves.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

// A loopback port that nothing listens on right now.
async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

test('the gateway load of the page defaults', { skip, timeout: 60_000 }, async () => {
  const app = await startApp();
  try {
    const config = { typ: 0, sf: 7, bw: 125000, period: 60, payload_len: 51, channel: 8, cr: 1, adr: false, crc: true,
      explicit_header: true, lead_code: 8 };
    const answer = await app.invoke('calculate_gateway_load', { config });
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body, { up_max: 4676, up_min: 883, up_rec: 2338, down: 584, toa: '102.656', tim: 102.65599999999999 });
  } finally {
    await app.stop();
    removeHome(app.home);
  }
});

test('the Modbus TCP server serves the client request and tells the page', { skip, timeout: 60_000 }, async () => {
  const app = await startApp();
  const events = await app.openEvents();
  try {
    const port = await freePort();
    assert.deepEqual(await app.invoke('start_modbus_server', { port }), { status: 200, body: null });
    assert.deepEqual(await app.invoke('start_modbus_server', { port }), { status: 400, body: { error: 'Server is already running' } });
    await app.invoke('set_modbus_server_data', { regType: 'HoldingRegister', address: 7, value: 4242 });

    const req = { host: '127.0.0.1', port, unit_id: 1, function_code: 3, address: 6, quantity: 2 };
    assert.deepEqual(await app.invoke('modbus_client_request', { req }), {
      status: 200,
      body: { success: true, data: [0, 4242], error: null },
    });
    const write = { ...req, function_code: 16, values: [1, 2] };
    assert.deepEqual((await app.invoke('modbus_client_request', { req: write })).body, { success: true, data: null, error: null });
    await waitFor(() => events.events.filter((event) => event.event === 'modbus-server-update').length >= 2, { what: 'two update events' });
    assert.ok(events.events.filter((event) => event.event === 'modbus-server-update').every((event) => event.payload === null));

    const listing = (await app.invoke('get_modbus_server_data')).body;
    assert.deepEqual(listing, [
      { reg_type: 'HoldingRegister', address: 6, value: 1 },
      { reg_type: 'HoldingRegister', address: 7, value: 2 },
    ]);
    assert.deepEqual(await app.invoke('stop_modbus_server'), { status: 200, body: null });
    // The stop does not wait for the listener to close; a moment later connections are refused.
    const refused = await waitFor(async () => {
      const answer = await app.invoke('modbus_client_request', { req });
      return answer.status === 400 && answer;
    }, { what: 'the refusal' });
    assert.match(refused.body.error, /^Connection failed: /);
  } finally {
    events.close();
    await app.stop();
    removeHome(app.home);
  }
});
