import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { quasar, transformAssetUrls } from '@quasar/vite-plugin'
import { defineConfig } from 'vitest/config'

const fromRoot = (path: string) => fileURLToPath(new URL(path, import.meta.url))

// The build output is embedded whole into the executable, so everything a page needs
// (scripts, styles, the icon font, pictures) must end up in it; nothing is fetched at run time.
export default defineConfig({
  root: fromRoot('./frontend'),
  base: '/',
  publicDir: fromRoot('./frontend/public'),
  plugins: [
    vue({ template: { transformAssetUrls } }),
    quasar(),
  ],
  define: {
    __VUE_I18N_FULL_INSTALL__: true,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
  },
  build: {
    outDir: fromRoot('./dist'),
    emptyOutDir: true,
    // The web view is a current engine; keep fonts as files instead of inlined data URLs.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: fromRoot('./frontend/index.html'),
        waiting: fromRoot('./frontend/waiting.html'),
      },
    },
  },
  test: {
    root: fromRoot('.'),
    environment: 'jsdom',
    include: ['frontend/**/*.test.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
})
