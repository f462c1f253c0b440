#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time, a few at once, each from
# a copy of its seed corpus (the committed corpus is never written). Prints what
# each target did and took; exits non-zero when any target found a crash, a leak,
# a time-out or a failed check, after printing the input that did it in hex.
#
#   fuzz/run_fuzz.sh [BUILD_DIR] [SECONDS] [PARALLEL]
#
# Defaults: build/fuzz, 60 seconds per target, 2 targets at a time. ZZD_FUZZ_SEED
# fixes libFuzzer's seed (default 1), so that runs on one machine repeat as far as
# a time limit allows.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/fuzz}
seconds=${2:-60}
parallel=${3:-2}
seed=${ZZD_FUZZ_SEED:-1}
# Every target that the fuzz build made: each fuzz/<name>.cpp gives build/fuzz/fuzz/<name>.
# A few are built only where what they test is (mount_tree_fuzz: libfuse 3).
targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [ ! -x "$build/fuzz/$name" ] && [ "$name" = mount_tree_fuzz ]; then
    echo "not built here: $name"
    continue
  fi
  targets+=("$name")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_fuzz_run.XXXXXX")
# The targets' scratch files (packages, extracted trees) go to a memory file system
# when there is one with room, where making and removing them costs a third.
scratch=$work
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -ge $((512 * 1024)) ]; then
  scratch=$(mktemp -d /dev/shm/zzd_fuzz_scratch.XXXXXX)
fi
trap 'rm -rf "$work" "$scratch"' EXIT

run_target() {
  local target=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [ -d fuzz/corpus/"$target" ]; then cp fuzz/corpus/"$target"/* "$dir/corpus/"; fi
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  local start=$SECONDS status=0
  # -timeout: one input running this long counts as a hang; -rss_limit_mb: as a blow-up.
  # Each target's scratch files go to a directory of its own, so that a crash leaves
  # nothing behind.
  mkdir -p "$scratch/$target"
  TMPDIR="$scratch/$target" "$build/fuzz/$target" -max_total_time="$seconds" -seed="$seed" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "${dict[@]}" \
    "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status $((SECONDS - start))" >"$dir/result"
}

stage_start=$SECONDS
for target in "${targets[@]}"; do
  [ -x "$build/fuzz/$target" ] || { echo "missing $build/fuzz/$target"; exit 1; }
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  read -r status took <"$dir/result"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  corpus=$(find "$dir/corpus" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    printf '%-22s ok      %4ss  %9s runs  corpus %s\n' "$target" "$took" "${runs:-?}" "$corpus"
  else
    failed=1
    printf '%-22s FAILED  %4ss  (exit %s)\n' "$target" "$took" "$status"
    grep -v '^#[0-9]' "$dir/log" | tail -n 60
    for artifact in "$dir"/artifacts/*; do
      [ -f "$artifact" ] || continue
      echo "input $(basename "$artifact"), $(wc -c <"$artifact") bytes:"
      od -An -tx1 -v "$artifact" | head -n 64
    done
  fi
done
echo "fuzzing took $((SECONDS - stage_start))s for ${#targets[@]} targets, $seconds s each, $parallel at a time"
exit "$failed"
