// The browser build run under node on the virtual clock writes the same
// screenshots, the same console text and the same exit code as the native
// program, at 50 ticks spread over the whole show.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {readPng} = require('./png.js');

const ROOT = path.resolve(__dirname, '../..');
const NATIVE = process.env.AFTERIMAGE_NATIVE || path.join(ROOT, 'build/afterimage');
const NODE_PROGRAM = path.join(ROOT, 'build-web/node/afterimage.js');
const DATA = path.join(ROOT, 'data');

// 50 ticks spread evenly from the opening to the final picture of a show
// that lasts `lastTick` ticks.
function spreadTicks(lastTick) {
  return Array.from({length: 50}, (_, i) => 10 + Math.floor(i * (lastTick - 20) / 49));
}

// Runs a program in DATA with `input` on standard input; resolves to its
// exit code, standard output and standard error.
function run(command, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, {cwd: DATA, stdio: ['pipe', 'pipe', 'pipe']});
    const out = [], err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (code) => resolve({code, stdout: Buffer.concat(out).toString('utf8'),
                                        stderr: Buffer.concat(err).toString('utf8')}));
    child.stdin.end(input);
  });
}

function showArgs(folder, ticks) {
  return ['--clock=virtual', '--video=none', '--sound=none',
          ...ticks.map((t) => `--screenshot=${t}:${path.join(folder, `${t}.png`)}`)];
}

test('the node build matches the native program frame for frame', async () => {
  assert.ok(fs.existsSync(NATIVE), `${NATIVE} is missing: build the native program first`);
  assert.ok(fs.existsSync(NODE_PROGRAM), `${NODE_PROGRAM} is missing: run scripts/web.sh first`);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'afterimage-web-'));
  try {
    const nativeDir = path.join(tmp, 'native'), webDir = path.join(tmp, 'web');
    fs.mkdirSync(nativeDir);
    fs.mkdirSync(webDir);
    // The show's length: on the virtual clock each play-status read is a tick.
    const log = path.join(tmp, 'status.log');
    // Key 5 answers the mode menu: 320x200, 32 bits.
    const length = await run(NATIVE, ['--clock=virtual', '--video=none', '--sound=none', `--status-log=${log}`], '5');
    assert.strictEqual(length.code, 1, `native program: ${length.stderr}`);
    const reads = fs.readFileSync(log, 'utf8').trim().split('\n');
    const ticks = spreadTicks(Number(reads[reads.length - 1].split(' ')[0]));
    const [native, web] = await Promise.all([
      run(NATIVE, showArgs(nativeDir, ticks), '5'),
      run(process.execPath, [NODE_PROGRAM, ...showArgs(webDir, ticks)], '5'),
    ]);
    assert.strictEqual(native.code, 1, `native program: ${native.stderr}`);
    assert.strictEqual(web.code, native.code, `node build: ${web.stderr}`);
    assert.strictEqual(web.stdout, native.stdout);
    assert.strictEqual(web.stderr, native.stderr);

    const differing = [];
    for (const tick of ticks) {
      const name = `${tick}.png`;
      assert.ok(fs.existsSync(path.join(nativeDir, name)), `the native program wrote no screenshot at tick ${tick}`);
      assert.ok(fs.existsSync(path.join(webDir, name)), `the node build wrote no screenshot at tick ${tick}`);
      const a = readPng(path.join(nativeDir, name)), b = readPng(path.join(webDir, name));
      assert.deepStrictEqual([b.width, b.height], [a.width, a.height], `size at tick ${tick}`);
      let pixels = 0;
      for (let i = 0; i < a.rgb.length; i += 3) {
        if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) ++pixels;
      }
      if (pixels) differing.push(`tick ${tick}: ${pixels} pixels differ`);
    }
    assert.deepStrictEqual(differing, []);
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

test('the node build reads its keys from standard input like the native program', async () => {
  // Leaving the sound set-up with Escape prints only "User exit!".
  const web = await run(process.execPath, [NODE_PROGRAM, '--video=none'], '\x1b');
  assert.strictEqual(web.code, 1);
  assert.strictEqual(web.stdout, 'User exit!\n');
  // With no key for the mode menu the program leaves there, as natively.
  const [native, node] = await Promise.all([
    run(NATIVE, ['--sound=none', '--video=none', '--clock=virtual'], 'x'),
    run(process.execPath, [NODE_PROGRAM, '--sound=none', '--video=none', '--clock=virtual'], 'x'),
  ]);
  assert.strictEqual(node.code, native.code);
  assert.strictEqual(node.stdout, native.stdout);
});
