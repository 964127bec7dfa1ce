#!/usr/bin/env bash
# Builds the same trees with velmarond-cli iso, genisoimage -J -r and xorriso -as mkisofs -J -r in one
# run, and again with UDF (velmarond-cli iso --udf, genisoimage -J -r -udf; xorriso writes no UDF),
# next to the copy limits (cat of all sources, dd bs=1M for the large files). Prints wall time, MB/s
# of source data, peak memory and each command's time as a multiple of ours.
#
# Then the alternated comparison (Rock Ridge written by every tool): rounds of ours, genisoimage -J -r and
# xorriso -as mkisofs -J -r, one after the other, each into a new output file and then over the existing
# one, on the large files and on trees of 200 000 and 400 000 files (the second must cost at most twice
# the time and memory of the first).
#
# usage: bench/iso_bench.sh [BUILD_DIR] [WORK_DIR]
#   BENCH_ONLY=large|small|flat|alternated|alternated-large   one part only
#   BENCH_RUNS=N                  runs of each command; the fastest counts (default 2)
set -euo pipefail

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/velmarond-iso-bench}
runs=${BENCH_RUNS:-2}
cli=$(realpath "$build/src/cli/velmarond-cli")
mkdir -p "$work"
out="$work/out.iso"

# Files of 100 to 1 100 bytes, 1 000 to a folder.
make_file_tree() {  # folder count
  [[ -d "$1" ]] && return
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
blob = os.urandom(1 << 12)
for n in range(count):
    folder = os.path.join(root, 'folder%04d' % (n // 1000))
    if n % 1000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, 'file %06d.txt' % n), 'wb') as out:
        out.write(blob[n % 2048:n % 2048 + 100 + n % 1000])
PY
}

make_large() {
  if [[ ! -d "$work/large" ]]; then
    mkdir -p "$work/large"
    for i in 1 2 3 4; do head -c $((512 << 20)) /dev/urandom > "$work/large/part$i.bin"; done
  fi
}

make_trees() {
  make_large
  if [[ ! -d "$work/small" ]]; then
    /usr/bin/python3 - "$work/small" <<'PY'
import os, sys
root = sys.argv[1]
blob = os.urandom(1 << 16)
for d in range(1000):
    folder = os.path.join(root, 'folder%04d' % d)
    os.makedirs(folder)
    for f in range(100):
        n = d * 100 + f
        size = 512 + (n * 7919) % 12000
        with open(os.path.join(folder, 'file %05d.dat' % n), 'wb') as out:
            out.write(blob[n % 4096:n % 4096 + size])
PY
  fi
  if [[ ! -d "$work/flat" ]]; then
    /usr/bin/python3 - "$work/flat" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
blob = os.urandom(1 << 16)
for n in range(50000):
    size = 256 + (n * 104729) % 8000
    with open(os.path.join(root, '%05d document.txt' % n), 'wb') as out:
        out.write(blob[n % 4096:n % 4096 + size])
PY
  fi
}

# Runs one command once under /usr/bin/time -v; prints "seconds kilobytes".
measure_once() {
  local log="$work/time.log"
  rm -f "$out"
  /usr/bin/time -v -o "$log" "$@" > /dev/null 2> "$work/stderr.log" || { echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  rm -f "$out"
  echo "$wall $rss"
}

# Runs one command $runs times back to back; prints "best_seconds kilobytes_of_that_run all_seconds".
# Back to back, every command finds the memory the run before it freed; the fastest run is the one
# least disturbed by the other work on the machine.
measure() {
  local best="" best_kb="" all="" s kb i
  for ((i = 0; i < runs; i++)); do
    read -r s kb < <(measure_once "$@")
    all+="${all:+/}$s"
    if [[ -z $best ]] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$s
      best_kb=$kb
    fi
  done
  echo "$best $best_kb $all"
}

report() {  # name bytes reference_seconds seconds kilobytes all_runs
  awk -v name="$1" -v bytes="$2" -v ref="$3" -v s="$4" -v kb="$5" -v all="$6" 'BEGIN {
    rate = (s > 0) ? bytes / 1e6 / s : 0
    ratio = (ref > 0) ? s / ref : 0
    printf("  %-34s %7.2f s %-17s %8.1f MB/s %8.1f MiB  %6.2fx\n", name, s, "(" all ")", rate, kb / 1024, ratio) }'
}

heading() {
  printf "  %-34s %9s %-17s %13s %12s  %7s\n" "$1" "best" "(runs)" "source data" "peak memory" "vs ours"
}

