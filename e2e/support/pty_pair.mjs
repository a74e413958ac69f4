// A null-modem pair of pseudo-terminals for the Modbus RTU pages: one page serves on one end,
// the other sends on the other. The relay ends with this process (its standard input closes).
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import readline from 'node:readline';

export async function openPtyPair() {
  const script = fileURLToPath(new URL('./pty_pair.py', import.meta.url));
  const child = spawn('python3', [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the pty relay ended early with ${code}`)));
  });
  const [first, second] = line.split(' ');
  return { first, second, close: () => child.stdin.end() };
}
