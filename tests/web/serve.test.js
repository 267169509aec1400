// The static server of scripts/web.sh --serve, on a small site of its own:
// bad paths are answered with 4xx and the server stays up; nothing outside
// the site is served, through a link neither; a bad port is one line.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const {serve} = require('../../web/serve.js');

const SERVE_JS = path.resolve(__dirname, '../../web/serve.js');

function makeSite() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'afterimage-serve-'));
  const site = path.join(base, 'site');
  fs.mkdirSync(path.join(site, 'sub'), {recursive: true});
  fs.writeFileSync(path.join(site, 'index.html'), '<p>show</p>\n');
  fs.writeFileSync(path.join(site, 'sub', 'a.png'), 'png');
  fs.writeFileSync(path.join(base, 'secret.txt'), 'secret\n');
  fs.writeFileSync(path.join(site, 'locked.png'), 'locked');
  fs.chmodSync(path.join(site, 'locked.png'), 0);
  fs.symlinkSync(path.join(base, 'secret.txt'), path.join(site, 'out.txt'));
  fs.symlinkSync(base, path.join(site, 'up'));
  fs.symlinkSync(path.join(site, 'index.html'), path.join(site, 'in.html'));
  return {base, site};
}

// A raw request line, so that paths reach the server as written.
function rawGet(port, target) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    });
    let text = '';
    socket.on('data', (d) => { text += d.toString('latin1'); });
    socket.on('end', () => resolve(text));
    socket.on('error', () => resolve(text));
    socket.setTimeout(10000, () => socket.destroy());
  });
}

function statusOf(reply) {
  const m = /^HTTP\/1\.1 (\d+)/.exec(reply);
  return m ? Number(m[1]) : 0;
}

test('bad paths get 4xx, nothing leaves the site, and the server stays up', async () => {
  const {base, site} = makeSite();
  const server = await new Promise((resolve) => serve(site, '127.0.0.1', 0, resolve));
  const port = server.address().port;
  try {
    const cases = [
      ['/index.html', 200],
      ['/in.html', 200],                      // a link inside the site
      ['/sub/a.png', 200],
      ['/index.html%00.png', 400],
      ['/sub%2Fa.png', 400],
      ['/sub%2fa.png', 400],
      ['/sub%5Ca.png', 400],
      ['/..%2Fsecret.txt', 400],
      ['/%E0%A4%A', 400],                     // not UTF-8
      ['/../secret.txt', 404],                // the address keeps it inside: /secret.txt
      ['/out.txt', 403],                      // a link out of the site
      ['/up/secret.txt', 403],                // a linked folder out of the site
      ['/missing.png', 404],
      ['/sub', 404],                          // a folder is no file
    ];
    for (const [target, status] of cases) {
      const reply = await rawGet(port, target);
      assert.strictEqual(statusOf(reply), status, `${target}: ${reply.split('\r\n')[0]}`);
      assert.ok(!reply.includes('secret'), `${target} serves nothing from outside`);
    }
    // Unreadable to anyone but root, who reads everything.
    const locked = statusOf(await rawGet(port, '/locked.png'));
    assert.strictEqual(locked, process.getuid() === 0 ? 200 : 403);
    const garbage = await rawGet(port, '/\x01 nonsense');
    assert.ok(statusOf(garbage) >= 400 && statusOf(garbage) < 500, garbage);
    assert.strictEqual(statusOf(await rawGet(port, '/index.html')), 200, 'still serving after all that');
  } finally {
    server.close();
    fs.rmSync(base, {recursive: true, force: true});
  }
});

test('a compressed copy and a 304 still come from inside the site only', async () => {
  const {base, site} = makeSite();
  fs.writeFileSync(path.join(site, 'sub', 'a.png.gz'), 'gz');
  fs.writeFileSync(path.join(base, 'secret.gz'), 'secret gz');
  fs.symlinkSync(path.join(base, 'secret.gz'), path.join(site, 'index.html.gz'));
  const server = await new Promise((resolve) => serve(site, '127.0.0.1', 0, resolve));
  const port = server.address().port;
  const get = (target, headers) => new Promise((resolve) => {
    http.get({host: '127.0.0.1', port, path: target, headers}, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body}));
    });
  });
  try {
    const zipped = await get('/sub/a.png', {'Accept-Encoding': 'gzip'});
    assert.strictEqual(zipped.headers['content-encoding'], 'gzip');
    assert.strictEqual(zipped.body, 'gz');
    const again = await get('/sub/a.png', {'Accept-Encoding': 'gzip', 'If-None-Match': zipped.headers.etag});
    assert.strictEqual(again.status, 304);
    const page = await get('/index.html', {'Accept-Encoding': 'gzip'});
    assert.strictEqual(page.status, 200);
    assert.strictEqual(page.headers['content-encoding'], undefined, 'the linked copy out of the site is not sent');
    assert.strictEqual(page.body, '<p>show</p>\n');
  } finally {
    server.close();
    fs.rmSync(base, {recursive: true, force: true});
  }
});

