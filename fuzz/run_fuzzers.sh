#!/usr/bin/env bash
# Runs every libFuzzer target of a VORNEX_FUZZ build for a while.
#
#   fuzz/run_fuzzers.sh BUILD_FOLDER [SECONDS [WORKERS [TARGET...]]]
#
# Seeds are written into BUILD_FOLDER/fuzz/corpus/<target>; what the fuzzer adds goes to
# BUILD_FOLDER/fuzz/grown/<target>, and crashing inputs to BUILD_FOLDER/fuzz/findings/<target>/.
# Ends with status 1 when any target left a finding.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
workers="${3:-1}"
shift $(( $# < 3 ? $# : 3 ))
out="$build/fuzz"

"$out/make_fuzz_corpus" "$out/corpus" "$here/.."

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$out"/fuzz_*; do
    [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz_//')")
  done
fi

found=0
for t in "${targets[@]}"; do
  mkdir -p "$out/grown/$t" "$out/findings/$t" "$out/logs"
  seeds=("$out/corpus/$t")
  [ -d "$here/regressions/$t" ] && seeds+=("$here/regressions/$t")
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
           -artifact_prefix="$out/findings/$t/" -print_final_stats=1)
  case "$t" in
    label_string|label_file|read_image) options+=(-dict="$here/label.dict") ;;
  esac
  if [ "$workers" -gt 1 ]; then
    options+=(-jobs="$workers" -workers="$workers")
  fi
  echo "== fuzz_$t for ${seconds}s"
  ( cd "$out/logs" && "$out/fuzz_$t" "${options[@]}" "$out/grown/$t" "${seeds[@]}" ) \
    > "$out/logs/$t.log" 2>&1 || true
  grep -E "^#[0-9]+[[:space:]]+(DONE|INITED)|stat::" "$out/logs/$t.log" | tail -6 || true
  if [ -n "$(ls -A "$out/findings/$t")" ]; then
    echo "!! findings of $t in $out/findings/$t"
    found=1
  fi
done
exit $found
