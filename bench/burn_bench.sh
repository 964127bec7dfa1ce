#!/usr/bin/env bash
# Burning a data disc, side by side: velmarond-cli burn to a virtual recorder at unlimited speed, against
# velmarond-cli iso of the same tree (the image alone), xorriso -outdev and cdrskin writing the same data
# through the bridge to the same kind of virtual medium. One run; throughput and ratios, by wall time and
# by processor time (user + system, steadier than wall time on a shared machine).
# usage: bench/burn_bench.sh [BUILD_DIR] [WORK_DIR]
#        (BENCH_MEDIUM, default dvd+rw; BENCH_MIB, default 1024; BENCH_RUNS, default 3)
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-${TMPDIR:-/tmp}/velmarond-burn-bench}
medium=${BENCH_MEDIUM:-dvd+rw}
mib=${BENCH_MIB:-1024}
runs=${BENCH_RUNS:-3}
cli=$build/src/cli/velmarond-cli
bridge=$build/tools/vrec-bridge/libvrec-bridge.so
[[ -x $cli && -f $bridge ]] || { echo "build velmarond-cli and vrec-bridge first" >&2; exit 2; }
mkdir -p "$work"
cd "$work"

# The tree: four large files and 2000 small ones, made once.
if [[ ! -f tree/.complete ]]; then
  rm -rf tree && mkdir -p tree/small
  for i in 1 2 3 4; do head -c $((mib / 4 * 1048576 - 8 * 1048576)) /dev/urandom > tree/large$i.bin; done
  for i in $(seq 1 2000); do head -c $((1024 + i * 7 % 8192)) /dev/urandom > tree/small/f$i.dat; done
  touch tree/.complete
fi
bytes=$(du -sb tree | cut -f1)
cat tree/large*.bin > /dev/null  # into the page cache for every command alike

fresh_recorder() { rm -rf rec && "$cli" vrec create rec >/dev/null && "$cli" vrec insert rec "$medium" >/dev/null; }
bridged() { VELMAROND_BRIDGE_LIBRARY=$bridge "$cli" vrec-bridge rec --device /dev/sr9 -- "$@"; }
export VELMAROND_VIRTUAL_RECORDERS=$work/rec

# Each measured command: wall seconds and processor seconds (user + system, its children included);
# of several runs the fastest by wall time counts, and every run is printed.
declare -A seconds cpu
measure() {
  local name=$1; shift
  local took
  took=$( { TIMEFORMAT='%R %U %S'; time "$@" > "$name.out" 2>&1; } 2>&1 ) || { echo "$name failed:"; tail -5 "$name.out"; exit 1; }
  read -r wall user system <<< "$took"
  local used
  used=$(echo "$user + $system" | bc -l)
  printf '  run: %-36s %6.2f s wall %6.2f s cpu  (load %s)\n' "$name" "$wall" "$used" "$(cut -d' ' -f1 /proc/loadavg)"
  if [[ -z ${seconds[$name]:-} ]] || (( $(echo "$wall < ${seconds[$name]}" | bc -l) )); then
    seconds[$name]=$wall
    cpu[$name]=$used
  fi
}

# The image alone, the image made durable as the recorder makes the medium (its files are flushed before
# the state that names the new sectors), and the burn, alternately.
iso_synced() { "$cli" iso -o out.iso tree && sync -d out.iso; }
for run in $(seq 1 "$runs"); do
  rm -f out.iso && sync
  measure "velmarond-cli iso" "$cli" iso -o out.iso tree
  rm -f out.iso && sync
  measure "velmarond-cli iso, then synced" iso_synced
  rm -f out.iso
  fresh_recorder && sync
  measure "velmarond-cli burn" "$cli" burn --drive V tree
done
fresh_recorder
measure "xorriso -outdev" bridged xorriso -outdev /dev/sr9 -map tree /tree -commit
"$cli" iso -o image.iso tree >/dev/null 2>&1
fresh_recorder
measure "cdrskin (image made before)" bridged cdrskin dev=/dev/sr9 -v -sao image.iso
rm -f image.iso rec -r

reference=${seconds["velmarond-cli burn"]}
cpu_reference=${cpu["velmarond-cli burn"]}
printf '%-36s %8s %8s %8s %24s\n' command seconds cpu MB/s "burn's throughput / it"
printf '%-36s %8s %8s %8s %12s %11s\n' "" "" "" "" "by wall" "by cpu"
for name in "velmarond-cli burn" "velmarond-cli iso" "velmarond-cli iso, then synced" "xorriso -outdev" "cdrskin (image made before)"; do
  s=${seconds[$name]}
  c=${cpu[$name]}
  printf '%-36s %8.2f %8.2f %8.1f %12.2f %11.2f\n' "$name" "$s" "$c" "$(echo "$bytes / 1000000 / $s" | bc -l)" \
    "$(echo "$s / $reference" | bc -l)" "$(echo "$c / $cpu_reference" | bc -l)"
done
echo "($((bytes / 1048576)) MiB of sources, medium $medium, recorder at unlimited speed; best of $runs runs for burn and iso)"
