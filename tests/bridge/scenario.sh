#!/usr/bin/env bash
# One scenario of a Linux burning program driving a drive through the preload bridge.
# usage: scenario.sh NAME   (environment: VELMAROND_CLI, BRIDGE_LIBRARY, SCRIPTED_BRIDGE_LIBRARY)
# CMakeLists.txt registers each scenario as a CTest test. Every burn is read back and compared: the
# exported image, the file tree through the bridge, xorriso's view of the disc, or the audio samples.
set -euo pipefail

scenario=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vrec-bridge.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export VELMAROND_BRIDGE_TRACE=$work/trace
dev=/dev/sr9

fail() { echo "FAIL: $*" >&2; [[ -f $work/trace ]] && tail -30 "$work/trace" >&2; exit 1; }

# Runs a program with the recorder folder rec standing at $dev.
bridged() { VELMAROND_BRIDGE_LIBRARY=$BRIDGE_LIBRARY "$VELMAROND_CLI" vrec-bridge rec --device "$dev" -- "$@"; }

# A small ISO image of a few files, one of them large enough to span many sectors.
make_tree() {
  mkdir -p tree/sub
  echo "first file" > tree/a.txt
  head -c 700000 /dev/urandom > tree/sub/random.bin
  seq 1 20000 > tree/sub/numbers.txt
}
make_iso() { make_tree; genisoimage -quiet -R -J -V BRIDGE -o image.iso tree; }

new_recorder() { "$VELMAROND_CLI" vrec create rec >/dev/null && "$VELMAROND_CLI" vrec insert rec "$1" >/dev/null; }

# The exported medium starts with the image; a recorder may pad the last track.
check_export_matches() {
  "$VELMAROND_CLI" vrec export rec --iso exported.iso >/dev/null || fail "export failed"
  cmp -n "$(stat -c %s "$1")" "$1" exported.iso || fail "exported medium differs from $1"
}

# Reads the image back through the bridge with a second program and compares the file tree.
check_tree_via_xorriso() {
  rm -rf back
  bridged osirrox -indev "$dev" -extract / back >/dev/null 2>osirrox.log || { cat osirrox.log >&2; fail "osirrox"; }
  diff -r tree back || fail "tree read back through the bridge differs"
}

# Checks a data disc as a user would with xorriso: the table of contents shows the ISO sessions
# expected, -find lists the files, -check_media reads every block; then the tree is compared.
check_disc_via_xorriso() {
  local sessions=$1
  bridged xorriso -indev "$dev" -toc > toc.out 2>&1 || { cat toc.out; fail "xorriso -toc"; }
  [[ $(grep -c "^ISO session" toc.out) == "$sessions" ]] || { cat toc.out; fail "not $sessions ISO session(s)"; }
  bridged xorriso -indev "$dev" -find / -type f > find.out 2>&1 || fail "xorriso -find"
  grep -q "'/sub/random.bin'" find.out || { cat find.out; fail "-find misses a file"; }
  bridged xorriso -indev "$dev" -check_media -- > check.out 2>&1 || fail "xorriso -check_media"
  grep -q "Media region.*+ good" check.out && ! grep -q "unreadable" check.out || { cat check.out; fail "check_media"; }
  check_tree_via_xorriso
}

