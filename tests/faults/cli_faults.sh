#!/usr/bin/env bash
# velmarond-cli against faults a user meets: a recorder that fails mid-burn, a file system that fills
# up, a second program on the same recorder. Every scenario must end with exit 1 and one line naming
# the cause, within bounded time, leave no partial files behind, and leave the recorder folder free
# and its medium as a real drive would.
# usage: cli_faults.sh NAME   (environment: VELMAROND_CLI)
set -euo pipefail

scenario=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmarond-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export VELMAROND_HOME=$work/home
export VELMAROND_VIRTUAL_RECORDERS=$work/rec

fail() { echo "FAIL: $*" >&2; exit 1; }
cli() { "$VELMAROND_CLI" "$@"; }
# Runs the CLI, expecting it to fail with exit 1 within 60 s; its stdout and stderr land in out.txt.
expect_failure() {
  set +e
  timeout 60 "$VELMAROND_CLI" "$@" > out.txt 2>&1
  local rc=$?
  set -e
  [[ $rc != 124 ]] || { cat out.txt; fail "velmarond-cli $1 did not end within 60 s"; }
  [[ $rc == 1 ]] || { cat out.txt; fail "exit code $rc instead of 1"; }
}
expect_line() { grep -q -- "$1" out.txt || { cat out.txt; fail "no line \"$1\""; }; }
# The recorder folder is free: a write to it (a fault list change) succeeds at once.
expect_free() { timeout 10 "$VELMAROND_CLI" vrec fault "$1" clear >/dev/null || fail "the recorder folder $1 is still held"; }
expect_medium() {
  cli vrec show "$1" > show.txt
  grep -q "$2" show.txt || { cat show.txt; fail "the recorder does not show \"$2\""; }
}

mkdir -p data/sub
head -c 3000000 /dev/urandom > data/sub/large.bin
echo "small" > data/small.txt
new_recorder() { cli vrec create "$1" "${@:3}" >/dev/null && cli vrec insert "$1" "$2" >/dev/null; }
wav() {  # a CD-format WAV of $2 seconds of noise
  ffmpeg -v error -f lavfi -i "anoisesrc=d=$2:r=44100" -ac 2 -c:a pcm_s16le "$1"
}

case $scenario in
  burn_medium_removed)
    new_recorder rec dvd+r
    cli vrec fault rec add opcode=2A occurrence=10 action=remove >/dev/null
    expect_failure burn --drive V data
    expect_line "^V: failed: Hardware Error 14849 (MEDIUM NOT PRESENT"
    expect_free rec
    expect_medium rec "medium: none"
    ;;
  burn_write_error_one_of_two_drives)
    # The failing drive does not take the other one down with it.
    new_recorder rec cd-r
    new_recorder rec2 cd-r
    export VELMAROND_VIRTUAL_RECORDERS=$work/rec:$work/rec2
    cli vrec fault rec add opcode=2A lba=600-600 action=check sense=3/0C/00 repeat=0 >/dev/null
    expect_failure burn --drive V --drive W data
    expect_line "^V: failed: Hardware Error 3072 (WRITE ERROR"
    expect_line "^W: 2 files, 2 folders burnt"
    expect_free rec
    expect_free rec2
    ;;
  burn_hung_write)
    new_recorder rec dvd+r
    cli vrec fault rec add opcode=2A occurrence=4 action=timeout repeat=0 >/dev/null
    expect_failure burn --drive V data
    expect_line "^V: failed: .*did not answer"
    expect_free rec
    ;;
  burn_image_unreadable)
    new_recorder rec dvd+rw
    mkdir image.iso
    expect_failure burn-image --drive V image.iso
    expect_line "image.iso"
    expect_free rec
    ;;
  erase_medium_removed)
    new_recorder rec cd-rw
    cli burn --drive V data >/dev/null || fail "burn before erasing"
    cli vrec fault rec add opcode=A1 action=remove >/dev/null
    expect_failure erase --drive V
    expect_line "^V: failed: Hardware Error 14849 (MEDIUM NOT PRESENT"
    expect_free rec
    expect_medium rec "medium: none"
    ;;
  verify_read_error)
    new_recorder rec dvd+r
    cli burn --drive V data >/dev/null || fail "burn before verifying"
    cli vrec fault rec add opcode=28 action=check sense=3/11/00 repeat=0 lba=200-1000 >/dev/null
    expect_failure verify --drive V data
    expect_line "large.bin"
    expect_free rec
    ;;
  audio_medium_removed)
    new_recorder rec cd-r
    wav one.wav 8
    cli vrec fault rec add opcode=2A occurrence=10 action=remove >/dev/null
    expect_failure audio --drive V one.wav
    expect_line "MEDIUM NOT PRESENT"
    expect_free rec
    expect_medium rec "medium: none"
    ;;
  iso_disk_full)
    # The file system fills up while the image is saved (a file size limit stands in for a full disk):
    # the old image stays as it was and no partial file is left.
    echo "the previous image" > out.iso
    (
      trap '' XFSZ
      ulimit -f 1024
      expect_failure iso -o out.iso data
    )
    expect_line "cannot save out.iso: Error writing file \".*\": File too large"
    [[ $(cat out.iso) == "the previous image" ]] || fail "the previous image was damaged"
    [[ $(ls -A | grep -c "^out\.iso.") == 0 ]] || { ls -la; fail "a partial image was left behind"; }
    ;;
  wav_disk_full)
    # The folder of decoded WAV files fills up: the decode fails naming the file, and no
    # half-written WAV remains to be burnt later.
    wav one.wav 30
    mkdir wavs
    (
      trap '' XFSZ
      ulimit -f 2048
      expect_failure audio --convert-to wavs one.wav
    )
    expect_line "one.wav"
    [[ -z $(ls -A wavs) ]] || { ls -la wavs; fail "a partial WAV file was left in the folder"; }
    ;;
  second_program_on_the_recorder)
    # A burn holds the recorder: a second program gets a clear refusal, the first one finishes.
    new_recorder rec dvd+r --speed 2770
    head -c 20000000 /dev/urandom > data/big.bin
    "$VELMAROND_CLI" burn --drive V data > first.out 2>&1 &
    first=$!
    for _ in $(seq 100); do grep -q "%" first.out 2>/dev/null && break; sleep 0.1; done
    expect_failure burn --drive V data
    expect_line "in use"
    wait "$first" || { cat first.out; fail "the first burn failed"; }
    grep -q "^V: 3 files, 2 folders burnt" first.out || { cat first.out; fail "the first burn's result line"; }
    expect_free rec
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
