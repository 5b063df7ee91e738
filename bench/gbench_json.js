// Reads the JSON report of a Google Benchmark binary (--benchmark_out) for the
// benchmark scripts. Node is at hand wherever the application builds, and it
// reads JSON properly where shell tools would guess.
//
//   node gbench_json.js rows BINARY REPORT.json
//       One table row per benchmark:  row<TAB>name<TAB>figure<TAB>unit<TAB>comparison
//   node gbench_json.js get REPORT.json NAME_PREFIX KEY
//       The value of KEY of the first benchmark whose name starts with
//       NAME_PREFIX, as a plain number (exit 1 when absent or failed).
//
// Which figure a row shows: a benchmark's own rate counters, named
// <what>_per_<unit> ("lines_per_s", "MB_per_s") or <time unit>_per_<what>
// ("ns_per_url"), each on a row of its own; without them, items per second,
// or else the time per iteration. Other counters ("urls") are shown as
// context. Google Benchmark stores an inverted rate (time per item) in
// seconds, which is what a <time unit>_per_<what> counter holds here.
'use strict';

const fs = require('fs');

const kStandardKeys = new Set([
  'name', 'family_index', 'per_family_instance_index', 'run_name', 'run_type', 'repetitions',
  'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time', 'time_unit',
  'bytes_per_second', 'items_per_second', 'label', 'error_occurred', 'error_message',
  'aggregate_name', 'aggregate_unit',
]);
const kTimeUnits = { s: 1, ms: 1e3, us: 1e6, ns: 1e9 };

function load(path) {
  return JSON.parse(fs.readFileSync(path, 'utf8')).benchmarks || [];
}

// Four significant digits, no exponent for the sizes that occur here.
function format(value) {
  if (!Number.isFinite(value)) return String(value);
  if (Math.abs(value) >= 1000) return String(Math.round(value));
  return String(Number(value.toPrecision(4)));
}

function counterFigure(name, value) {
  const m = /^(.+)_per_(.+)$/.exec(name);
  if (!m) return null;
  const [, left, right] = m;
  if (left in kTimeUnits) return { figure: value * kTimeUnits[left], unit: `${left}/${right}` };
  return { figure: value, unit: `${left}/${right}` };
}

function rows(binary, report) {
  const out = [];
  for (const b of load(report)) {
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    const name = `${binary} ${b.name}`;
    if (b.error_occurred) {
      out.push([name, 'failed', '', b.error_message || '']);
      continue;
    }
    const counters = Object.keys(b).filter((k) => !kStandardKeys.has(k) && typeof b[k] === 'number');
    const rates = [];
    const context = [];
    for (const k of counters) {
      const f = counterFigure(k, b[k]);
      if (f) rates.push([k, f]);
      else context.push(`${k}=${format(b[k])}`);
    }
    const note = context.join(' ');
    if (rates.length > 0) {
      for (const [k, f] of rates) out.push([`${name} ${k}`, format(f.figure), f.unit, note]);
    } else if (typeof b.items_per_second === 'number') {
      out.push([name, format(b.items_per_second), 'items/s', note]);
    } else {
      out.push([name, format(b.real_time), `${b.time_unit}/iteration`, note]);
    }
  }
  for (const r of out) process.stdout.write(`row\t${r.join('\t')}\n`);
}

function get(report, prefix, key) {
  const b = load(report).find((x) => x.name.startsWith(prefix));
  if (!b || b.error_occurred || typeof b[key] !== 'number') {
    if (b && b.error_occurred) process.stderr.write(`${b.name}: ${b.error_message}\n`);
    process.exit(1);
  }
  process.stdout.write(`${b[key]}\n`);
}

const [mode, ...args] = process.argv.slice(2);
if (mode === 'rows' && args.length === 2) rows(args[0], args[1]);
else if (mode === 'get' && args.length === 3) get(args[0], args[1], args[2]);
else {
  process.stderr.write('usage: gbench_json.js rows BINARY REPORT.json | get REPORT.json PREFIX KEY\n');
  process.exit(2);
}
