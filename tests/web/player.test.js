// The page as a player, in headless Chromium: the page before Play (on a
// connection that holds the program back), frame-exact seeks (the canvas
// against the native --screenshot, the samples handed to Web Audio against
// the native WAV), pause, restart, links to a moment, the menu's keys, the
// compressed and revalidated files, the messages, whole-pixel sizes, touch
// and the remembered volume.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const site = require('./site.js');

const {native, withPage, canvasPicture, difference, sleep} = site;

async function key(page, keyName, extra = {}) {
  const text = keyName.length === 1 ? {text: keyName} : {};
  await page.send('Input.dispatchKeyEvent', {type: 'keyDown', key: keyName, ...text, ...extra});
  await page.send('Input.dispatchKeyEvent', {type: 'keyUp', key: keyName, ...extra});
}

const TAB = {code: 'Tab', windowsVirtualKeyCode: 9};
const ENTER = {code: 'Enter', windowsVirtualKeyCode: 13};

function samePicture(shown, reference, what) {
  const d = difference(shown, reference);
  assert.strictEqual(d, 0, `${what}: the canvas differs from the native screenshot (mean difference ${d.toFixed(3)})`);
}

// What was queued since the seek is the native run's sound from `tick` on.
async function sameSound(page, music, tick, what) {
  const heard = await page.evaluate('Array.from(afterimagePage.recorded().reduce((all, b) => all.concat(Array.from(b)), []))');
  assert.ok(heard.length >= 44100 * 2, `only ${heard.length / 2} sample frames were queued`);
  const from = site.frameAtTick(tick) * 2;
  let first = -1;
  for (let i = 0; i < heard.length && first < 0; ++i) if (heard[i] !== music[from + i]) first = i;
  assert.strictEqual(first, -1, `${what}: the sound differs from the native WAV at sample frame ${first >> 1} after the seek`);
}

