// A signed release served over HTTPS from the loopback address, with a throw-away certificate
// and a throw-away minisign key pair; env points the back end's updater at it.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

export async function serveSignedRelease(folder, { version, notes, size }) {
  const cert = path.join(folder, 'cert.pem');
  const key = path.join(folder, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const site = path.join(folder, 'site');
  mkdirSync(site);
  const publicKey = path.join(folder, 'release.pub');
  const secretKey = path.join(folder, 'release.key');
  execFileSync('minisign', ['-G', '-W', '-p', publicKey, '-s', secretKey], { stdio: 'ignore' });
  const packageName = `zelvoft_${version}_amd64.deb`;
  const packageBytes = randomBytes(size);
  const packageFile = path.join(site, packageName);
  writeFileSync(packageFile, packageBytes);
  execFileSync('minisign', ['-S', '-s', secretKey, '-m', packageFile], { stdio: 'ignore' });

  const server = spawn('python3', [path.resolve('tests/data/plugins_https_server.py'), site, cert, key],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', resolve);
    server.once('exit', (code) => reject(new Error(`the HTTPS server ended with ${code}`)));
  });
  const base = `https://127.0.0.1:${port}`;
  const target = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
  writeFileSync(path.join(site, 'latest.json'), JSON.stringify({
    version,
    notes,
    platforms: { [target]: { url: `${base}/${packageName}`, signature: readFileSync(`${packageFile}.minisig`).toString('base64') } },
  }));
  return {
    packageName,
    packageBytes,
    env: {
      ZELVOFT_UPDATE_ENDPOINT: `${base}/latest.json`,
      ZELVOFT_UPDATE_PUBKEY: readFileSync(publicKey).toString('base64'),
      ZELVOFT_UPDATE_CA_FILE: cert,
    },
    stop: () => server.kill('SIGTERM'),
  };
}
