// What the page's tests share: the built site served from a private port,
// a headless Chromium tab on it, the native program's references on the
// virtual clock, and the pictures the page shows.
'use strict';

const assert = require('node:assert');
const {spawnSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {Browser} = require('./cdp.js');
const {serve} = require('../../web/serve.js');
const {readPng} = require('./png.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = path.join(ROOT, 'build-web/site');
const NATIVE = process.env.AFTERIMAGE_NATIVE || path.join(ROOT, 'build/afterimage');
const TICK_RATE = 70;
const MIX_RATE = 44100;

// Runs the native program on the virtual clock in data/ (mode 5 from the
// piped menu key); it ends with exit code 1 as every run does.
function native(args, cwd = path.join(ROOT, 'data')) {
  assert.ok(fs.existsSync(NATIVE), `${NATIVE} is missing: build the native program first`);
  const result = spawnSync(NATIVE, ['--clock=virtual', '--video=none', ...args],
                           {cwd, input: '5', timeout: 120000, encoding: 'utf8'});
  assert.strictEqual(result.status, 1, `native program: ${result.stderr}`);
  return result;
}

function tempFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'afterimage-page-'));
}

// A copy of the site, changed by `change(folder)`.
function siteCopy(folder, change) {
  const copy = path.join(folder, 'site');
  fs.cpSync(SITE, copy, {recursive: true});
  change(copy);
  return copy;
}

// Serves `site` on a free port. `hold(name)`, if given, may return a promise
// that the answer for that file waits for (a slow connection). The server's
// `log` lists every answer: path, the encodings the request accepted,
// status, encoding and bytes of the body.
async function startServer(site, hold) {
  const inner = await new Promise((resolve) => serve(site, '127.0.0.1', 0, resolve));
  const log = [];
  inner.prependListener('request', (request, response) => {
    let headers = {};
    const writeHead = response.writeHead;
    response.writeHead = function (status, given) {
      headers = given || {};
      return writeHead.apply(this, arguments);
    };
    response.on('finish', () => log.push({
      path: new URL(request.url, 'http://localhost').pathname, accepts: request.headers['accept-encoding'] || '',
      status: response.statusCode,
      encoding: headers['Content-Encoding'] || '', bytes: Number(headers['Content-Length'] || 0),
    }));
  });
  if (!hold) return {port: inner.address().port, log, close: () => closeServer(inner)};
  const innerPort = inner.address().port;
  const outer = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.slice(1);
    Promise.resolve(hold(name)).then(() => {
      const forward = http.request({port: innerPort, path: request.url, method: request.method,
                                    headers: request.headers}, (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      });
      forward.on('error', () => response.destroy());
      request.pipe(forward);
    });
  });
  await new Promise((resolve) => outer.listen(0, '127.0.0.1', resolve));
  return {port: outer.address().port, log, close: () => { closeServer(outer); closeServer(inner); }};
}

function closeServer(server) {
  server.closeAllConnections();
  server.close();
}

// Opens `query` on the site in a fresh browser and runs `body(page, server)`.
// options: site, hold (see startServer), browserArgs, before(page) (runs
// before the navigation: a device size, touch).
async function withPage(query, body, options = {}) {
  const site = options.site || SITE;
  assert.ok(fs.existsSync(path.join(site, 'index.html')), `${site} is missing: run scripts/web.sh first`);
  const server = await startServer(site, options.hold);
  const browser = Browser.launch(options.browserArgs || []);
  try {
    const page = await browser.newPage();
    page.base = `http://127.0.0.1:${server.port}/`;
    if (options.before) await options.before(page);
    if (options.noNavigate) {
      await body(page, server);
    } else {
      await page.navigate(page.base + query);
      await body(page, server);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

// The picture a canvas holds (the program's own canvas by default) as
// {width, height, rgb}.
async function canvasPicture(page, folder, expression = 'afterimagePage.source') {
  const url = await page.evaluate(`${expression}.toDataURL('image/png')`);
  const file = path.join(folder, `canvas-${Date.now()}-${Math.random().toString(16).slice(2)}.png`);
  fs.writeFileSync(file, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  return readPng(file);
}

// Mean difference per channel, 0 to 255.
function difference(a, b) {
  assert.deepStrictEqual([a.width, a.height], [b.width, b.height]);
  let sum = 0;
  for (let i = 0; i < a.rgb.length; ++i) sum += Math.abs(a.rgb[i] - b.rgb[i]);
  return sum / a.rgb.length;
}

// The 16-bit stereo samples of a WAV file the native program wrote.
function wavSamples(file) {
  const data = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= data.length) {
    const id = data.toString('ascii', at, at + 4), size = data.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(data.buffer.slice(data.byteOffset + at + 8, data.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file} has no data chunk`);
}

// The first sample frame of tick T.
function frameAtTick(tick) {
  return Math.floor(tick * MIX_RATE / TICK_RATE);
}

// Play, then the 32-bit button; resolves once the show is on the canvas.
async function playIn32Bits(page) {
  await page.waitFor("!document.getElementById('play').disabled", 'the Play button', 60000);
  await page.click('#play');
  await page.waitFor("!document.getElementById('modes').hidden", 'the mode buttons', 60000);
  await page.click('#modes button[data-key="5"]');
  await page.waitFor("afterimagePage.state.picture === '320x200'", 'a 320x200 picture', 30000);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

module.exports = {ROOT, SITE, NATIVE, TICK_RATE, native, tempFolder, siteCopy, startServer, withPage, canvasPicture,
                  difference, wavSamples, frameAtTick, playIn32Bits, sleep, readPng};
