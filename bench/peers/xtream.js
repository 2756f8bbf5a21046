// The yardstick for the Xtream ingest figure: Node's bare JSON.parse of the six list answers, building
// nothing, timed in-process like `orbanix-probe xtream` (reading the files included).
// Usage: node bench/peers/xtream.js DIR (the folder bench_data writes as xtream/)
const fs = require('fs');
const path = require('path');
const actions = ['get_live_categories', 'get_live_streams', 'get_vod_categories', 'get_vod_streams',
                 'get_series_categories', 'get_series'];
const t0 = process.hrtime.bigint();
let elements = 0;
for (const action of actions) {
    const value = JSON.parse(fs.readFileSync(path.join(process.argv[2], action + '.json'), 'utf8'));
    elements += value.length;
}
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(JSON.stringify({ elements, ms }));
