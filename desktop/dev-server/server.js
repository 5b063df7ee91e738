// Development stand-in for the application's server (test and demo
// equipment, not part of the desktop shell). Serves /healthz and a start page
// with the KELVRA banner on the host and port the shell gives it.
'use strict';

const http = require('http');
const fs = require('fs');
const path = require('path');

const host = process.env.HOSTNAME || '127.0.0.1';
const port = Number(process.env.PORT || 47831);
const banner = fs.readFileSync(path.join(__dirname, 'kelvra-banner.svg'));

const page = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>KELVRA</title>
<style>
  html, body { margin: 0; height: 100%; background: #0A0F14; color: #E5E7EB;
               font: 16px system-ui, sans-serif; }
  main { display: flex; flex-direction: column; align-items: center; justify-content: center;
         height: 100%; gap: 24px; }
  img { width: min(80vw, 900px); }
  p { opacity: .7; }
</style>
</head>
<body>
<main>
  <img src="/kelvra-banner.svg" alt="KELVRA">
  <p>Local development server — ${process.env.NODE_ENV || 'development'}</p>
</main>
</body>
</html>
`;

const server = http.createServer((req, res) => {
  console.log(`${req.method} ${req.url}`);
  if (req.url === '/healthz') {
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('ok\n');
  } else if (req.url === '/kelvra-banner.svg') {
    res.writeHead(200, { 'content-type': 'image/svg+xml' });
    res.end(banner);
  } else if (req.url === '/') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
  } else {
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found\n');
  }
});

server.listen(port, host, () => console.log(`listening on http://${host}:${port}/`));
