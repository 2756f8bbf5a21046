// The peer for the M3U figure: npm iptv-playlist-parser on the same playlist file, timed in-process like
// `orbanix-probe m3u` (reading the file included). Install it first: npm install --prefix bench/peers
const fs = require('fs');
const parser = require('iptv-playlist-parser');
const t0 = process.hrtime.bigint();
const text = fs.readFileSync(process.argv[2], 'utf8');
const result = parser.parse(text);
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(JSON.stringify({ items: result.items.length, ms }));
