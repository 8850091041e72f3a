#!/usr/bin/env bash
# Fuzzes every reader of outside input, one target after the other, each for SECONDS (default 20):
# the host's libFuzzer targets (fuzz build) on their seed corpora, then the engine's targets in
# Node. First every input kept in fuzz/regressions/ is replayed. Crashes, leaks, hangs and
# escaping JavaScript errors are left in fuzz/findings/TARGET/; the exit status is non-zero if any
# target found one. Figures (executions, coverage) are printed per target.
#
#   fuzz/run.sh [--seed N] [SECONDS] [TARGET...]     e.g. fuzz/run.sh 3600 der_reader pdf-document
#
# Without --seed every run draws new inputs; with it, a run repeats the one before it.
set -uo pipefail
cd "$(dirname "$0")/.."

seed=
if [[ ${1:-} == --seed ]]; then
  seed=$2
  shift 2
fi
seconds=${1:-20}
shift || true
cxx_targets=(command_channel der_reader file_headers signed_attributes tsa_reply_type update_document)
js_targets=(cross-reference pdf-document sign-pdf certificate timestamp verify-signatures)
if (($#)); then selected=("$@"); else selected=("${cxx_targets[@]}" "${js_targets[@]}"); fi

build=build/fuzz
corpora=$build/corpora
findings=fuzz/findings
mkdir -p "$findings"
node fuzz/make-seeds.mjs "$build/seeds" || exit 1

dictionary_for() {
  case $1 in
    der_reader | signed_attributes) echo fuzz/dictionaries/der.dict ;;
    *) echo fuzz/dictionaries/text.dict ;;
  esac
}

failed=()
for target in "${selected[@]}"; do
  if [[ " ${cxx_targets[*]} " == *" $target "* ]]; then
    program=$build/fuzz/fuzz_$target
    [[ -x $program ]] || { echo "missing $program: build the fuzz preset first"; exit 1; }
    mkdir -p "$corpora/$target" "$findings/$target"
    echo "== $target (libFuzzer, ${seconds}s)"
    # Replay what once failed, then fuzz from the kept corpus and the seeds.
    if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
      "$program" -runs=0 fuzz/regressions/"$target"/* 2>&1 | tail -n 2 || { failed+=("$target (regression)"); continue; }
    fi
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 nice -n 19 "$program" \
      -max_total_time="$seconds" -timeout=2 -rss_limit_mb=1024 -max_len=65536 -print_final_stats=1 \
      -dict="$(dictionary_for "$target")" -artifact_prefix="$findings/$target/" ${seed:+-seed="$seed"} \
      "$corpora/$target" "$build/seeds/$target" >"$build/$target.log" 2>&1
    status=$?
    grep -E '^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::peak_rss_mb|cov:' "$build/$target.log" | tail -n 3
    if ((status != 0)); then
      failed+=("$target")
      grep -E 'ERROR|SUMMARY|Test unit written' "$build/$target.log" | head -n 5
    fi
  elif [[ " ${js_targets[*]} " == *" $target "* ]]; then
    echo "== $target (engine, ${seconds}s)"
    report=$(nice -n 19 timeout $((seconds + 120)) node --expose-gc --max-old-space-size=1024 \
      fuzz/page-targets.mjs "$target" "$seconds" ${seed:+"$seed"} 2>/dev/null | tail -n 1)
    echo "$report"
    if [[ $report != *'"findings":[]'* ]]; then failed+=("$target"); fi
  else
    echo "unknown target $target"
    exit 2
  fi
done

if ((${#failed[@]})); then
  printf 'FOUND: %s\n' "${failed[@]}"
  exit 1
fi
echo "no findings"
