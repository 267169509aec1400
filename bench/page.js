// The browser edition's figures, in headless Chromium on the built site
// (scripts/web.sh first):
//   node bench/page.js            all of it
//   node bench/page.js dropouts   only the sound's drop-outs
// - the time from navigation to the poster on the page;
// - the bytes the server sends for a first load and for a reload;
// - seeks near, in the middle and far: with a fresh machine only (just
//   after Play) and with the machines parked along the show, against the
//   native --seek to the same tick, measured in the same run;
// - the machines' memory once all are parked;
// - how often and how long the sound queue runs dry over 30 s of the show,
//   with the machine idle and with a CPU hog on every core.
'use strict';

const {spawn, spawnSync} = require('child_process');
const os = require('os');
const path = require('path');
const site = require('../tests/web/site.js');

const {withPage, sleep} = site;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function nativeSeekMs(tick) {
  const start = process.hrtime.bigint();
  spawnSync(site.NATIVE, ['--clock=virtual', '--video=none', '--sound=none', '--mode=5', `--seek=${tick}`,
                          `--duration=${((tick + 1) / 70).toFixed(3)}`], {cwd: path.join(site.ROOT, 'data')});
  return Number(process.hrtime.bigint() - start) / 1e6;
}

async function posterAndBytes() {
  const poster = [];
  let first = 0, again = 0;
  for (let i = 0; i < 3; ++i) {
    await withPage('', async (page, server) => {
      await page.waitFor('afterimagePage.state.posterMs >= 0', 'the poster', 10000);
      poster.push(await page.evaluate('afterimagePage.state.posterMs'));
      await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
      if (i === 0) {
        first = server.log.reduce((sum, r) => sum + r.bytes, 0);
        server.log.length = 0;
        await page.navigate(page.base);
        await page.waitFor("!document.getElementById('play').disabled", 'the Play button again', 60000);
        again = server.log.reduce((sum, r) => sum + r.bytes, 0);
      }
    });
  }
  console.log(`time to the poster: ${median(poster).toFixed(0)} ms after navigation (median of 3: ${poster.map((p) => p.toFixed(0)).join(', ')})`);
  console.log(`bytes sent: ${first} for a first load, ${again} for a reload (all 304)`);
}

async function seeks() {
  // The longest way from a parked machine: the tick before the next one's.
  const targets = [['near', 300], ['middle', 7800], ['far', 15000], ['just before a parked machine', 3897]];
  await withPage('?mode=5&start', async (page) => {
    await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show', 60000);
    await page.evaluate('afterimagePage.pause(true)');
    for (const [what, tick] of targets) {
      const ms = await page.evaluate(`afterimagePage.seek(${tick})`);
      const from = await page.evaluate('afterimagePage.lastSeekFrom()');
      console.log(`seek ${what} (tick ${tick}), fresh machine: ${ms.toFixed(0)} ms from tick ${from}; native --seek ${nativeSeekMs(tick).toFixed(0)} ms`);
    }
    await page.evaluate('afterimagePage.pause(false)');
    const started = Date.now();
    await page.waitFor('afterimagePage.parked().length === 7 && afterimagePage.parked().every((p) => p.at >= p.park)',
                       'every machine parked', 240000);
    console.log(`all machines parked ${((Date.now() - started) / 1000).toFixed(1)} s after the first seeks`);
    const memory = await page.evaluate('afterimagePage.memory()');
    console.log(`memory: ${memory.machines} machines, ${(memory.bytes / 1048576).toFixed(0)} MiB of WebAssembly memory ` +
                `(${(memory.bytes / memory.machines / 1048576).toFixed(1)} MiB each)`);
    for (const [what, tick] of targets) {
      await page.evaluate('afterimagePage.pause(true)');
      const ms = await page.evaluate(`afterimagePage.seek(${tick})`);
      const from = await page.evaluate('afterimagePage.lastSeekFrom()');
      console.log(`seek ${what} (tick ${tick}), parked machines: ${ms.toFixed(0)} ms from tick ${from}`);
      await page.evaluate('afterimagePage.pause(false)');
      // The taken machine's place is filled again before the next seek.
      await page.waitFor('afterimagePage.parked().length === 7 && afterimagePage.parked().every((p) => p.at >= p.park)',
                         'the park filled again', 240000);
    }
  });
}

async function dropouts(hog) {
  const hogs = [];
  if (hog) {
    for (let i = 0; i < os.cpus().length; ++i) {
      hogs.push(spawn(process.execPath, ['-e', 'for (;;) {}'], {stdio: 'ignore'}));
    }
  }
  try {
    await withPage('?mode=5&start', async (page) => {
      await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show', 60000);
      await page.waitFor("afterimagePage.audioState() === 'running'", 'the sound', 10000);
      await page.evaluate('afterimagePage.state.audioDropouts.length = 0');
      await sleep(30000);
      const dry = await page.evaluate('afterimagePage.state.audioDropouts');
      const tick = await page.evaluate('afterimagePage.state.tick');
      console.log(`sound queue ran dry ${hog ? `with a CPU hog on each of ${hogs.length} cores` : 'on an idle machine'}: ` +
                  `${dry.length} times over 30 s (${dry.length ? dry.join(', ') + ' ms' : 'never'}); the show reached tick ${tick}`);
    }, {browserArgs: ['--autoplay-policy=no-user-gesture-required']});
  } finally {
    for (const p of hogs) p.kill('SIGKILL');
  }
}

(async () => {
  console.log(`load average at the start: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  if (process.argv[2] !== 'dropouts') {
    await posterAndBytes();
    await seeks();
  }
  await dropouts(false);
  await dropouts(true);
  console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
