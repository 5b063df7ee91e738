// The local server of the startup benchmark: healthy from its first request,
// a small page, and a line per request stamped with the monotonic clock, so
// the script can tell when a page was requested and when it had loaded.
//
// process.hrtime.bigint() reads CLOCK_MONOTONIC, the clock the harness
// (startup_probe) stamps process start with, so the two subtract directly.
'use strict';

const http = require('http');
const fs = require('fs');

const host = process.env.HOSTNAME || '127.0.0.1';
const port = Number(process.env.PORT || 47831);

// Nobody has to remember to stop a server that a broken run left behind: the
// script kills it by this pid, and it ends by itself after a while anyway.
if (process.env.KD_BENCH_SERVER_PID_FILE) {
  fs.writeFileSync(process.env.KD_BENCH_SERVER_PID_FILE, `${process.pid}\n`);
}
const kLifetimeMs = Number(process.env.KD_BENCH_SERVER_LIFETIME_MS || 120000);
setTimeout(() => process.exit(0), kLifetimeMs);

// The load handler reports back with one more request, which marks "the page
// has loaded" for any client, including one that says nothing itself.
const page = `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>KELVRA</title></head>
<body style="background:#0A0F14;color:#E5E7EB;font:16px sans-serif">
<p>KELVRA startup benchmark</p>
<script>
  addEventListener('load', () => { fetch('/loaded', { cache: 'no-store' }).catch(() => {}); });
</script>
</body>
</html>
`;

function stamp() {
  return `mono_ns=${process.hrtime.bigint()}`;
}

const server = http.createServer((req, res) => {
  // One write per line, so the line reaches a pipe whole and at once.
  process.stdout.write(`request ${req.method} ${req.url} ${stamp()}\n`);
  if (req.url === '/healthz') {
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('ok\n');
  } else if (req.url === '/') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(page);
  } else if (req.url === '/loaded') {
    res.writeHead(204, { 'cache-control': 'no-store' });
    res.end();
  } else {
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found\n');
  }
});

server.on('error', (err) => {
  process.stderr.write(`startup_server: ${err.message}\n`);
  process.exit(1);
});
server.listen(port, host, () => process.stdout.write(`listening ${stamp()}\n`));