# NAME.wav of a number of 2352-byte sectors of CD audio (44.1 kHz, 16 bit, stereo), and beside it
# NAME.raw with the same samples as the disc carries them (little-endian, no header).
make_audio() {
  head -c $(($2 * 2352)) /dev/urandom > "$1.raw"
  /usr/bin/python3 -c 'import sys, wave
w = wave.open(sys.argv[1] + ".wav", "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(open(sys.argv[1] + ".raw", "rb").read()); w.close()' "$1"
}

# Compares sectors [from, from + count) of a raw audio file with a source file, or with silence.
check_sectors() {
  local file=$1 from=$2 count=$3 expected=$4
  if [[ $expected == silence ]]; then
    cmp -s <(dd if="$file" bs=2352 skip="$from" count="$count" status=none) <(head -c $((count * 2352)) /dev/zero) \
      || fail "sectors $from+$count of $file are not silence"
  else
    cmp -s <(dd if="$file" bs=2352 skip="$from" count="$count" status=none) "$expected" \
      || fail "sectors $from+$count of $file differ from $expected"
  fi
}

case $scenario in
  interpose_scripted)
    # The interposition layer alone: a drive without medium must be found and identified, while
    # other device paths stay untouched.
    export VELMAROND_BRIDGE=$dev=$work LD_PRELOAD=$SCRIPTED_BRIDGE_LIBRARY
    [[ $(stat -c %F:%t:%T $dev) == "block special file:b:9" ]] || fail "stat of $dev is not sr 11:9"
    if stat /dev/sr8 >/dev/null 2>&1 && [[ ! -e /dev/sr8 ]]; then fail "unbridged path answered"; fi
    cdrskin dev=$dev -checkdrive > cdrskin.out 2>&1 || true
    grep -q "Identifikation : 'SCRIPTED DRIVE'" cdrskin.out || { cat cdrskin.out; fail "cdrskin did not identify"; }
    xorriso -outdev $dev -toc > xorriso.out 2>&1 || true
    grep -q "Media status : is not present" xorriso.out || { cat xorriso.out; fail "xorriso saw a medium"; }
    grep -q "SG_IO 12 " trace || fail "no INQUIRY passed through SG_IO"
    ;;
  cdrskin_tao_cdr | cdrskin_sao_cdr)
    make_iso; new_recorder cd-r
    mode=-tao; [[ $scenario == cdrskin_sao_cdr ]] && mode=-sao
    bridged cdrskin -v dev=$dev $mode image.iso || fail "cdrskin burn"
    check_export_matches image.iso
    check_disc_via_xorriso 1
    ;;
  cdrskin_dvdplusr | cdrskin_dvdminusr | cdrskin_bdr | cdrskin_bdre)
    make_iso
    case $scenario in
      cdrskin_dvdplusr) new_recorder dvd+r ;;
      cdrskin_dvdminusr) new_recorder dvd-r ;;
      cdrskin_bdr) new_recorder bd-r ;;
      cdrskin_bdre)
        # A new BD-RE must be formatted before cdrskin writes to it, as its manual tells users.
        new_recorder bd-re
        bridged cdrskin -v dev=$dev blank=format_if_needed || fail "cdrskin blank=format_if_needed"
        ;;
    esac
    bridged cdrskin -v dev=$dev image.iso || fail "cdrskin burn"
    check_export_matches image.iso
    check_disc_via_xorriso 1
    ;;
  cdrskin_blank_cdrw)
    make_iso; new_recorder cd-rw
    bridged cdrskin -v dev=$dev -tao image.iso || fail "cdrskin burn"
    bridged cdrskin -v dev=$dev blank=fast || fail "cdrskin blank"
    bridged cdrskin dev=$dev -minfo > minfo.out 2>&1 || true
    grep -q "disk status: *empty\|Disk status.*blank\|is blank" minfo.out || { cat minfo.out; fail "not blank after blank=fast"; }
    bridged cdrskin -v dev=$dev -tao image.iso || fail "cdrskin burn after blanking"
    check_export_matches image.iso
    check_disc_via_xorriso 1
    ;;
  cdrskin_multi_cdr)
    make_tree; new_recorder cd-r
    genisoimage -quiet -R -J -o first.iso tree
    bridged cdrskin -v dev=$dev -multi -tao first.iso || fail "first session"
    msinfo=$(bridged cdrskin dev=$dev -msinfo 2>/dev/null) || fail "msinfo"
    [[ $msinfo =~ ^0,[0-9]+$ ]] || fail "msinfo after one session is \"$msinfo\""
    mkdir -p tree/second && echo "second session" > tree/second/b.txt
    bridged genisoimage -quiet -R -J -C "$msinfo" -M $dev -o second.iso tree || fail "genisoimage -M"
    bridged cdrskin -v dev=$dev -tao second.iso || fail "second session"
    check_disc_via_xorriso 2
    ;;
  xorriso_outdev_dvdplusr | xorriso_outdev_bdre)
    make_tree
    [[ $scenario == xorriso_outdev_dvdplusr ]] && new_recorder dvd+r || new_recorder bd-re
    bridged xorriso -outdev $dev -map tree / -commit >xorriso.log 2>&1 || { cat xorriso.log; fail "xorriso burn"; }
    check_disc_via_xorriso 1
    ;;
  wodim_tao_cdr)
    make_iso; new_recorder cd-r
    bridged wodim -v dev=$dev -tao image.iso > wodim.log 2>&1 || { cat wodim.log; fail "wodim burn"; }
    # READ BUFFER answered (the DMA test), parameter lists taken whole (no residual reported).
    grep -q "^Drive DMA Speed: " wodim.log || { cat wodim.log; fail "wodim's DMA speed test did not finish"; }
    ! grep -q "resid: " wodim.log || { cat wodim.log; fail "wodim saw a residual"; }
    check_export_matches image.iso
    check_disc_via_xorriso 1
    ;;
  wodim_msinfo)
    make_iso; new_recorder cd-r
    bridged cdrskin -v dev=$dev -multi -tao image.iso || fail "first session"
    expected=$(bridged cdrskin dev=$dev -msinfo 2>/dev/null)
    got=$(bridged wodim dev=$dev -msinfo 2>/dev/null) || fail "wodim -msinfo"
    [[ -n $got && $got == "$expected" ]] || fail "wodim -msinfo \"$got\", cdrskin \"$expected\""
    ;;
  growisofs_dvdplusrw | growisofs_dvdminusr)
    make_iso
    if [[ $scenario == growisofs_dvdplusrw ]]; then
      new_recorder dvd+rw
      bridged dvd+rw-format -force $dev || fail "dvd+rw-format"
    else
      new_recorder dvd-r
    fi
    bridged growisofs -Z $dev=image.iso || fail "growisofs -Z"
    check_export_matches image.iso
    check_disc_via_xorriso 1
    ;;
  growisofs_multi_dvdplusr)
    make_tree; new_recorder dvd+r
    mkdir first && cp tree/a.txt first/
    bridged growisofs -Z $dev -R -J first || fail "growisofs -Z"
    bridged growisofs -M $dev -R -J tree || fail "growisofs -M"
    check_disc_via_xorriso 2
    ;;
  cdrdao_dao_audio)
    # Two audio tracks written disc-at-once from a cue sheet, track 2 after a 2 s pregap of silence
    # that cdrdao generates; cdrdao picks its generic-mmc driver for an MMC drive it does not know.
    new_recorder cd-r
    make_audio one 300
    make_audio two 450
    printf '%s\n' 'FILE "one.wav" WAVE' '  TRACK 01 AUDIO' '    INDEX 01 00:00:00' \
      'FILE "two.wav" WAVE' '  TRACK 02 AUDIO' '    PREGAP 00:02:00' '    INDEX 01 00:00:00' > disc.cue
    bridged cdrdao write -n --device $dev disc.cue > write.log 2>&1 || { cat write.log; fail "cdrdao write"; }
    # The table of contents as cdrdao reads it back: track 1 of 4 s, track 2 of 6 s after its pregap.
    bridged cdrdao read-toc --device $dev read.toc > read-toc.log 2>&1 || { cat read-toc.log; fail "cdrdao read-toc"; }
    [[ $(grep -c "^TRACK AUDIO" read.toc) == 2 ]] || { cat read.toc; fail "read-toc does not list two audio tracks"; }
    grep -q 'FILE "data.wav" 0 00:04:00' read.toc && grep -q 'FILE "data.wav" 00:04:00 00:08:00' read.toc &&
      grep -q '^START 00:02:00' read.toc || { cat read.toc; fail "read-toc track lengths or pregap"; }
    bridged xorriso -indev $dev -toc > toc.out 2>&1 || { cat toc.out; fail "xorriso -toc"; }
    grep -q "track  *: *2 *, *450 *, *450s" toc.out || { cat toc.out; fail "xorriso does not see track 2 at 450"; }
    # The samples of each track, from the exported BIN/CUE and read back through the bridge.
    "$VELMAROND_CLI" vrec export rec --cue exported.cue >/dev/null || fail "export --cue"
    grep -q "INDEX 00 00:04:00" exported.cue && grep -q "INDEX 01 00:06:00" exported.cue || { cat exported.cue; fail "cue"; }
    check_sectors exported.bin 0 300 one.raw
    check_sectors exported.bin 300 150 silence
    check_sectors exported.bin 450 450 two.raw
    bridged cdrdao read-cd --device $dev --datafile back.bin back.toc > read-cd.log 2>&1 || { cat read-cd.log; fail "read-cd"; }
    dd if=back.bin of=back-le.bin conv=swab status=none  # read-cd writes big-endian samples
    check_sectors back-le.bin 0 300 one.raw
    check_sectors back-le.bin 300 150 silence
    check_sectors back-le.bin 450 450 two.raw
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
