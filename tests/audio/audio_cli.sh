#!/usr/bin/env bash
# velmarond-cli audio end to end: files made with ffmpeg, burnt onto a virtual recorder, read back with
# the exported BIN/CUE and, through the preload bridge, with cdrdao.
# usage: audio_cli.sh NAME   (environment: VELMAROND_CLI, BRIDGE_LIBRARY)
set -euo pipefail

scenario=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmarond-audio-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
dev=/dev/sr9
cli() { VELMAROND_VIRTUAL_RECORDERS=$work/rec "$VELMAROND_CLI" "$@"; }
bridged() { VELMAROND_BRIDGE_LIBRARY=$BRIDGE_LIBRARY "$VELMAROND_CLI" vrec-bridge rec --device "$dev" -- "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

new_recorder() { "$VELMAROND_CLI" vrec create rec >/dev/null && "$VELMAROND_CLI" vrec insert rec "$1" >/dev/null; }
# tone NAME FREQ SECONDS [ffmpeg output options...]
tone() {
  local name=$1 freq=$2 seconds=$3
  shift 3
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$freq:duration=$seconds:sample_rate=48000" -ac 2 "$@" "$name"
}
# The samples of a file as ffmpeg decodes it to CD format (little-endian, no header).
reference() { ffmpeg -nostdin -v error -y -i "$1" -ar 44100 -ac 2 -f s16le -c:a pcm_s16le "$2"; }
sectors_of() { echo $((($(stat -c %s "$1") + 2351) / 2352)); }
# expect_samples BIN FIRST_SECTOR RAW MAX_DIFFERENCE: the track starting at FIRST_SECTOR holds RAW's
# samples (within MAX_DIFFERENCE steps, no offset), followed by silence to its sector's end.
expect_samples() {
  /usr/bin/python3 - "$@" <<'PY' || fail "samples of $3 at sector $2 in $1"
import sys, array
bin_path, first, raw_path, tolerance = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
raw = open(raw_path, "rb").read()
with open(bin_path, "rb") as f:
    f.seek(first * 2352)
    disc = f.read((len(raw) + 2351) // 2352 * 2352)
a, b = array.array("h", disc[:len(raw)]), array.array("h", raw)
worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
rest = disc[len(raw):]
if len(a) != len(b) or worst > tolerance or rest.strip(b"\0"):
    sys.exit(f"{len(a)} of {len(b)} samples, worst difference {worst}, {len(rest.strip(bytes(1)))} bytes after them")
PY
}

case $scenario in
  dao_mixed_folder)
    # A folder of mixed files and a playlist: MP3 and FLAC decoded, a CD-format WAV burnt as it stands.
    new_recorder cd-r
    mkdir music
    tone music/one.mp3 440 3 -c:a libmp3lame -metadata title="First Song" -metadata artist="Sine Band" -metadata album="Tones"
    tone music/two.flac 660 2 -metadata title="Second Song" -metadata artist="Sine Band" -metadata album="Tones"
    tone music/three.wav 880 2 -ar 44100 -c:a pcm_s16le -metadata title="Third Song" -metadata artist="Sine Band" -metadata album="Tones"
    printf '#EXTM3U\n#EXTINF:3,one\none.mp3\ntwo.flac\n' > music/list.m3u
    cli audio --drive V --pause 1.5 music/list.m3u music/three.wav > out.log 2> err.log || { cat err.log; fail "audio"; }
    grep -q "decoded music/one.mp3" err.log && grep -q "decoded music/two.flac" err.log || { cat err.log; fail "progress per file"; }
    [[ -z $(ls -A "$TMPDIR") ]] || fail "temporary files left: $(ls "$TMPDIR")"
    [[ -f music/three.wav ]] || fail "the user's WAV file was removed"
    reference music/one.mp3 one.raw
    reference music/two.flac two.raw
    cp music/three.wav three.wav && python3 -c 'import wave,sys; w=wave.open("three.wav"); open("three.raw","wb").write(w.readframes(w.getnframes()))'
    s1=$(sectors_of one.raw) s2=$(sectors_of two.raw) s3=$(sectors_of three.raw)
    # Exported BIN/CUE: track 1 at 0, 112 sectors (1.5 s) of pause before tracks 2 and 3.
    "$VELMAROND_CLI" vrec export rec --cue exported.cue >/dev/null || fail "export"
    expect_samples exported.bin 0 one.raw 4
    expect_samples exported.bin $((s1 + 112)) two.raw 0
    expect_samples exported.bin $((s1 + s2 + 224)) three.raw 0
    grep -q "INDEX 01 $(printf '%02d:%02d:%02d' $(((s1 + 112) / 4500)) $(((s1 + 112) / 75 % 60)) $(((s1 + 112) % 75)))" exported.cue ||
      { cat exported.cue; fail "cue of track 2"; }
    # cdrdao reads the table of contents, the pauses and the CD-TEXT from the drive.
    bridged cdrdao read-toc --device $dev read.toc > read-toc.log 2>&1 || { cat read-toc.log; fail "cdrdao read-toc"; }
    [[ $(grep -c "^TRACK AUDIO" read.toc) == 3 ]] || { cat read.toc; fail "three tracks"; }
    [[ $(grep -c "^START 00:01:37" read.toc) == 2 ]] || { cat read.toc; fail "pregaps of 1.5 s"; }
    for text in 'TITLE "Tones"' 'PERFORMER "Sine Band"' 'TITLE "First Song"' 'TITLE "Second Song"' 'TITLE "Third Song"'; do
      grep -q "$text" read.toc || { cat read.toc; fail "CD-TEXT $text"; }
    done
    # cd-info (libcdio) sees the same tracks and texts.
    bridged cd-info --no-header --no-device-info --no-cddb $dev > cd-info.out 2>&1 || true
    grep -q "CD-ROM Track List (1 - 3)" cd-info.out && [[ $(grep -c " audio " cd-info.out) == 3 ]] ||
      { cat cd-info.out; fail "cd-info tracks"; }
    tr -d '\t' < cd-info.out | tr '\n' '|' > cd-info.flat
    for text in "CD-TEXT for Disc:|TITLE: Tones|PERFORMER: Sine Band|" "Track  1:|TITLE: First Song|PERFORMER: Sine Band|" \
        "Track  2:|TITLE: Second Song|PERFORMER: Sine Band|" "Track  3:|TITLE: Third Song|PERFORMER: Sine Band|"; do
      grep -qF "$text" cd-info.flat || { cat cd-info.out; fail "cd-info CD-TEXT $text"; }
    done
    # cdrdao read-cd: the samples as a reader of the disc gets them (big-endian).
    bridged cdrdao read-cd --device $dev --datafile back.bin back.toc > read-cd.log 2>&1 || { cat read-cd.log; fail "read-cd"; }
    dd if=back.bin of=back-le.bin conv=swab status=none
    expect_samples back-le.bin 0 one.raw 4
    expect_samples back-le.bin $((s1 + 112)) two.raw 0
    expect_samples back-le.bin $((s1 + s2 + 224)) three.raw 0
    ;;
  tao_pauses)
    new_recorder cd-r
    tone a.ogg 500 2 -c:a libvorbis
    tone b.wav 700 1 -ar 44100 -c:a pcm_s16le
    cli audio --drive V --tao --pause 3 a.ogg b.wav > out.log 2> err.log || { cat err.log; fail "audio --tao"; }
    reference a.ogg a.raw
    python3 -c 'import wave; w=wave.open("b.wav"); open("b.raw","wb").write(w.readframes(w.getnframes()))'
    s1=$(sectors_of a.raw)
    bridged cdrdao read-toc --device $dev read.toc > read-toc.log 2>&1 || { cat read-toc.log; fail "cdrdao read-toc"; }
    [[ $(grep -c "^TRACK AUDIO" read.toc) == 2 ]] || { cat read.toc; fail "two tracks"; }
    "$VELMAROND_CLI" vrec export rec --cue exported.cue >/dev/null || fail "export"
    expect_samples exported.bin 0 a.raw 4
    # Track 1 ends with one second of silence; the drive wrote 2 s (and its run-out) before track 2.
    start2=$(grep -A2 "TRACK 02" exported.cue | sed -n 's/.*INDEX 01 \([0-9:]*\)/\1/p')
    IFS=: read -r m s f <<< "$start2"
    expect_samples exported.bin $((10#$m * 4500 + 10#$s * 75 + 10#$f)) b.raw 0
    "$VELMAROND_CLI" vrec show rec | grep -q "track 1: start 0, size $((s1 + 75))," || { "$VELMAROND_CLI" vrec show rec; fail "pause"; }
    ;;
  bad_input)
    new_recorder cd-r
    tone good.flac 440 1
    head -c 20000 /dev/urandom > broken.mp3
    set +e
    cli audio --drive V good.flac broken.mp3 2> err.log; code=$?
    set -e
    [[ $code == 1 ]] || fail "exit $code for a broken file"
    [[ $(wc -l < err.log) == 1 ]] && grep -q "broken.mp3" err.log || { cat err.log; fail "one line naming the file"; }
    "$VELMAROND_CLI" vrec show rec | grep -q "medium: cd-r, blank" || fail "the disc was touched"
    # Two sources of the same name get two temporary files: each track keeps its own sound.
    mkdir x y
    tone x/song.mp3 440 2 -c:a libmp3lame
    tone y/song.ogg 880 2 -c:a libvorbis
    cli audio --drive V x/song.mp3 y/song.ogg 2> err.log || { cat err.log; fail "two songs"; }
    reference x/song.mp3 x.raw
    reference y/song.ogg y.raw
    "$VELMAROND_CLI" vrec export rec --cue exported.cue >/dev/null
    expect_samples exported.bin 0 x.raw 4
    expect_samples exported.bin $(($(sectors_of x.raw) + 150)) y.raw 4
    # Tracks longer than the CD: refused with both lengths before anything is written.
    "$VELMAROND_CLI" vrec eject rec > /dev/null && "$VELMAROND_CLI" vrec insert rec cd-r --sectors 300 > /dev/null
    tone long.flac 440 5
    set +e
    cli audio --drive V long.flac good.flac 2> err.log; code=$?
    set -e
    [[ $code == 1 ]] && grep -q "the tracks need 0:08 but the CD holds 0:04 more" err.log || { cat err.log; fail "fit check: exit $code"; }
    "$VELMAROND_CLI" vrec show rec | grep -q "medium: cd-r, blank" || fail "the disc was touched"
    # 100 tracks: refused before anything is decoded or the drive is asked.
    for i in $(seq 1 100); do echo good.flac; done > hundred.m3u
    set +e
    cli audio --drive V hundred.m3u 2> err.log; code=$?
    set -e
    [[ $code == 1 ]] && grep -q "at most 99 tracks" err.log || { cat err.log; fail "100 tracks: exit $code"; }
    # Usage: exit 2 with the problem; --help explains the options and exits 0.
    set +e
    cli audio good.flac 2> err.log; code=$?
    set -e
    [[ $code == 2 ]] && grep -q -- "--drive L is required" err.log || fail "usage exit $code"
    cli audio --help | grep -q -- "--pause SECONDS" || fail "--help"
    set +e
    cli audio --drive V --pause soon good.flac 2> /dev/null; code=$?
    set -e
    [[ $code == 2 ]] || fail "bad --pause exit $code"
    ;;
  cdrw_erase_then_audio)
    new_recorder cd-rw
    tone a.flac 440 2
    cli audio --drive V a.flac 2> err.log || { cat err.log; fail "first burn"; }
    bridged cdrskin dev=$dev blank=fast > blank.log 2>&1 || { cat blank.log; fail "quick erase"; }
    "$VELMAROND_CLI" vrec show rec | grep -q "medium: cd-rw, blank" || fail "not blank after the erase"
    tone b.flac 660 3
    cli audio --drive V b.flac 2> err.log || { cat err.log; fail "burn after the erase"; }
    reference b.flac b.raw
    "$VELMAROND_CLI" vrec export rec --cue exported.cue >/dev/null
    expect_samples exported.bin 0 b.raw 0
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
