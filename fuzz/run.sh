#!/usr/bin/env bash
# Runs one libFuzzer target for a while.
#
#   fuzz/run.sh <fuzzer-binary> [seconds]
#
# Seeds come from fuzz/seeds/<target>/ when that directory exists; the URL
# parser's target is also seeded with every input of the browser URL
# conformance data and gets a dictionary of URL tokens. The corpus lives
# beside the binary (<binary>-corpus/) and grows across runs; findings land
# in <binary>-artifacts/.
set -euo pipefail

binary=${1:?usage: fuzz/run.sh <fuzzer-binary> [seconds]}
seconds=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)

[[ -x $binary ]] || { echo "run.sh: $binary is not an executable" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
name=$(basename "$binary")
corpus="$binary-corpus"
seeds="$binary-seeds"
artifacts="$binary-artifacts"
# The seeds are rebuilt on every run so that they follow their sources.
rm -rf "$seeds"
mkdir -p "$corpus" "$seeds" "$artifacts"

if [[ -d $here/seeds/$name ]]; then
  cp -- "$here/seeds/$name"/* "$seeds"/
fi

options=()
if [[ $name == url_fuzz ]]; then
  # One seed file per input and per base of the conformance data; node
  # reads the JSON.
  data="$here/../../shared/test-data/wpt-url/urltestdata.json"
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
    echo "run.sh: no URL conformance data at $data; starting without it" >&2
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
  options+=(-dict="$dict")
fi

exec "$binary" -max_total_time="$seconds" "${options[@]}" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$corpus" "$seeds"
