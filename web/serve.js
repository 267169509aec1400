// Serves a folder of static files on one address, for the browser edition:
//   node web/serve.js FOLDER [HOST] [PORT]
// HOST defaults to 127.0.0.1, PORT to 8070 (0: any free port). Prints the
// page's address once it listens. Only GET and HEAD of files inside FOLDER.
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
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Content-Length': stat.size,
        'Cache-Control': 'no-cache',
      });
      if (request.method === 'HEAD') {
        response.end();
        return;
      }
      fs.createReadStream(file).pipe(response);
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
