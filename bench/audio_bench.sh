#!/usr/bin/env bash
# Converts a set of MP3 and FLAC files to CD-format WAV with velmarond-cli audio --convert-to and with
# ffmpeg -i IN -ar 44100 -ac 2 OUT.wav (per file, and all files one after the other, and ours also on
# both cores), then burns the same WAV files onto an unlimited-speed virtual recorder with
# velmarond-cli audio and with cdrdao write through the preload bridge. Prints wall times and each
# command's time as a multiple of ours.
#
# usage: bench/audio_bench.sh [BUILD_DIR] [WORK_DIR]
#   BENCH_RUNS=N   runs of each command, back to back; the fastest counts (default 3)
#   BENCH_ONLY=burn  only the burn (the decoding part is skipped; the WAV files are still made once)
set -euo pipefail

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/velmarond-audio-bench}
runs=${BENCH_RUNS:-3}
cli=$(realpath "$build/src/cli/velmarond-cli")
bridge=$(realpath "$build/tools/vrec-bridge/libvrec-bridge.so")
mkdir -p "$work/src" "$work/ours" "$work/theirs"

# Four MP3 and four FLAC files of 3 minutes of music-like sound (two detuned tones with noise), made once.
make_sources() {
  local i
  for i in 1 2 3 4; do
    [[ -f $work/src/song$i.mp3 ]] || ffmpeg -nostdin -v error -y -f lavfi \
      -i "aevalsrc=0.3*sin(2*PI*(220+$i*30)*t)+0.2*sin(2*PI*(331+$i*7)*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*(221+$i*30)*t)+0.2*sin(2*PI*(440+$i*5)*t):s=44100:d=180" \
      -c:a libmp3lame -b:a 192k "$work/src/song$i.mp3"
    [[ -f $work/src/track$i.flac ]] || ffmpeg -nostdin -v error -y -f lavfi \
      -i "aevalsrc=0.3*sin(2*PI*(260+$i*20)*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*(262+$i*20)*t):s=48000:d=180" \
      -c:a flac -sample_fmt s32 "$work/src/track$i.flac"
  done
}

# Fastest wall time of `runs` runs, in seconds.
fastest() {
  local best="" t0 t1 elapsed
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    "$@" > /dev/null 2> "$work/stderr.log" || { echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
    t1=$(date +%s.%N)
    elapsed=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (( $(echo "$elapsed < $best" | bc -l) )); then best=$elapsed; fi
  done
  printf '%.3f' "$best"
}

row() { printf '%-34s %9s s %9s s %7.2fx\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"; }

ffmpeg_each() { for f in "$@"; do ffmpeg -nostdin -v error -y -i "$f" -ar 44100 -ac 2 "$work/theirs/$(basename "${f%.*}").wav"; done; }

make_sources
sources=("$work"/src/*)
if [[ ${BENCH_ONLY:-} != burn ]]; then
echo "decoding to CD-format WAV                     ours    ffmpeg   ffmpeg/ours"
for f in "${sources[@]}"; do
  ours=$(fastest "$cli" audio --convert-to "$work/ours" --jobs 1 "$f")
  theirs=$(fastest ffmpeg -nostdin -v error -y -i "$f" -ar 44100 -ac 2 "$work/theirs/one.wav")
  row "  $(basename "$f")" "$ours" "$theirs"
done
ours=$(fastest "$cli" audio --convert-to "$work/ours" --jobs 1 "${sources[@]}")
theirs=$(fastest ffmpeg_each "${sources[@]}")
row "  all 8, one after the other" "$ours" "$theirs"
ours2=$(fastest "$cli" audio --convert-to "$work/ours" --jobs 2 "${sources[@]}")
row "  all 8, ours on 2 cores" "$ours2" "$theirs"
fi

# The burn: the same CD-format WAV files (24 minutes) disc-at-once onto blank virtual CD-Rs.
rm -f "$work"/ours/*.wav
"$cli" audio --convert-to "$work/ours" --jobs 2 "${sources[@]}" > /dev/null 2>&1
wavs=("$work"/ours/*.wav)
: > "$work/disc.cue"
for w in "${wavs[@]}"; do printf 'FILE "%s" WAVE\n  TRACK %02d AUDIO\n    INDEX 01 00:00:00\n' "$w" $(( $(grep -c TRACK "$work/disc.cue") + 1 )) >> "$work/disc.cue"; done
fresh() { rm -rf "$work/rec" && "$cli" vrec create "$work/rec" > /dev/null && "$cli" vrec insert "$work/rec" cd-r > /dev/null; }
burn_ours() { fresh && VELMAROND_VIRTUAL_RECORDERS=$work/rec "$cli" audio --drive V --pause 0 "${wavs[@]}"; }
burn_cdrdao() {
  fresh && VELMAROND_BRIDGE_LIBRARY=$bridge "$cli" vrec-bridge "$work/rec" --device /dev/sr9 -- \
    cdrdao write -n --device /dev/sr9 "$work/disc.cue"
}
echo
echo "burning 8 tracks disc-at-once                 ours    cdrdao   cdrdao/ours"
ours=$(fastest burn_ours)
theirs=$(fastest burn_cdrdao)
row "  virtual CD-R, unlimited speed" "$ours" "$theirs"
