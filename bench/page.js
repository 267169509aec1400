// The browser edition's figures, in headless Chromium on the built site
// (scripts/web.sh first):
//   node bench/page.js            all of it
//   node bench/page.js seeks      only the seeks and the machines' readiness
//   node bench/page.js ready      only the machines' readiness
//   node bench/page.js dropouts   only the sound's drop-outs
// AFTERIMAGE_SITE=DIR measures another build of the site (an older page, for
// a comparison in the same conditions).
// - the time from navigation to the poster on the page;
// - the bytes the server sends for a first load and for a reload;
// - when every machine waits parked along the show: after navigation on the
//   page before Play (nobody presses it), and after the first frame when
//   the page starts at once;
// - seeks near, in the middle and far while the show plays: right after its
//   first frame, 5 s later, and right after a Play pressed 10 s after the
//   page came up; then with every machine parked; the native --seek to the
//   same tick, measured in the same run;
// - the machines' memory once all are parked;
// - how often and how long the sound queue runs dry over 30 s of the show,
//   with the machine idle and with a CPU hog on every core (the show in a
//   worker where the page has them), and with the hog on the page itself.
'use strict';

const {spawn, spawnSync} = require('child_process');
const os = require('os');
const path = require('path');
const site = require('../tests/web/site.js');

const {sleep} = site;
const SITE = process.env.AFTERIMAGE_SITE || site.SITE;
const withPage = (query, body, options = {}) => site.withPage(query, body, {site: SITE, ...options});
const ALL_PARKED = 'afterimagePage.parked().length >= 7 && afterimagePage.parked().every((p) => p.at >= p.park)';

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

// Waits until every machine is parked; resolves with the page's times (ms
// after navigation) when the machines at the quarters of the show were
// parked (no seek then goes further than a quarter) and when all were, -1
// for what did not come within `timeoutMs`.
const QUARTERS_PARKED = '[2, 4, 6].map((k) => Math.round(k * (afterimagePage.show.ticks - 1) / 8))' +
  '.every((t) => afterimagePage.parked().some((p) => p.park === t && p.at >= p.park))';
async function parkedAt(page, timeoutMs) {
  const until = Date.now() + timeoutMs;
  let quarters = -1;
  while (Date.now() < until) {
    const [q, all] = await page.evaluate(`[${QUARTERS_PARKED} ? performance.now() : -1, ${ALL_PARKED} ? performance.now() : -1]`);
    if (quarters < 0 && q >= 0) quarters = q;
    if (all >= 0) return {quarters: quarters < 0 ? all : quarters, all};
    await sleep(50);
  }
  return {quarters, all: -1};
}

async function readiness() {
  await withPage('', async (page) => {
    await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
    const loaded = await page.evaluate('performance.now()');
    const at = await parkedAt(page, 60000);
    const parked = await page.evaluate('afterimagePage.parked().filter((p) => p.at >= p.park).length');
    console.log(`page before Play (not pressed), the program loaded ${(loaded / 1000).toFixed(1)} s after navigation: ` +
                (at.all < 0 ? `${parked} of 7 machines parked after 60 s` :
                 `the quarters parked ${(at.quarters / 1000).toFixed(1)} s, every machine ${(at.all / 1000).toFixed(1)} s after navigation`));
  });
  await withPage('?mode=5&start', async (page) => {
    await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show', 60000);
    // The page's long tasks from here (the show plays) until every machine is parked.
    await page.evaluate(`window.benchLongTasks = [];
      new PerformanceObserver((list) => list.getEntries().forEach((e) => benchLongTasks.push(e.duration)))
        .observe({type: 'longtask'})`);
    const first = await page.evaluate('performance.now()');
    const at = await parkedAt(page, 240000);
    const long = await page.evaluate('benchLongTasks');
    console.log(`started at once, playing: ${at.all < 0 ? 'not every machine parked within 240 s' :
                `the quarters parked ${((at.quarters - first) / 1000).toFixed(1)} s, every machine ` +
                `${((at.all - first) / 1000).toFixed(1)} s after the first frame`}; ` +
                `tasks over 50 ms meanwhile: ${long.length ? long.map((d) => d.toFixed(0)).join(', ') + ' ms' : 'none'}`);
  });
}

