// Loads front-end TypeScript in Node: the module and everything it imports, bundled into a file
// of a fresh folder that is removed once the bundle is loaded.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { rolldown } from 'rolldown';

/** The loaded module of the TypeScript file `entry`. */
export async function loadBundledModule(entry) {
  const folder = mkdtempSync(path.join(tmpdir(), 'zelvoft-bundle-'));
  try {
    const file = path.join(folder, 'bundle.mjs');
    const bundle = await rolldown({ input: entry, platform: 'node', logLevel: 'silent' });
    await bundle.write({ file, format: 'esm' });
    await bundle.close();
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
