// Serves a folder of static files on one address, for the browser edition:
//   node web/serve.js FOLDER [HOST] [PORT]
// HOST defaults to 127.0.0.1, PORT to 8070 (0: any free port). Prints the
// page's address once it listens. Only GET and HEAD of files inside FOLDER:
// a name that leads out of it (.., a link) is refused with 403, a bad path
// (NUL, an encoded slash) with 400, and no request stops the server.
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

// The answer to a request that gets no file.
function refuse(response, status, text) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, {'Content-Type': 'text/plain'});
  response.end(text + '\n');
}

function inside(root, file) {
  return file === root || file.startsWith(root + path.sep);
}

// The file a request path names, or an HTTP status saying why there is none.
// Encoded separators and NUL never name a file: the path is the address's
// own, one folder per slash.
function fileOf(root, url) {
  let raw;
  try {
    raw = new URL(url, 'http://localhost').pathname;
  } catch (e) {
    return {status: 400};
  }
  if (/%(2f|5c|00)/i.test(raw)) return {status: 400};
  let name;
  try {
    name = decodeURIComponent(raw);
  } catch (e) {
    return {status: 400};
  }
  if (name.includes('\0') || name.includes('\\')) return {status: 400};
  if (name.endsWith('/')) name += 'index.html';
  const file = path.join(root, path.normalize(name));
  if (!inside(root, file)) return {status: 403};
  return {file};
}

// Where a name really leads, links followed, when that is inside the site;
// null otherwise (missing, or out of the site).
function realInside(root, file) {
  try {
    const real = fs.realpathSync(file);
    return inside(root, real) ? real : null;
  } catch (e) {
    return null;
  }
}

function serve(folder, host, port, onListening) {
  const root = fs.realpathSync(folder);
  const server = http.createServer((request, response) => {
    response.on('error', () => response.destroy());
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, {Allow: 'GET, HEAD'});
      response.end();
      return;
    }
    const wanted = fileOf(root, request.url);
    if (wanted.status) {
      refuse(response, wanted.status, wanted.status === 403 ? 'forbidden' : 'bad request');
      return;
    }
    // Where the name really leads, links followed: never out of the site.
    fs.realpath(wanted.file, (error, real) => {
      if (error) {
        refuse(response, 404, 'not found');
        return;
      }
      if (!inside(root, real)) {
        refuse(response, 403, 'forbidden');
        return;
      }
      fs.stat(real, (statError, stat) => {
        if (statError || !stat.isFile()) {
          refuse(response, 404, 'not found');
          return;
        }
        let variant = chooseEncoding(real, stat, request.headers['accept-encoding'] || '');
        // A compressed copy is served only from inside the site too.
        if (variant.encoding && realInside(root, variant.file) === null) variant = {file: real, stat, encoding: ''};
        fs.open(variant.file, 'r', (openError, fd) => {
          if (openError) {
            refuse(response, openError.code === 'EACCES' || openError.code === 'EPERM' ? 403 : 404, 'cannot read');
            return;
          }
          const headers = {
            'Content-Type': TYPES[path.extname(real).toLowerCase()] || 'application/octet-stream',
            'Cache-Control': 'no-cache',
            'Vary': 'Accept-Encoding',
            'ETag': entityTag(variant),
            'Last-Modified': variant.stat.mtime.toUTCString(),
          };
          if (variant.encoding) headers['Content-Encoding'] = variant.encoding;
          if (notModified(request.headers, headers.ETag, variant.stat.mtime)) {
            fs.close(fd, () => {});
            response.writeHead(304, headers);
            response.end();
            return;
          }
          headers['Content-Length'] = variant.stat.size;
          response.writeHead(200, headers);
          if (request.method === 'HEAD') {
            fs.close(fd, () => {});
            response.end();
            return;
          }
          const stream = fs.createReadStream(null, {fd});
          stream.on('error', () => response.destroy());
          stream.pipe(response);
        });
      });
    });
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\n\r\n');
    else socket.destroy();
  });
  server.listen(port, host, () => onListening(server));
  return server;
}

module.exports = {serve};

if (require.main === module) {
  const folder = process.argv[2];
  const host = process.argv[3] || '127.0.0.1';
  const portText = process.argv[4] || '8070';
  if (!folder || !fs.existsSync(path.join(folder, 'index.html'))) {
    console.error('usage: node web/serve.js FOLDER [HOST] [PORT] (FOLDER holds index.html)');
    process.exit(2);
  }
  if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) > 65535) {
    console.error(`serve.js: the port must be a number from 0 to 65535, not '${portText}'`);
    process.exit(2);
  }
  let server;
  try {
    server = serve(folder, host, Number(portText), (s) => {
      const address = s.address();
      console.log(`Serving the browser edition at http://${address.address}:${address.port}/ (Ctrl+C stops)`);
    });
  } catch (error) {
    console.error(`cannot serve on ${host}:${portText}: ${error.message}`);
    process.exit(1);
  }
  server.on('error', (error) => {
    console.error(`cannot serve on ${host}:${portText}: ${error.message}`);
    process.exit(1);
  });
}