test('before Play: title, poster, description, length, credits, links and the loading bar, with the program held back', {timeout: 120000}, async () => {
  const tmp = site.tempFolder();
  try {
    native([`--screenshot=5500:${path.join(tmp, 'poster.png')}`, '--sound=none',
            `--status-log=${path.join(tmp, 'status.log')}`]);
    // The show's length: the tick of the read that ends it.
    const ticks = Math.max(...fs.readFileSync(path.join(tmp, 'status.log'), 'utf8').trim().split('\n')
      .map((line) => Number(line.split(' ')[0])));
    const minutes = Math.floor(ticks / 70 / 60);
    const length = `${minutes}:${(ticks / 70 - 60 * minutes).toFixed(1).padStart(4, '0')}`;
    let release;
    const held = new Promise((r) => { release = r; });
    await withPage('', async (page) => {
      // The program has not arrived, and the show's page is there.
      assert.strictEqual(await page.evaluate("document.querySelector('h1').textContent"), 'Afterimage');
      await page.waitFor("document.getElementById('poster').complete && afterimagePage.state.posterMs >= 0", 'the poster', 5000);
      const posterMs = await page.evaluate('afterimagePage.state.posterMs');
      assert.ok(posterMs < 500, `the poster came ${posterMs.toFixed(0)} ms after navigation`);
      const poster = site.readPng(path.join(site.SITE, 'poster.png'));
      samePicture(poster, site.readPng(path.join(tmp, 'poster.png')), 'the poster');
      assert.match(await page.evaluate("document.getElementById('description').textContent"), /real-time demo/);
      assert.ok((await page.evaluate("document.getElementById('facts').textContent")).startsWith(`${length} `),
                `the length is ${length}`);
      assert.match(await page.evaluate("document.getElementById('credits').textContent"), /Music.*Lumo/);
      assert.strictEqual(await page.evaluate("document.querySelectorAll('#scenes li').length"), 7);
      for (const file of ['LICENSE.txt', 'favicon.svg']) {
        assert.strictEqual(await page.evaluate(`fetch(${JSON.stringify(file)}).then((r) => r.status)`), 200, file);
      }
      assert.strictEqual(await page.evaluate("document.querySelector('link[rel=icon]').getAttribute('href')"), 'favicon.svg');
      await page.waitFor("/^Loading [0-9.]+ of [0-9.]+ MB$/.test(document.getElementById('loading-text').textContent)",
                         'the bytes loaded', 10000);
      assert.strictEqual(await page.evaluate("document.getElementById('play').disabled"), true);
      // The console panel is no live region; the notice line is.
      assert.strictEqual(await page.evaluate("document.getElementById('console').closest('[aria-live]')"), null);
      assert.strictEqual(await page.evaluate("document.getElementById('notice').getAttribute('role')"), 'status');
      release();
      await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
      assert.strictEqual(await page.evaluate("document.getElementById('loading').hidden"), true);
      // Every control has a name, and the focus shows.
      const unnamed = await page.evaluate(`Array.from(document.querySelectorAll('button, input')).filter((e) =>
        !(e.getAttribute('aria-label') || e.textContent.trim() || (e.id && document.querySelector('label[for=' + e.id + ']'))))
        .map((e) => e.id)`);
      assert.deepStrictEqual(unnamed, []);
      await key(page, 'Tab', TAB);
      assert.notStrictEqual(await page.evaluate('getComputedStyle(document.activeElement).outlineStyle'), 'none');
    }, {hold: (name) => (name === 'afterimage.wasm' ? held : null)});
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

test('seeks are frame-exact: the picture and the sound at order 16 and in the bar scene; pause holds them, resume goes on', {timeout: 300000}, async (t) => {
  const tmp = site.tempFolder();
  try {
    const show = JSON.parse(fs.readFileSync(path.join(site.SITE, 'index.html'), 'utf8')
      .match(/<script type="application\/json" id="show">(.*?)<\/script>/)[1]);
    const order16 = show.orderStart[16];
    const bar = 13900;
    const wav = path.join(tmp, 'show.wav');
    native([`--sound=wav:${wav}`, `--screenshot=${order16}:${path.join(tmp, 'order16.png')}`,
            `--screenshot=${bar}:${path.join(tmp, 'bar.png')}`]);
    const music = site.wavSamples(wav);
    await withPage('?record', async (page) => {
      await site.playIn32Bits(page);
      const checks = [{tick: order16, png: 'order16.png', what: 'order 16'}, {tick: bar, png: 'bar.png', what: 'the bar scene'}];
      for (const check of checks) {
        if (check.tick === bar) {
          // By now a machine waits parked before the bar scene: the seek sends it on.
          await page.waitFor('afterimagePage.parked().some((p) => p.park <= 13900 && p.park > 11000 && p.at >= p.park)',
                             'a machine parked before the bar scene', 120000);
        }
        await page.evaluate('afterimagePage.pause(true)');
        const ms = await page.evaluate(`afterimagePage.seek(${check.tick})`);
        t.diagnostic(`seek to ${check.tick}: ${ms.toFixed(0)} ms, from tick ${await page.evaluate('afterimagePage.lastSeekFrom()')}`);
        assert.strictEqual(await page.evaluate('afterimagePage.state.arrivedTick'), check.tick);
        const shown = await canvasPicture(page, tmp);
        samePicture(shown, site.readPng(path.join(tmp, check.png)), check.what);
        // Paused: the picture, the tick and the audio clock stand for a second.
        const audioTime = await page.evaluate('afterimagePage.audioTime()');
        await sleep(1000);
        assert.strictEqual(await page.evaluate('afterimagePage.state.tick'), check.tick);
        assert.strictEqual(await page.evaluate('afterimagePage.audioTime()'), audioTime);
        assert.strictEqual(await page.evaluate('afterimagePage.audioState()'), 'suspended');
        samePicture(await canvasPicture(page, tmp), shown, `${check.what}, a second later`);
        // Resumed: the show goes on, and what was queued is the native sound from the tick on.
        await page.evaluate('afterimagePage.pause(false)');
        await sleep(1500);
        assert.ok(await page.evaluate('afterimagePage.state.tick') > check.tick + 35, 'the show goes on after a resume');
        assert.strictEqual(await page.evaluate('afterimagePage.audioState()'), 'running');
        await sameSound(page, music, check.tick, check.what);
      }
    });
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

// In workers where the browser has them (the machine taken then plays the
// show from its worker), on the page itself otherwise (?noworkers).
test('machines compose ahead before Play: a seek right after Play goes on from one, exact in picture and sound', {timeout: 300000}, async (t) => {
  const tmp = site.tempFolder();
  try {
    const tick = 7800;
    const wav = path.join(tmp, 'show.wav');
    native([`--sound=wav:${wav}`, `--screenshot=${tick}:${path.join(tmp, 'seek.png')}`]);
    const music = site.wavSamples(wav);
    for (const [query, inWorker] of [['?record', true], ['?record&noworkers', false]]) {
      await withPage(query, async (page) => {
        // Nobody has pressed Play: the machine for the middle of the show composes and waits there.
        await page.waitFor('afterimagePage.parked().some((p) => p.park <= 7800 && p.park > 7000 && p.at >= p.park)',
                           'a machine parked in the middle before Play', 120000);
        assert.strictEqual(await page.evaluate("document.getElementById('play').hidden"), false);
        assert.strictEqual(await page.evaluate('afterimagePage.state.running'), false);
        await site.playIn32Bits(page);
        await page.evaluate('afterimagePage.pause(true)');
        const ms = await page.evaluate(`afterimagePage.seek(${tick})`);
        const from = await page.evaluate('afterimagePage.lastSeekFrom()');
        t.diagnostic(`${query}: seek to ${tick} right after Play: ${ms.toFixed(0)} ms, from tick ${from}`);
        assert.ok(from > 7000 && from <= tick, `the seek went on from tick ${from}`);
        assert.strictEqual(await page.evaluate('afterimagePage.inWorker()'), inWorker);
        assert.strictEqual(await page.evaluate('afterimagePage.state.arrivedTick'), tick);
        samePicture(await canvasPicture(page, tmp), site.readPng(path.join(tmp, 'seek.png')), `${query}: tick ${tick}`);
        await page.evaluate('afterimagePage.pause(false)');
        await sleep(1500);
        await sameSound(page, music, tick, `${query}: tick ${tick}`);
        // A key ends the show there too, with the credits.
        await key(page, 'x');
        await page.waitFor('afterimagePage.state.ended', 'the end of the show', 30000);
        assert.strictEqual(await page.evaluate('afterimagePage.state.exitCode'), 1);
        assert.match(await page.evaluate("document.getElementById('console').textContent"), /Credits:\n/);
      });
    }
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

test('?t= opens at that moment, the address follows, Space pauses, Right steps a scene, the timeline seeks, Restart starts again', {timeout: 180000}, async () => {
  await withPage('?t=60&mode=5&start', async (page) => {
    await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show at one minute', 60000);
    assert.strictEqual(await page.evaluate('afterimagePage.state.arrivedTick'), 60 * 70);
    await sleep(2500);
    const seconds = Number(await page.evaluate("new URLSearchParams(location.search).get('t')"));
    assert.ok(seconds > 60.5 && seconds < 64, `the address says t=${seconds}`);
    await key(page, ' ', {code: 'Space', windowsVirtualKeyCode: 32});
    assert.strictEqual(await page.evaluate('afterimagePage.state.paused'), true);
    assert.strictEqual(await page.evaluate('afterimagePage.state.running'), true, 'Space is the page\'s, not the show\'s');
    const next = await page.evaluate('afterimagePage.show.scenes.find((s) => s.tick > afterimagePage.state.tick).tick');
    await key(page, 'ArrowRight', {code: 'ArrowRight', windowsVirtualKeyCode: 39});
    await page.waitFor(`afterimagePage.state.arrivedTick === ${next}`, 'the next scene', 30000);
    // A click on the middle of the timeline seeks there.
    await page.click('#timeline');
    await page.waitFor('afterimagePage.state.arrivedTick > 0 && afterimagePage.state.arrivedTick !== ' + next,
                       'the seek from the timeline', 30000);
    const middle = await page.evaluate('afterimagePage.state.arrivedTick / afterimagePage.show.ticks');
    assert.ok(Math.abs(middle - 0.5) < 0.03, `a click on the middle of the timeline went to ${(100 * middle).toFixed(1)}%`);
    await page.click('#restart');
    await page.waitFor('afterimagePage.state.arrivedTick >= 0 && afterimagePage.state.arrivedTick <= 1', 'the start', 30000);
  });
});

test('at the menu Tab and the arrows move between the buttons, other keys do nothing, Enter takes the focused one', {timeout: 120000}, async () => {
  await withPage('', async (page) => {
    await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
    await page.click('#play');
    await page.waitFor("!document.getElementById('modes').hidden", 'the mode buttons', 60000);
    const focused = () => page.evaluate('document.activeElement.dataset.key');
    assert.strictEqual(await focused(), '5');
    await key(page, 'Tab', TAB);
    assert.strictEqual(await focused(), '6');
    await key(page, 'Tab', {...TAB, modifiers: 8});
    assert.strictEqual(await focused(), '5');
    await key(page, 'ArrowDown', {code: 'ArrowDown', windowsVirtualKeyCode: 40});
    assert.strictEqual(await focused(), '6');
    for (const k of ['x', 'Escape', '9']) await key(page, k);
    await sleep(500);
    assert.strictEqual(await page.evaluate('afterimagePage.state.running'), true);
    assert.doesNotMatch(await page.evaluate("document.getElementById('console').textContent"), /Exiting/);
    await key(page, 'Enter', ENTER);
    await page.waitFor("afterimagePage.state.picture === '640x400'", 'the 640x400 mode', 30000);
  });
});

// Brotli to a browser that takes it (web.sh writes the .br copies with
// Debian's brotli, which scripts/setup.sh installs), gzip to one that takes
// only that; a reload gets 304 for every file.
test('the files come compressed, and a reload is answered with 304', {timeout: 180000}, async (t) => {
  assert.ok(fs.existsSync(path.join(site.SITE, 'afterimage.wasm.br')),
            'the site has no brotli copies: scripts/setup.sh installs brotli, then run scripts/web.sh');
  const compressed = ['/', '/afterimage.wasm', '/afterimage.js', '/page.js', '/ilmero.s3m', '/koodi.pcx'];
  const encodings = (log) => compressed.map((name) => {
    const answer = log.find((r) => r.path === name);
    return answer ? `${name} ${answer.status} ${answer.encoding}` : `${name} not asked for`;
  });
  await withPage('', async (page, server) => {
    await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
    assert.match(server.log[0].accepts, /\bbr\b/);
    assert.deepStrictEqual(encodings(server.log), compressed.map((name) => `${name} 200 br`));
    assert.deepStrictEqual(server.log.find((r) => r.path === '/poster.png').encoding, '', 'a picture is sent as it is');
    // The first load is over once the browser has its icon too (asked for
    // after the page's load, while the machines compose ahead).
    for (let i = 0; i < 100 && !server.log.some((r) => r.path === '/favicon.svg'); ++i) await sleep(100);
    // And once the machines composing ahead have started: in workers, they
    // fetch their script and the program themselves.
    await page.waitFor('afterimagePage.parked().length >= 7 && afterimagePage.parked().every((p) => p.at >= 0)',
                       'the machines started', 60000);
    const firstBytes = server.log.reduce((sum, r) => sum + r.bytes, 0);
    server.log.length = 0;
    await page.navigate(page.base);
    await page.waitFor("!document.getElementById('play').disabled", 'the Play button again', 60000);
    const reloadBytes = server.log.reduce((sum, r) => sum + r.bytes, 0);
    t.diagnostic(`bytes: ${firstBytes} on the first load (brotli), ${reloadBytes} on the reload`);
    for (const name of [...compressed, '/poster.png']) {
      const answer = server.log.find((r) => r.path === name);
      assert.ok(answer, `${name} was not asked for again`);
      assert.strictEqual(answer.status, 304, `${name} on the reload`);
    }
    assert.strictEqual(reloadBytes, 0);
  });
  await withPage('', async (page, server) => {
    await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
    assert.strictEqual(server.log[0].accepts, 'gzip, deflate');
    assert.deepStrictEqual(encodings(server.log), compressed.map((name) => `${name} 200 gzip`));
    t.diagnostic(`bytes: ${server.log.reduce((sum, r) => sum + r.bytes, 0)} on a first load with gzip`);
  }, {before: async (page) => {
    await page.send('Network.enable');
    await page.send('Network.setExtraHTTPHeaders', {headers: {'Accept-Encoding': 'gzip, deflate'}});
  }});
});

test('messages: the program\'s refusal of a bad module, a missing program, and ?mode=9', {timeout: 180000}, async () => {
  const tmp = site.tempFolder();
  try {
    const truncate = (folder) => {
      const file = path.join(folder, 'ilmero.s3m');
      fs.writeFileSync(file, fs.readFileSync(file).subarray(0, 300));
      for (const copy of ['ilmero.s3m.gz', 'ilmero.s3m.br']) fs.rmSync(path.join(folder, copy), {force: true});
    };
    const badSite = site.siteCopy(path.join(tmp, 'bad'), truncate);
    const data = path.join(tmp, 'data');
    fs.cpSync(path.join(site.ROOT, 'data'), data, {recursive: true});
    truncate(data);
    const refusal = native(['--sound=none'], data).stdout.trim().split('\n').pop();
    assert.match(refusal, /^MIDAS error: /);
    await withPage('', async (page) => {
      await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
      await page.click('#play');
      await page.waitFor('afterimagePage.state.ended', 'the end', 30000);
      assert.strictEqual(await page.evaluate("document.getElementById('notice').textContent"),
                         `The show could not start: ${refusal}.`);
    }, {site: badSite});
    const noProgram = site.siteCopy(path.join(tmp, 'none'), (folder) => {
      for (const f of ['afterimage.wasm', 'afterimage.wasm.gz', 'afterimage.wasm.br']) fs.rmSync(path.join(folder, f), {force: true});
    });
    await withPage('', async (page) => {
      await page.waitFor("/could not be loaded/.test(document.getElementById('notice').textContent)", 'the message', 30000);
      assert.match(await page.evaluate("document.getElementById('notice').textContent"),
                   /^The show cannot start: its program \(afterimage\.wasm\) could not be loaded \(afterimage\.wasm: 404 /);
    }, {site: noProgram});
    await withPage('?mode=9&start', async (page) => {
      await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
      assert.match(await page.evaluate("document.getElementById('notice').textContent"),
                   /^\?mode=9 is not a display mode: the allowed values are 1 to 7 \(/);
      assert.strictEqual(await page.evaluate('afterimagePage.state.running'), false);
    });
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

test('whole pixels: rows and columns at whole factors, or a whole-factor prescale, at several sizes', {timeout: 240000}, async (t) => {
  const sizes = [
    {width: 1280, height: 720, deviceScaleFactor: 1, mobile: false},
    {width: 390, height: 844, deviceScaleFactor: 3, mobile: true},
    {width: 844, height: 390, deviceScaleFactor: 3, mobile: true},
    {width: 2200, height: 1500, deviceScaleFactor: 1, mobile: false},
  ];
  for (const size of sizes) {
    await withPage('?mode=5&start', async (page) => {
      await page.waitFor("afterimagePage.state.picture === '320x200'", 'a picture', 60000);
      await page.evaluate('afterimagePage.pause(true)');
      await sleep(300);
      const result = await page.evaluate(`(() => {
        const screen = document.getElementById('screen'), source = afterimagePage.source;
        const a = screen.width / source.width, b = screen.height / source.height;
        const s = source.getContext('2d').getImageData(0, 0, source.width, source.height).data;
        const d = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
        let wrong = 0;
        for (let y = 0; y < screen.height; ++y) for (let x = 0; x < screen.width; ++x) {
          const i = 4 * (y * screen.width + x), j = 4 * (Math.floor(y / b) * source.width + Math.floor(x / a));
          if (d[i] !== s[j] || d[i + 1] !== s[j + 1] || d[i + 2] !== s[j + 2]) ++wrong;
        }
        const r = screen.getBoundingClientRect();
        return {a, b, wrong, exact: afterimagePage.layout.exact, w: r.width * devicePixelRatio, h: r.height * devicePixelRatio};
      })()`);
      t.diagnostic(`${size.width}x${size.height}@${size.deviceScaleFactor}: ${JSON.stringify(result)}`);
      assert.ok(Number.isInteger(result.a) && Number.isInteger(result.b), `the canvas is not a whole multiple: ${result.a} x ${result.b}`);
      assert.strictEqual(result.wrong, 0, 'the canvas is not the picture at whole factors');
      assert.ok(Math.abs(result.w * 3 - result.h * 4) <= 4, `the screen is not 4:3: ${result.w} x ${result.h}`);
      if (result.exact) {
        assert.strictEqual(result.a * 6, result.b * 5, 'each pixel is 5k x 6k device pixels');
        assert.deepStrictEqual([Math.round(result.w), Math.round(result.h)], [320 * result.a, 200 * result.b]);
      }
      if (size.width === 2200) assert.strictEqual(result.exact, true, 'a 1600x1200 screen fits');
    }, {before: (page) => page.send('Emulation.setDeviceMetricsOverride', size)});
  }
});

test('a tap on a touch screen shows the controls and pauses; the volume and mute are remembered', {timeout: 120000}, async () => {
  await withPage('?mode=5&start', async (page) => {
    await page.waitFor("afterimagePage.state.picture === '320x200'", 'a picture', 60000);
    const box = await page.evaluate(`(() => { const r = document.getElementById('stage').getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()`);
    await page.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [box]});
    await page.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    await page.waitFor('afterimagePage.state.paused', 'the pause', 5000);
    assert.strictEqual(await page.evaluate("document.getElementById('monitor').classList.contains('controls-shown')"), true);
    assert.strictEqual(await page.evaluate("document.getElementById('player').hidden"), false);
    // Volume and mute, then a reload.
    await page.evaluate(`(() => { const v = document.getElementById('volume'); v.value = '30';
      v.dispatchEvent(new Event('input')); })()`);
    await page.click('#mute');
    assert.strictEqual(await page.evaluate('afterimagePage.gain()'), 0);
    await page.navigate(page.base + '?mode=5&start');
    await page.waitFor("afterimagePage.state.picture === '320x200'", 'a picture after the reload', 60000);
    assert.strictEqual(await page.evaluate("document.getElementById('volume').value"), '30');
    assert.strictEqual(await page.evaluate("document.getElementById('mute').getAttribute('aria-pressed')"), 'true');
    assert.strictEqual(await page.evaluate('afterimagePage.gain()'), 0);
    await page.click('#mute');
    assert.ok(Math.abs(await page.evaluate('afterimagePage.gain()') - 0.3) < 1e-6);
  }, {before: async (page) => {
    await page.send('Emulation.setDeviceMetricsOverride', {width: 390, height: 844, deviceScaleFactor: 3, mobile: true});
    await page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 1});
  }});
});
