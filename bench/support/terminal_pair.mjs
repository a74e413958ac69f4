// A device for the stream benchmarks: two pseudo-terminals joined by socat (the device writes
// one, the program opens the other, which a simulator on one terminal could not pace), and the
// numbered lines it sends.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, openSync, realpathSync, rmSync, writeSync } from 'node:fs';
import { open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { waitFor } from '../../e2e/support/app.mjs';

// Numbered lines of exactly `length` bytes, LF included.
export function lines(count, length, first = 0) {
  const parts = [];
  for (let n = first; n < first + count; n += 1) parts.push(String(n).padStart(length - 1, '0').slice(-(length - 1)) + '\n');
  return Buffer.from(parts.join(''), 'latin1');
}

// Two pseudo-terminals joined by socat: the device writes one, the reader opens the other.
export async function terminalPair() {
  const folder = mkdtempSync(path.join(tmpdir(), 'zelvoft-bench-'));
  const device = path.join(folder, 'device');
  const port = path.join(folder, 'port');
  const relay = spawn('socat', [`PTY,raw,echo=0,link=${device}`, `PTY,raw,echo=0,link=${port}`], { stdio: 'ignore' });
  await waitFor(() => existsSync(device) && existsSync(port), { what: 'the terminal pair' });
  const fd = openSync(device, 'r+');
  const handle = await open(device, 'r+');
  return {
    port: realpathSync(port),
    writeNow: (bytes) => writeSync(fd, bytes),
    write: (bytes) => handle.write(bytes),
    close: async () => {
      await handle.close();
      relay.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

