// Serves a folder of static files on one address, for the browser edition:
//   node web/serve.js FOLDER [HOST] [PORT]
// HOST defaults to 127.0.0.1, PORT to 8070 (0: any free port). Prints the
// page's address once it listens. Only GET and HEAD of files inside FOLDER:
// a name that leads out of it (.., a link) is refused with 403, a bad path
// (NUL, an encoded slash) with 400, and no request stops the server.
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
  '.jpg': 'image/jpeg',
  '.pcx': 'application/octet-stream',
  '.asc': 'text/plain; charset=us-ascii',
  '.s3m': 'application/octet-stream',
};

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
      fs.open(real, 'r', (openError, fd) => {
        if (openError) {
          refuse(response, openError.code === 'EACCES' || openError.code === 'EPERM' ? 403 : 404, 'cannot read');
          return;
        }
        fs.fstat(fd, (statError, stat) => {
          if (statError || !stat.isFile()) {
            fs.close(fd, () => {});
            refuse(response, 404, 'not found');
            return;
          }
          response.writeHead(200, {
            'Content-Type': TYPES[path.extname(real).toLowerCase()] || 'application/octet-stream',
            'Content-Length': stat.size,
            'Cache-Control': 'no-cache',
          });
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