// Seeks while the show plays, each on a fresh page: right after the first
// frame, 5 s later, and right after Play pressed 10 s after the page came up.
async function earlySeeks() {
  const targets = [['near', 300], ['middle', 7800], ['far', 15000]];
  const whens = [['right after Play', '?mode=5&start', 0], ['2 s after Play', '?mode=5&start', 2000],
                 ['5 s after Play', '?mode=5&start', 5000],
                 ['right after a Play pressed 10 s after the page came up', '', 0]];
  for (const [when, query, delay] of whens) {
    for (const [what, tick] of targets) {
      await withPage(query, async (page) => {
        if (query === '') {
          await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
          await sleep(10000);
          await site.playIn32Bits(page);
        } else {
          await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show', 60000);
        }
        await sleep(delay);
        const ms = await page.evaluate(`afterimagePage.seek(${tick})`);
        const from = await page.evaluate('afterimagePage.lastSeekFrom()');
        console.log(`seek ${what} (tick ${tick}) ${when}: ${ms.toFixed(0)} ms from tick ${from}`);
      });
    }
  }
}

async function seeks() {
  // The longest way from a parked machine: the tick before the next one's.
  const targets = [['near', 300], ['middle', 7800], ['far', 15000], ['just before a parked machine', 3897]];
  for (const [what, tick] of targets) {
    console.log(`native --seek ${what} (tick ${tick}): ${nativeSeekMs(tick).toFixed(0)} ms`);
  }
  await withPage('?mode=5&start', async (page) => {
    await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show', 60000);
    await page.waitFor(ALL_PARKED, 'every machine parked', 240000);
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
      await page.waitFor(ALL_PARKED, 'the park filled again', 240000);
    }
  });
}

// The show plays from a machine in a worker where the page has them (a
// show started at once takes the one waiting at the start); `onPage`: with
// ?noworkers, on the page itself.
async function dropouts(hog, onPage) {
  const hogs = [];
  if (hog) {
    for (let i = 0; i < os.cpus().length; ++i) {
      hogs.push(spawn(process.execPath, ['-e', 'for (;;) {}'], {stdio: 'ignore'}));
    }
  }
  try {
    await withPage(onPage ? '?mode=5&start&noworkers' : '?mode=5&start', async (page) => {
      await page.waitFor('afterimagePage.state.arrivedTick >= 0', 'the show', 60000);
      await page.waitFor("afterimagePage.audioState() === 'running'", 'the sound', 10000);
      await page.evaluate('afterimagePage.state.audioDropouts.length = 0');
      await sleep(30000);
      const dry = await page.evaluate('afterimagePage.state.audioDropouts');
      const tick = await page.evaluate('afterimagePage.state.tick');
      const where = await page.evaluate('!!(afterimagePage.inWorker && afterimagePage.inWorker())') ? ', the show in a worker' : ', the show on the page';
      console.log(`sound queue ran dry ${hog ? `with a CPU hog on each of ${hogs.length} cores` : 'on an idle machine'}${where}: ` +
                  `${dry.length} times over 30 s (${dry.length ? dry.join(', ') + ' ms' : 'never'}); the show reached tick ${tick}`);
    }, {browserArgs: ['--autoplay-policy=no-user-gesture-required']});
  } finally {
    for (const p of hogs) p.kill('SIGKILL');
  }
}

(async () => {
  console.log(`load average at the start: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const only = process.argv[2];
  if (!only) await posterAndBytes();
  if (only === 'ready') await readiness();
  if (!only || only === 'seeks') {
    await readiness();
    await earlySeeks();
    await seeks();
  }
  if (!only || only === 'dropouts') {
    await dropouts(false, false);
    await dropouts(true, false);
    await dropouts(true, true);
  }
  console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
