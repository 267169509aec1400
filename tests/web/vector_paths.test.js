// The browser build's vector forms of the warp and the blend give the plain
// pixel rules' pixels (web/vector_paths.cpp, built by scripts/web.sh).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {spawnSync} = require('child_process');
const path = require('path');

const PROGRAM = path.resolve(__dirname, '../../build-web/cmake/tests/vector_paths.js');

test('the warp and the blend in WebAssembly vectors against the pixel rules', {timeout: 300000}, () => {
  const run = spawnSync(process.execPath, [PROGRAM], {encoding: 'utf8'});
  assert.strictEqual(run.status, 0, run.stdout + run.stderr);
  const summary = run.stdout.match(/^(\d+) checks, 0 differ\n$/);
  assert.ok(summary && Number(summary[1]) > 400, run.stdout);
});
