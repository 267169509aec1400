// Serves a folder of static files on one address, for the browser edition:
//   node web/serve.js FOLDER [HOST] [PORT]
// HOST defaults to 127.0.0.1, PORT to 8070 (0: any free port). Prints the
// page's address once it listens. Only GET and HEAD of files inside FOLDER.
// Where FILE.br or FILE.gz lies beside FILE (scripts/web.sh writes them) and
// the browser accepts that encoding, the copy is sent instead. Every answer
// carries an ETag and Last-Modified, and a repeated load that still has the
// file is answered 304 Not Modified.
'use strict';

const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
  '.jpg': 'image/jpeg',
  '.pcx': 'application/octet-stream',
  '.asc': 'text/plain; charset=us-ascii',
  '.s3m': 'application/octet-stream',
};

// The encodings a request accepts (q=0 refuses one).
function accepted(header) {
  const names = new Set();
  for (const part of header.split(',')) {
    const [name, ...rest] = part.trim().toLowerCase().split(';');
    const q = rest.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) names.add(name);
  }
  return names;
}

// The file to send: a compressed copy the browser accepts that is at least
// as new as the file itself, or the file.
function chooseEncoding(file, stat, acceptEncoding) {
  const names = accepted(acceptEncoding);
  for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
    if (!names.has(encoding)) continue;
    try {
      const copy = fs.statSync(file + suffix);
      if (copy.isFile() && copy.mtimeMs >= stat.mtimeMs) return {file: file + suffix, stat: copy, encoding};
    } catch (e) { /* no such copy */ }
  }
  return {file, stat, encoding: ''};
}

// Strong, and different for each encoding of a file.
function entityTag(variant) {
  return `"${variant.stat.size.toString(16)}-${Math.floor(variant.stat.mtimeMs).toString(16)}` +
         `${variant.encoding ? '-' + variant.encoding : ''}"`;
}

function notModified(headers, etag, mtime) {
  const match = headers['if-none-match'];
  if (match !== undefined) {
    return match.split(',').some((tag) => {
      const t = tag.trim();
      return t === '*' || t === etag || t === 'W/' + etag;
    });
  }
  const since = Date.parse(headers['if-modified-since'] || '');
  return !Number.isNaN(since) && Math.floor(mtime.getTime() / 1000) * 1000 <= since;
}

function serve(folder, host, port, onListening) {
  const root = fs.realpathSync(folder);
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, {Allow: 'GET, HEAD'});
      response.end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch (e) {
      response.writeHead(400);
      response.end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403);
      response.end();
      return;
    }
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        response.writeHead(404, {'Content-Type': 'text/plain'});
        response.end('not found\n');
        return;
      }
      const variant = chooseEncoding(file, stat, request.headers['accept-encoding'] || '');
      const headers = {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        'Vary': 'Accept-Encoding',
        'ETag': entityTag(variant),
        'Last-Modified': variant.stat.mtime.toUTCString(),
      };
      if (variant.encoding) headers['Content-Encoding'] = variant.encoding;
      if (notModified(request.headers, headers.ETag, variant.stat.mtime)) {
        response.writeHead(304, headers);
        response.end();
        return;
      }
      headers['Content-Length'] = variant.stat.size;
      response.writeHead(200, headers);
      if (request.method === 'HEAD') {
        response.end();
        return;
      }
      fs.createReadStream(variant.file).pipe(response);
    });
  });
  server.listen(port, host, () => onListening(server));
  return server;
}

module.exports = {serve};

if (require.main === module) {
  const folder = process.argv[2];
  const host = process.argv[3] || '127.0.0.1';
  const port = Number(process.argv[4] || 8070);
  if (!folder || !fs.existsSync(path.join(folder, 'index.html'))) {
    console.error('usage: node web/serve.js FOLDER [HOST] [PORT] (FOLDER holds index.html)');
    process.exit(2);
  }
  const server = serve(folder, host, port, (s) => {
    const address = s.address();
    console.log(`Serving the browser edition at http://${address.address}:${address.port}/ (Ctrl+C stops)`);
  });
  server.on('error', (error) => {
    console.error(`cannot serve on ${host}:${port}: ${error.message}`);
    process.exit(1);
  });
}
