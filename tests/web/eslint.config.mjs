// SPDX-License-Identifier: GPL-2.0-or-later
// eslint's recommended rules over the page's scripts and the browser tests. The page's scripts are modules,
// save for the keeping worker, a classic worker because emscripten's classic script it loads (keep-core.js)
// takes its Module from the global; workers and the worklet have the globals their place gives them.
import js from '@eslint/js';
import globals from 'globals';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));

// Paths are the repository's: the config sits beside its packages, two folders down.
export default [
  js.configs.recommended,
  {
    files: ['platform/web/page/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser } },
  },
  {
    files: ['platform/web/page/keep-worker.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.worker, Module: 'writable' } },
  },
  {
    files: ['platform/web/page/gif/*-worker.js'],
    languageOptions: { globals: { ...globals.worker } },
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
