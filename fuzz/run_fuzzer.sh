#!/bin/bash
# A bounded run of one libFuzzer target: every input of SEEDS once (the seeds and every input that
# once broke the target), then fuzzing for SECONDS, new inputs kept in WORK.
#   run_fuzzer.sh FUZZER SEEDS WORK SECONDS
# Prints one summary line (executions, coverage); exits non-zero on a crash, a leak, a timeout or a
# broken invariant, with the input saved in WORK.
set -euo pipefail
# Absolute paths: a target may change its working directory before it reads its corpus.
fuzzer=$(realpath "$1") seeds=$(realpath "$2") work=$(realpath -m "$3") seconds=$4
mkdir -p "$work/corpus"
log="$work/last-run.log"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "$(basename "$fuzzer"): FAILED (exit $status); input saved in $work/"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
final=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+')
seeds_run=$(grep -E 'INITED' "$log" | head -n 1 | grep -oE 'corp: [0-9]+/[^ ]+' || true)
echo "$(basename "$fuzzer"): ${runs:-?} executions in ${seconds} s; ${final:-?} (at start: ${seeds_run:-?})"
