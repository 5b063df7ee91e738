#!/usr/bin/env bash
# Runs one libFuzzer target for a while, seeded with the inputs of the
# browser URL conformance data.
#
#   fuzz/run.sh <fuzzer-binary> [seconds]
#
# The corpus lives beside the binary (<binary>-corpus/) and grows across
# runs; crashes land in <binary>-artifacts/.
set -euo pipefail

binary=${1:?usage: fuzz/run.sh <fuzzer-binary> [seconds]}
seconds=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../../shared/test-data/wpt-url/urltestdata.json"

[[ -x $binary ]] || { echo "run.sh: $binary is not an executable" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
corpus="$binary-corpus"
seeds="$binary-seeds"
artifacts="$binary-artifacts"
rm -rf "$seeds"
mkdir -p "$corpus" "$seeds" "$artifacts"

# One seed file per input and per base of the conformance data. Node reads
# the JSON; the seeds are rewritten each run so they follow the data.
if [[ -f $data ]]; then
  node -e '
    const fs = require("fs"), path = require("path");
    const [data, dir] = process.argv.slice(1);
    const texts = new Set();
    for (const t of JSON.parse(fs.readFileSync(data, "utf8"))) {
      if (typeof t !== "object") continue;
      texts.add(t.input);
      if (t.base) texts.add(t.base);
    }
    let i = 0;
    for (const text of texts) fs.writeFileSync(path.join(dir, "wpt-" + i++), text);
    console.error("run.sh: " + i + " seeds from " + data);
  ' "$data" "$seeds"
else
  echo "run.sh: no conformance data at $data; starting without seeds" >&2
fi

# Tokens the parser branches on, so mutations reach deep states sooner.
dict="$binary.dict"
cat >"$dict" <<'DICT'
"http://"
"https://"
"file:"
"file:///"
"ws:"
"ftp:"
"blob:"
"sc://"
"://"
"//"
"\\\\"
"%2e"
"%2E."
".."
"/./"
"/../"
"C|"
"C:"
"[::1]"
"::"
"::ffff:"
"0x"
"%25"
"%00"
"@"
":65535"
"xn--"
"\xe2\x80\x8d"
"\xef\xbf\xbd"
"\xc3\x9f"
"\xd9\xa1"
DICT

exec "$binary" -max_total_time="$seconds" -dict="$dict" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$corpus" "$seeds"
