#!/usr/bin/env bash
# Verification against md5sum, in one run: `velmarond-cli verify` of a disc in a virtual recorder
# against md5sum of the same sources (the least a user's own check costs), and the verification's MD5
# stream (velmarond-md5) against md5sum on the same files. The commands alternate, each runs BENCH_RUNS
# times, the fastest counts; the sources stay in the page cache, so this measures the work, not the disk.
#
# usage: bench/verify_bench.sh [BUILD_DIR] [WORK_DIR]
#   BENCH_RUNS=N      runs of each command (default 3)
#   BENCH_MIB=N       size of the large files together (default 1024)
set -euo pipefail

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/velmarond-verify-bench}
runs=${BENCH_RUNS:-3}
mib=${BENCH_MIB:-1024}
cli=$(realpath "$build/src/cli/velmarond-cli")
md5=$(realpath "$build/tools/md5-stream/velmarond-md5")
mkdir -p "$work"
cd "$work"

# Four large files and 400 small ones; the disc is the image velmarond-cli iso makes of them, put into
# a virtual recorder as a pressed DVD.
if [[ ! -d tree ]]; then
  mkdir -p tree/large tree/small
  for i in 1 2 3 4; do head -c $((mib / 4 << 20)) /dev/urandom > "tree/large/part$i.bin"; done
  for i in $(seq 1 400); do head -c $((20000 + i * 997)) /dev/urandom > "tree/small/file$i.dat"; done
fi
if [[ ! -d rec ]]; then
  "$cli" iso -o disc.iso tree/large tree/small > /dev/null 2>&1
  "$cli" vrec create rec > /dev/null
  "$cli" vrec insert rec dvd-rom --image disc.iso > /dev/null
fi
export VELMAROND_VIRTUAL_RECORDERS=$work/rec
mapfile -t files < <(find tree -type f | sort)
bytes=$(cat "${files[@]}" | wc -c)
cat disc.iso > /dev/null

# Seconds of one run of a command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

declare -A best
for name in md5sum verify md5stream; do best[$name]=999999; done
for ((run = 1; run <= runs; ++run)); do
  for name in md5sum verify md5stream; do
    case $name in
      md5sum) t=$(seconds md5sum "${files[@]}") ;;
      verify) t=$(seconds "$cli" verify --drive V tree/large tree/small) ;;
      md5stream) t=$(seconds "$md5" "${files[@]}") ;;
    esac
    if (($(echo "$t < ${best[$name]}" | bc -l))); then best[$name]=$t; fi
  done
done

mb=$(echo "$bytes / 1000000" | bc -l)
printf "%d files, %.0f MB; fastest of %d runs; load average %s\n" "${#files[@]}" "$mb" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-44s %8s %10s %s\n" "command" "seconds" "MB/s" "throughput vs md5sum"
for name in md5sum verify md5stream; do
  case $name in
    md5sum) label="md5sum of the sources" ;;
    verify) label="velmarond-cli verify (disc against sources)" ;;
    md5stream) label="velmarond-md5 (TMD5Stream) of the sources" ;;
  esac
  printf "%-44s %8.2f %10.1f %.2f\n" "$label" "${best[$name]}" "$(echo "$mb / ${best[$name]}" | bc -l)" \
    "$(echo "${best[md5sum]} / ${best[$name]}" | bc -l)"
done