// The copy a request accepts (brotli before gzip, q=0 refusing one, a copy
// older than its file never), each with its own ETag; a repeated request
// with that tag, or with the date, is answered 304.
test('brotli or gzip as the request accepts, each with its own ETag and 304', async () => {
  const {base, site} = makeSite();
  fs.writeFileSync(path.join(site, 'page.js'), 'plain');
  fs.writeFileSync(path.join(site, 'page.js.br'), 'br copy');
  fs.writeFileSync(path.join(site, 'page.js.gz'), 'gz copy');
  fs.writeFileSync(path.join(site, 'old.js'), 'plain');
  fs.writeFileSync(path.join(site, 'old.js.br'), 'stale br');
  fs.writeFileSync(path.join(site, 'old.js.gz'), 'gz copy');
  const past = new Date(Date.now() - 3600e3);
  fs.utimesSync(path.join(site, 'old.js.br'), past, past);
  const server = await new Promise((resolve) => serve(site, '127.0.0.1', 0, resolve));
  const port = server.address().port;
  const get = (target, headers) => new Promise((resolve, reject) => {
    http.get({host: '127.0.0.1', port, path: target, headers}, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body}));
    }).on('error', reject);
  });
  try {
    const cases = [
      ['/page.js', 'gzip, deflate, br, zstd', 'br', 'br copy'],
      ['/page.js', 'gzip, deflate', 'gzip', 'gz copy'],
      ['/page.js', 'br;q=0, gzip', 'gzip', 'gz copy'],
      ['/page.js', 'BR;q=0.5', 'br', 'br copy'],
      ['/page.js', 'identity', undefined, 'plain'],
      ['/page.js', undefined, undefined, 'plain'],
      ['/old.js', 'gzip, br', 'gzip', 'gz copy'],   // the .br is older than the file
    ];
    const tags = new Map();
    for (const [target, accepts, encoding, body] of cases) {
      const what = `${target} accepting ${accepts}`;
      const answer = await get(target, accepts === undefined ? {} : {'Accept-Encoding': accepts});
      assert.deepStrictEqual([answer.status, answer.headers['content-encoding'], answer.body], [200, encoding, body], what);
      assert.strictEqual(answer.headers.vary, 'Accept-Encoding', what);
      assert.strictEqual(answer.headers['content-type'], 'text/javascript; charset=utf-8', what);
      assert.ok(answer.headers.etag && answer.headers['last-modified'], what);
      if (target === '/page.js') tags.set(encoding || '', answer.headers.etag);
    }
    assert.strictEqual(new Set(tags.values()).size, 3, 'one ETag for each encoding of a file');
    const br = {'Accept-Encoding': 'gzip, br'};
    const again = await get('/page.js', {...br, 'If-None-Match': tags.get('br')});
    assert.deepStrictEqual([again.status, again.headers['content-encoding'], again.headers.etag, again.body],
                           [304, 'br', tags.get('br'), '']);
    const otherTag = await get('/page.js', {...br, 'If-None-Match': `${tags.get('gzip')}, "nonsense"`});
    assert.deepStrictEqual([otherTag.status, otherTag.body], [200, 'br copy'], "the gzip copy's tag is not the brotli copy's");
    const listed = await get('/page.js', {...br, 'If-None-Match': `"nonsense", ${tags.get('br')}`});
    assert.strictEqual(listed.status, 304, 'a tag anywhere in the list');
    const since = await get('/page.js', {...br, 'If-Modified-Since': again.headers['last-modified']});
    assert.strictEqual(since.status, 304);
    const earlier = await get('/page.js', {...br, 'If-Modified-Since': past.toUTCString()});
    assert.strictEqual(earlier.status, 200);
  } finally {
    server.close();
    fs.rmSync(base, {recursive: true, force: true});
  }
});

test('a bad port is one line and exit code 2', () => {
  const {base, site} = makeSite();
  try {
    for (const port of ['abc', '70000', '-1', '']) {
      const run = spawnSync(process.execPath, [SERVE_JS, site, '127.0.0.1', port || ' '], {encoding: 'utf8', timeout: 30000});
      assert.strictEqual(run.status, 2, `${port}: ${run.stderr}`);
      assert.strictEqual(run.stderr.trim().split('\n').length, 1, run.stderr);
      assert.match(run.stderr, /port must be a number/);
    }
  } finally {
    fs.rmSync(base, {recursive: true, force: true});
  }
});