run_tree() {  # label folder with_dd
  local label=$1 folder=$2 with_dd=$3
  local bytes files
  bytes=$(du -sb --apparent-size "$folder" | cut -f1)
  files=$(find "$folder" -type f | wc -l)
  echo "$label: $files files, $((bytes >> 20)) MiB; load $(cut -d' ' -f1-3 /proc/loadavg)"
  # Warm-up, not measured: the sources go into the page cache, and writing their copy once leaves the
  # first command measured the same freed memory that every later one finds (see README.md).
  find "$folder" -type f -print0 | xargs -0 cat > "$out"
  rm -f "$out"

  local ours ours_kb ours_all s kb all xorriso xorriso_kb xorriso_all cat_s cat_kb cat_all
  heading "ISO 9660 and Joliet"
  read -r ours ours_kb ours_all < <(measure "$cli" iso -o "$out" "$folder")
  report "velmarond-cli iso" "$bytes" "$ours" "$ours" "$ours_kb" "$ours_all"
  read -r s kb all < <(measure genisoimage -quiet -J -r -o "$out" "$folder")
  report "genisoimage -J -r" "$bytes" "$ours" "$s" "$kb" "$all"
  read -r xorriso xorriso_kb xorriso_all < <(measure xorriso -as mkisofs -quiet -J -r -o "$out" "$folder")
  report "xorriso -as mkisofs -J -r" "$bytes" "$ours" "$xorriso" "$xorriso_kb" "$xorriso_all"
  read -r cat_s cat_kb cat_all < <(measure sh -c 'cd "$1" && find . -type f -print0 | xargs -0 cat > "$2"' sh "$folder" "$out")
  report "cat (copy limit)" "$bytes" "$ours" "$cat_s" "$cat_kb" "$cat_all"
  if [[ $with_dd == yes ]]; then
    read -r s kb all < <(measure sh -c 'for f in "$1"/*; do dd if="$f" bs=1M status=none; done > "$2"' sh "$folder" "$out")
    report "dd bs=1M (copy limit)" "$bytes" "$ours" "$s" "$kb" "$all"
  fi

  heading "with UDF"
  read -r ours ours_kb ours_all < <(measure "$cli" iso --udf -o "$out" "$folder")
  report "velmarond-cli iso --udf" "$bytes" "$ours" "$ours" "$ours_kb" "$ours_all"
  read -r s kb all < <(measure genisoimage -quiet -J -r -udf -o "$out" "$folder")
  report "genisoimage -J -r -udf" "$bytes" "$ours" "$s" "$kb" "$all"
  report "xorriso (no UDF; its run above)" "$bytes" "$ours" "$xorriso" "$xorriso_kb" "$xorriso_all"
  report "cat (copy limit; its run above)" "$bytes" "$ours" "$cat_s" "$cat_kb" "$cat_all"
}

# Runs once with the output left in place; prints "seconds kilobytes".
measure_keep() {
  local log="$work/time.log"
  /usr/bin/time -v -o "$log" "$@" > /dev/null 2> "$work/stderr.log" || { echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$wall $rss"
}

# The tools in turn, round after round: each into a new file, then again over the file it just wrote.
# Alternating spreads the host's moods over every tool alike. Prints one report line per tool and case
# and leaves "ours new, ours existing" seconds and peak kilobytes in $work/ours.
alternate() {  # label folder
  local label=$1 folder=$2 bytes files
  bytes=$(du -sb --apparent-size "$folder" | cut -f1)
  files=$(find "$folder" -type f | wc -l)
  echo "$label: $files files, $((bytes >> 20)) MiB, Rock Ridge and Joliet; load $(cut -d' ' -f1-3 /proc/loadavg)"
  find "$folder" -type f -print0 | xargs -0 cat > /dev/null
  local names=("velmarond-cli iso" "genisoimage -J -r" "xorriso -as mkisofs -J -r")
  local -A best=() best_kb=() all=()
  local round tool case s kb key
  for ((round = 0; round < runs; round++)); do
    for tool in 0 1 2; do
      rm -f "$out"
      for case in new existing; do
        case $tool in
          0) read -r s kb < <(measure_keep "$cli" iso -o "$out" "$folder") ;;
          1) read -r s kb < <(measure_keep genisoimage -quiet -J -r -o "$out" "$folder") ;;
          2) read -r s kb < <(measure_keep xorriso -as mkisofs -quiet -J -r -o "$out" "$folder") ;;
        esac
        key=$tool/$case
        all[$key]+="${all[$key]:+/}$s"
        if [[ -z ${best[$key]:-} ]] || awk -v a="$s" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
          best[$key]=$s
          best_kb[$key]=$kb
        fi
      done
    done
  done
  rm -f "$out"
  for case in new existing; do
    heading "into a $case output file"
    for tool in 0 1 2; do
      report "${names[$tool]}" "$bytes" "${best[0/$case]}" "${best[$tool/$case]}" "${best_kb[$tool/$case]}" "${all[$tool/$case]}"
    done
  done
  echo "${best[0/new]} ${best[0/existing]} ${best_kb[0/new]}" > "$work/ours"
}

run_alternated() {
  alternate "large files" "$work/large"
  [[ ${BENCH_ONLY:-} == alternated-large ]] && return
  make_file_tree "$work/files200k" 200000
  make_file_tree "$work/files400k" 400000
  alternate "200 000 files" "$work/files200k"
  read -r t200 _ kb200 < "$work/ours"
  alternate "400 000 files" "$work/files400k"
  read -r t400 _ kb400 < "$work/ours"
  awk -v t2="$t200" -v t4="$t400" -v m2="$kb200" -v m4="$kb400" 'BEGIN {
    printf("ours, 400 000 files against 200 000: %.2fx the time, %.2fx the peak memory (at most 2x each)\n", t4 / t2, m4 / m2) }'
}

echo "$runs runs of each command; the best counts. $(uptime)"
[[ ${BENCH_ONLY:-} == alternated* ]] && { make_large; run_alternated; exit; }
make_trees
[[ -n "${BENCH_ONLY:-}" ]] && { run_tree "$BENCH_ONLY" "$work/$BENCH_ONLY" "$([[ $BENCH_ONLY == large ]] && echo yes || echo no)"; exit; }
run_tree "large files" "$work/large" yes
run_tree "100 000 small files in 1 000 folders" "$work/small" no
run_tree "50 000 files in one folder" "$work/flat" no
run_alternated
