#!/usr/bin/env bash
# The same data burn through the main window (offscreen, the Burn command, its questions answered at
# once, up to the end of its follow-up) and through velmarond-cli burn, each to a fresh virtual
# recorder at unlimited speed: wall times and their ratio. Then an audio CD through the window. For
# both, the longest time the window's thread stayed away from its event loop.
#
# usage: bench/window_bench.sh [BUILD_DIR] [WORK_DIR]
#   BENCH_MIB (default 400), BENCH_FILES (default 3000), BENCH_RUNS (default 3), BENCH_MEDIUM (default dvd+r)
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-${TMPDIR:-/tmp}/velmarond-window-bench}
mib=${BENCH_MIB:-400}
files=${BENCH_FILES:-3000}
runs=${BENCH_RUNS:-3}
medium=${BENCH_MEDIUM:-dvd+r}
cli=$build/src/cli/velmarond-cli
bench=$build/bench/window_bench
[[ -x $cli && -x $bench ]] || { echo "build velmarond-cli and window_bench first" >&2; exit 2; }
mkdir -p "$work"
cd "$work"
export QT_QPA_PLATFORM=offscreen
export VELMAROND_HOME=$work/home   # the CLI's program folder; the window bench makes its own
unset VELMAROND_VIRTUAL_RECORDERS

# The tree, made once: ten large files holding most of the data, the rest in small files of up to
# 64 KiB spread over 30 folders.
if [[ ! -f tree-$mib-$files/.complete ]]; then
  rm -rf "tree-$mib-$files"
  /usr/bin/python3 - "tree-$mib-$files" "$mib" "$files" <<'PY'
import os, random, sys
root, mib, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
small = count - 10
sizes = [random.randint(1, 65536) for _ in range(small)]
large = max(1, (mib * 1048576 - sum(sizes)) // 10)
for i in range(10):
    os.makedirs(os.path.join(root, 'large'), exist_ok=True)
    with open(os.path.join(root, 'large', 'part%02d.bin' % i), 'wb') as out:
        for left in range(large, 0, -1 << 20):
            out.write(os.urandom(min(left, 1 << 20)))
for i, size in enumerate(sizes):
    folder = os.path.join(root, 'folder%02d' % (i % 30))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'file%05d.dat' % i), 'wb') as out:
        out.write(os.urandom(size))
open(os.path.join(root, '.complete'), 'w').close()
PY
fi
tree=$work/tree-$mib-$files
bytes=$(du -sb --exclude=.complete "$tree" | cut -f1)
cat "$tree"/large/* > /dev/null  # in the page cache for both alike

fresh_recorder() { rm -rf rec && "$cli" vrec create rec >/dev/null && "$cli" vrec insert rec "$1" >/dev/null; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
load() { cut -d' ' -f1 /proc/loadavg; }

window_run() {
  fresh_recorder "$medium"
  "$bench" burn "$work/rec" "$tree" --no-meter 2>/dev/null > window.out || { cat window.out; echo "window burn failed" >&2; exit 1; }
  window_ms=$(sed -n 's/^window burn: \([0-9.]*\) ms.*/\1/p' window.out)
  questions_ms=$(sed -n 's/.*(\([0-9.]*\) ms of it in the questions.*/\1/p' window.out)
}
cli_run() {
  fresh_recorder "$medium"
  local start end
  start=$(now_ms)
  VELMAROND_VIRTUAL_RECORDERS=$work/rec "$cli" burn --drive V --finalize "$tree" > cli.out 2>&1 ||
    { tail -5 cli.out; echo "velmarond-cli burn failed" >&2; exit 1; }
  end=$(now_ms)
  cli_ms=$((end - start))
}

echo "== data burn: $((bytes / 1048576)) MiB in $files files, $medium at unlimited speed, $runs rounds"
printf '%-6s %10s %13s %8s %7s %11s\n' round "window ms" "of it asking" "cli ms" ratio load
best_window=""
best_cli=""
ratios=()
for round in $(seq 1 "$runs"); do
  # The order alternates, so that neither side always comes first after a pause.
  before=$(load)
  if (( round % 2 )); then window_run; cli_run; else cli_run; window_run; fi
  after=$(load)
  net=$(echo "$window_ms - $questions_ms" | bc -l)
  printf '%-6s %10.0f %13.1f %8d %7.3f %11s\n' "$round" "$window_ms" "$questions_ms" "$cli_ms" \
    "$(echo "$net / $cli_ms" | bc -l)" "$before-$after"
  ratios+=("$(echo "$net / $cli_ms" | bc -l)")
  [[ -z $best_window ]] || (( $(echo "$net < $best_window" | bc -l) )) && best_window=$net
  [[ -z $best_cli ]] || (( cli_ms < best_cli )) && best_cli=$cli_ms
done
printf 'best of %d: window %.0f ms, velmarond-cli burn %d ms, ratio %.3f; median of the rounds'"'"' ratios %.3f\n' \
  "$runs" "$best_window" "$best_cli" "$(echo "$best_window / $best_cli" | bc -l)" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')"
echo "(window: from the Burn command to the end of its follow-up, less the time its questions were open;"
echo " velmarond-cli burn: the process's wall time, start-up and folder scan included)"

echo "== the window's thread during the same burn (a 5 ms timer on it; stall: its longest gap less 5 ms)"
for round in $(seq 1 "$runs"); do
  fresh_recorder "$medium"
  echo "round $round, load $(load):"
  "$bench" burn "$work/rec" "$tree" 2>/dev/null || { echo "window burn failed" >&2; exit 1; }
done

# Audio: two MP3 and two FLAC files of two minutes each, made once.
mkdir -p audio wav
for n in 1 2; do
  [[ -f audio/song$n.mp3 ]] || ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((300 * n)):duration=120" \
    -ac 2 -b:a 192k -c:a libmp3lame "audio/song$n.mp3"
  [[ -f audio/track$n.flac ]] || ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((500 * n)):duration=120:sample_rate=48000" \
    -ac 2 -sample_fmt s32 -c:a flac "audio/track$n.flac"
done
echo "== audio CD through the window: 4 files of 2 minutes (2 MP3, 2 FLAC 48 kHz 24 bit), CD-R at unlimited speed"
for round in $(seq 1 "$runs"); do
  fresh_recorder cd-r
  echo "round $round, load $(load):"
  "$bench" audio "$work/rec" "$work/wav" "$work"/audio/song1.mp3 "$work"/audio/track1.flac \
    "$work"/audio/song2.mp3 "$work"/audio/track2.flac 2>/dev/null || { echo "window audio CD failed" >&2; exit 1; }
done
rm -rf rec
