#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: a fuzzing campaign over every fuzz target
# (fuzz/fuzz_*.cpp) with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in an optimised (release) build, on all cores,
# for SECONDS (default 600) of wall time. Each target starts from its kept
# inputs in tests/data; new inputs that add coverage are merged into
# tests/data/<target's folder>/corpus, and findings (crashes, leaks,
# timeouts) are kept in build-fuzz/findings/<target>. Prints, per target,
# the executions, the rate and the findings.
#
# FUZZ_CORES=N takes N cores, for the build too. FUZZ_RUNS=N ends each
# target once its workers together have run N inputs (SECONDS still caps
# the campaign). scripts/fuzz.sh --plan [SECONDS] prints how the cores would
# be shared and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
plan=0
if [ "${1:-}" = "--plan" ]; then
  plan=1
  shift
fi
seconds=600
[ $# -eq 0 ] || seconds=$1
if [ $# -gt 1 ] || ! [[ $seconds =~ ^[0-9]{1,7}$ ]] || [ $((10#$seconds)) -eq 0 ]; then
  echo "fuzz.sh: the campaign's length must be a whole number of seconds from 1 to 9999999, not '$*'" >&2
  echo "usage: scripts/fuzz.sh [--plan] [SECONDS]" >&2
  exit 2
fi
seconds=$((10#$seconds))
cores=${FUZZ_CORES-$(nproc)}
if ! [[ $cores =~ ^[0-9]{1,4}$ ]] || [ $((10#$cores)) -eq 0 ]; then
  echo "fuzz.sh: FUZZ_CORES must be a whole number of cores from 1 up, not '$cores'" >&2
  exit 2
fi
cores=$((10#$cores))
runs_wanted=${FUZZ_RUNS-0}
if ! [[ $runs_wanted =~ ^[0-9]{1,12}$ ]]; then
  echo "fuzz.sh: FUZZ_RUNS must be a whole number of executions, not '$runs_wanted'" >&2
  exit 2
fi
runs_wanted=$((10#$runs_wanted))

targets=()
for src in fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done


# Where each target's kept inputs live, and its input size limit: small
# inputs run fast and still reach every branch of these readers.
kept_dir() {
  case $1 in
    fuzz_jpeg) echo tests/data/jpeg ;;
    fuzz_asc) echo tests/data/engine3d/asc ;;
    fuzz_pcx) echo tests/data/pcx ;;
    *) echo "tests/data/${1#fuzz_}" ;;
  esac
}
max_len() {
  case $1 in
    fuzz_jpeg) echo 4096 ;;
    *) echo 2048 ;;
  esac
}

# Cores (FUZZ_CORES, default all), shared so that the targets reach the
# same number of executions at about the same time: per worker, the JPEG
# decoder runs about 2,000 inputs a second, the PCX reader about 4,000 and
# the ASC reader about 4,800, so the JPEG decoder gets half the cores, the
# PCX reader a quarter (each at least one), and any other target shares
# what is left with the ASC reader.
pcx_jobs=$(( cores / 4 > 0 ? cores / 4 : 1 ))
jpeg_jobs=$(( cores / 2 > 0 ? cores / 2 : 1 ))
others=$(( ${#targets[@]} - 2 ))
jobs_for() {
  case $1 in
    fuzz_pcx) echo "$pcx_jobs" ;;
    fuzz_jpeg) echo "$jpeg_jobs" ;;
    *) n=$(( (cores - pcx_jobs - jpeg_jobs) / (others > 0 ? others : 1) )); echo $(( n > 0 ? n : 1 )) ;;
  esac
}

if [ $plan -eq 1 ]; then
  echo "build: $cores jobs"
  for t in "${targets[@]}"; do
    if [ "$runs_wanted" -gt 0 ]; then
      echo "$t: $(jobs_for "$t") workers for $seconds s or $runs_wanted executions"
    else
      echo "$t: $(jobs_for "$t") workers for $seconds s"
    fi
  done
  exit 0
fi

scripts/setup.sh
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAFTERIMAGE_FUZZ=ON -DAFTERIMAGE_SANITIZE=ON \
  -DAFTERIMAGE_BENCH=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --target "${targets[@]}" -- -j"$cores"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work="$build/campaign"
rm -rf "$work"
started=$(date +%s)
pids=()
for t in "${targets[@]}"; do
  kept=$(kept_dir "$t")
  mkdir -p "$work/$t/corpus" "$build/findings/$t" "$kept/corpus"
  # The working corpus: every kept input of the target.
  find "$kept" -type f -exec cp -t "$work/$t/corpus" {} + 2>/dev/null || true
  dict=()
  [ -f "fuzz/${t#fuzz_}.dict" ] && dict=(-dict="$PWD/fuzz/${t#fuzz_}.dict")
  n=$(jobs_for "$t")
  runs=()
  [ "$runs_wanted" -eq 0 ] || runs=(-runs=$(( (runs_wanted + n - 1) / n )))
  (
    cd "$work/$t"
    "$OLDPWD/$build/fuzz/$t" corpus -jobs="$n" -workers="$n" -max_total_time="$seconds" \
      -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${runs[@]}" \
      -artifact_prefix="$OLDPWD/$build/findings/$t/" "${dict[@]}" >/dev/null 2>&1 || true
    echo $(( $(date +%s) - started )) >took
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

echo "Fuzzing campaign of up to $seconds s on $cores cores:"
status=0
for t in "${targets[@]}"; do
  kept=$(kept_dir "$t")
  # Executions: the sum over the workers' final statistics.
  runs=$(cat "$work/$t"/fuzz-*.log 2>/dev/null | awk '/stat::number_of_executed_units:/ {s += $2} END {print s + 0}')
  findings=$(find "$build/findings/$t" -type f | wc -l)
  # New coverage into the kept corpus: merged over a folder that already
  # holds every kept input, so only what adds to them is new there.
  merged="$work/$t/merged"
  mkdir -p "$merged"
  find "$kept" -type f -exec cp -t "$merged" {} + 2>/dev/null || true
  ls "$merged" | sort >"$work/$t/kept.list"
  "$build/fuzz/$t" -merge=1 -max_len="$(max_len "$t")" "$merged" "$work/$t/corpus" >/dev/null 2>&1 || true
  added=0
  for f in $(ls "$merged" | sort | comm -13 "$work/$t/kept.list" -); do
    cp "$merged/$f" "$kept/corpus/$f"
    added=$((added + 1))
  done
  took=$(cat "$work/$t/took" 2>/dev/null || echo "$seconds")
  [ "$took" -gt 0 ] || took=1
  printf '  %-10s %3d workers  %12d executions in %6d s  %8d a second  %4d findings  %4d new inputs kept\n' \
    "$t" "$(jobs_for "$t")" "$runs" "$took" $(( runs / took )) "$findings" "$added"
  [ "$findings" -eq 0 ] || status=1
done
exit $status
