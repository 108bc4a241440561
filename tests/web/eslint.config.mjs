// SPDX-License-Identifier: GPL-2.0-or-later
// eslint's recommended rules over the page's scripts and the browser tests. The page's scripts are classic
// scripts, workers and a worklet, each with the globals its place gives it; the gallery and the GIF and
// video makers are modules.
import js from '@eslint/js';
import globals from 'globals';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));

// Paths are the repository's: the config sits beside its packages, two folders down.
export default [
  js.configs.recommended,
  {
    files: ['platform/web/page/**/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser, Module: 'writable' } },
  },
  {
    files: ['platform/web/page/gallery.js', 'platform/web/page/download.js', 'platform/web/page/gif/*.js'],
    languageOptions: { sourceType: 'module' },
  },
  {
    files: ['platform/web/page/*-worker.js', 'platform/web/page/gif/*-worker.js'],
    languageOptions: { globals: { ...globals.worker, Module: 'writable' } },
  },
  {
    files: ['platform/web/page/sound-worklet.js'],
    languageOptions: { globals: { ...globals.audioWorklet } },
  },
  {
    files: ['tests/web/**/*.mjs', 'bench/**/*.mjs', 'scripts/**/*.mjs'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  { ignores: ['**/node_modules/**', 'build*/**'] },
].map((config) => ({ basePath: root, ...config }));
