// The peer that serve_bench measures kestrova serve against: node's http
// module answering GET /label?text=... with bwip-js's PNG of the same Code 128
// label (two pixels a module, 100 pixels high, quiet zones of 20 modules).
// Usage: node bwip_peer.js PORT, with bwip-js where require finds it.
'use strict';
const http = require('http');
const bwipjs = require('bwip-js');

const server = http.createServer(async (request, response) => {
  const url = new URL(request.url, 'http://localhost');
  if (url.pathname !== '/label') {
    response.writeHead(404, {'Content-Type': 'text/plain'});
    response.end('not found\n');
    return;
  }
  try {
    const png = await bwipjs.toBuffer({
      bcid: 'code128', text: url.searchParams.get('text') || '', scale: 2, height: 17.5, paddingwidth: 20,
    });
    response.writeHead(200, {'Content-Type': 'image/png', 'Content-Length': png.length});
    response.end(png);
  } catch (error) {
    response.writeHead(400, {'Content-Type': 'text/plain'});
    response.end(String(error) + '\n');
  }
});
server.listen(Number(process.argv[2]), '127.0.0.1');
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
