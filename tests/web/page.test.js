// The built page in headless Chromium: Play answers the sound set-up, the
// mode menu comes up as buttons with 32 bits preselected, the canvas shows
// the opening scene a few seconds in and the audio context runs; with
// ?mode=N&start the show starts by itself, and any key ends it with the
// credits in the panel; where the browser holds the sound back the panel
// says so and a click lets it in.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {Browser} = require('./cdp.js');
const {serve} = require('../../web/serve.js');
const {readPng} = require('./png.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = path.join(ROOT, 'build-web/site');
const NATIVE = process.env.AFTERIMAGE_NATIVE || path.join(ROOT, 'build/afterimage');

// Native screenshots on the virtual clock: the opening scene at 1 to 9
// seconds, and the next scene (the cube, orders 4 to 7) to tell them apart.
const OPENING_TICKS = [70, 140, 210, 280, 350, 420, 490, 560, 630];
const CUBE_ORDER = 5;

function native(args) {
  const result = spawnSync(NATIVE, ['--clock=virtual', '--video=none', '--sound=none', ...args],
                           {cwd: path.join(ROOT, 'data'), input: '5', timeout: 120000});
  assert.strictEqual(result.status, 1, `native program: ${result.stderr}`);
}

function references(folder) {
  // The first tick of the cube's second order, from the play-status reads.
  const log = path.join(folder, 'status.log');
  native([`--status-log=${log}`]);
  const read = fs.readFileSync(log, 'utf8').trim().split('\n').map((line) => line.split(' ').map(Number))
    .find(([, position]) => position === CUBE_ORDER);
  assert.ok(read, `the show never reaches order ${CUBE_ORDER}`);
  const cubeTick = read[0];
  const ticks = [...OPENING_TICKS, cubeTick];
  native(ticks.map((t) => `--screenshot=${t}:${path.join(folder, `${t}.png`)}`));
  const picture = (t) => readPng(path.join(folder, `${t}.png`));
  return {opening: OPENING_TICKS.map(picture), cube: picture(cubeTick)};
}

// Mean difference per channel, 0 to 255.
function difference(a, b) {
  assert.deepStrictEqual([a.width, a.height], [b.width, b.height]);
  let sum = 0;
  for (let i = 0; i < a.rgb.length; ++i) sum += Math.abs(a.rgb[i] - b.rgb[i]);
  return sum / a.rgb.length;
}

async function canvasPicture(page, file) {
  const url = await page.evaluate("afterimagePage.source.toDataURL('image/png')");
  fs.writeFileSync(file, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  return readPng(file);
}

async function withPage(query, body, browserArgs = []) {
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `${SITE} is missing: run scripts/web.sh first`);
  const server = await new Promise((resolve) => serve(SITE, '127.0.0.1', 0, resolve));
  const browser = Browser.launch(browserArgs);
  try {
    const page = await browser.newPage();
    await page.navigate(`http://127.0.0.1:${server.address().port}/${query}`);
    await body(page);
  } finally {
    await browser.close();
    server.closeAllConnections();
    server.close();
  }
}

test('Play, the 32-bit button, and the opening scene with sound', {timeout: 300000}, async (t) => {
  assert.ok(fs.existsSync(NATIVE), `${NATIVE} is missing: build the native program first`);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'afterimage-page-'));
  try {
    const refs = references(tmp);
    await withPage('', async (page) => {
      await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
      assert.strictEqual(await page.evaluate("document.getElementById('modes').hidden"), true);
      await page.click('#play');
      await page.waitFor("!document.getElementById('modes').hidden", 'the mode buttons', 60000);
      assert.strictEqual(await page.evaluate('document.activeElement.dataset.key'), '5',
                         'the 32-bit button is preselected');
      assert.match(await page.evaluate("document.getElementById('console').textContent"),
                   /Select screen mode:\n1\) 320x200\/8bit/);
      await page.click('#modes button[data-key="5"]');
      await page.waitFor("afterimagePage.state.picture === '320x200'", 'a 320x200 picture', 30000);
      await new Promise((r) => setTimeout(r, 3000));
      const shown = await canvasPicture(page, process.env.AFTERIMAGE_CANVAS_PNG || path.join(tmp, 'canvas.png'));
      const nearest = Math.min(...refs.opening.map((r) => difference(shown, r)));
      const cube = difference(shown, refs.cube);
      t.diagnostic(`mean difference from the opening ${nearest.toFixed(1)}, from the cube scene ${cube.toFixed(1)}`);
      assert.ok(nearest < 12, `the canvas is not the opening scene (mean difference ${nearest.toFixed(1)})`);
      assert.ok(nearest * 2 < cube, `the canvas is as near the cube scene (${cube.toFixed(1)}) as the opening (${nearest.toFixed(1)})`);
      assert.strictEqual(await page.evaluate('afterimagePage.audioState()'), 'running');
      assert.strictEqual(await page.evaluate("afterimagePage.state.problem"), '');
    });
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

test('?mode=N&start starts at once, full screen comes and goes, and a key ends the show with the credits', {timeout: 180000}, async () => {
  await withPage('index.html?mode=5&start', async (page) => {
    await page.waitFor("window.afterimagePage && afterimagePage.state.picture === '320x200'",
                       'a picture without Play', 60000);
    assert.strictEqual(await page.evaluate("document.getElementById('modes').hidden"), true);
    // Full screen on the button, back on Alt+Enter, which is no key for the show.
    await page.click('#fullscreen');
    await page.waitFor("document.fullscreenElement === document.getElementById('monitor')", 'full screen', 5000);
    const altEnter = {key: 'Enter', code: 'Enter', modifiers: 1, windowsVirtualKeyCode: 13};
    await page.send('Input.dispatchKeyEvent', {type: 'keyDown', ...altEnter});
    await page.send('Input.dispatchKeyEvent', {type: 'keyUp', ...altEnter});
    await page.waitFor('document.fullscreenElement === null', 'the window again', 5000);
    await new Promise((r) => setTimeout(r, 300));
    assert.strictEqual(await page.evaluate('afterimagePage.state.running'), true);
    await page.send('Input.dispatchKeyEvent', {type: 'keyDown', key: 'x', text: 'x'});
    await page.send('Input.dispatchKeyEvent', {type: 'keyUp', key: 'x'});
    await page.waitFor('afterimagePage.state.ended', 'the end of the show', 30000);
    assert.strictEqual(await page.evaluate('afterimagePage.state.exitCode'), 1);
    const text = await page.evaluate("document.getElementById('console').textContent");
    assert.match(text, /Setting mode 320x200 32bpp/);
    assert.match(text, /Credits:\n/);
  });
});

test('sound held back by the browser: the panel says so, and a click lets the music in', {timeout: 180000}, async () => {
  await withPage('index.html?mode=5&start', async (page) => {
    await page.waitFor("window.afterimagePage && afterimagePage.state.picture === '320x200'",
                       'a picture without Play', 60000);
    await page.waitFor("/has not allowed sound/.test(document.getElementById('notice').textContent)",
                       'the notice about sound', 10000);
    assert.strictEqual(await page.evaluate('afterimagePage.audioState()'), 'suspended');
    await page.click('#screen');
    await page.waitFor("afterimagePage.audioState() === 'running'", 'the sound after a click', 10000);
    assert.strictEqual(await page.evaluate("document.getElementById('notice').textContent"), '');
    assert.strictEqual(await page.evaluate('afterimagePage.state.running'), true);
  }, ['--autoplay-policy=document-user-activation-required']);
});
