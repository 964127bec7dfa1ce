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
  growisofs_dvdram)
    # DVD-RAM is written through the block device (pwrite), not SG_IO: both sessions must reach the
    # medium, and the second one must see the first.
    make_tree; new_recorder dvd-ram
    mkdir first && cp tree/a.txt first/
    bridged growisofs -Z $dev -R -J first > z.log 2>&1 || { cat z.log; fail "growisofs -Z"; }
    grep -q "^[0-9]* write [0-9]* at " trace || fail "growisofs did not write through the block device"
    rm -rf back; bridged osirrox -indev "$dev" -extract / back >/dev/null 2>&1 || fail "osirrox after -Z"
    diff -r first back || fail "first session read back differs"
    bridged growisofs -M $dev -R -J tree > m.log 2>&1 || { cat m.log; fail "growisofs -M"; }
    check_tree_via_xorriso
    ;;
  blockdev_write)
    # A block-device write reaches an overwritable medium and is refused loudly on a write-once one.
    make_iso; new_recorder dvd-ram
    bridged dd if=image.iso of=$dev bs=32k conv=fsync status=none || fail "dd onto DVD-RAM"
    check_export_matches image.iso
    check_tree_via_xorriso
    "$VELMAROND_CLI" vrec insert rec dvd+r >/dev/null
    if bridged dd if=image.iso of=$dev bs=32k status=none 2> dd.err; then fail "dd onto DVD+R succeeded"; fi
    grep -q "Read-only file system" dd.err || { cat dd.err; fail "dd onto DVD+R: not refused as read-only"; }
    "$VELMAROND_CLI" vrec show rec | grep -q "^medium: dvd+r, blank" || fail "the DVD+R is no longer blank"
    ;;
  growisofs_dvdcompat_dl)
    # growisofs sets the layer break of a DVD+R DL (READ/SEND DVD STRUCTURE 20h) and closes the disc.
    make_iso; new_recorder dvd+r-dl
    bridged growisofs -dvd-compat -Z $dev=image.iso > g.log 2>&1 || { cat g.log; fail "growisofs -dvd-compat"; }
    check_export_matches image.iso
    bridged dvd+rw-mediainfo $dev > info.out 2>&1 || { cat info.out; fail "dvd+rw-mediainfo"; }
    grep -q "L0 Data Zone Capacity: [1-9][0-9]*\*2KB, can no longer be set" info.out || { cat info.out; fail "layer break"; }
    grep -q "Disc status: *complete" info.out || { cat info.out; fail "disc not closed"; }
    check_disc_via_xorriso 1
    ;;
  cdrskin_dvdplusr_dl)
    # Finalizing closes a DVD+R DL with CLOSE function 101b; xorriso names the media product.
    make_iso; new_recorder dvd+r-dl
    bridged cdrskin -v dev=$dev image.iso > c.log 2>&1 || { cat c.log; fail "cdrskin burn"; }
    check_export_matches image.iso
    check_disc_via_xorriso 1
    grep -q "Media status : is written , is closed" toc.out || { cat toc.out; fail "disc not finalized"; }
    grep -q "Media product: MKM/003" toc.out || { cat toc.out; fail "media product"; }
    ;;
  growisofs_bdr)
    # growisofs formats a blank BD-R with spare areas (READ FORMAT CAPACITIES 00h/32h) before writing.
    make_iso; new_recorder bd-r
    bridged growisofs -Z $dev=image.iso > g.log 2>&1 || { cat g.log; fail "growisofs -Z"; }
    grep -q "pre-formatting blank BD-R" g.log || { cat g.log; fail "growisofs did not format the BD-R"; }
    check_export_matches image.iso
    # growisofs closes only the track: the session stays open for pseudo-overwrite growth.
    bridged dvd+rw-mediainfo $dev > info.out 2>&1 || { cat info.out; fail "dvd+rw-mediainfo"; }
    grep -q "^ formatted:.*\*2048" info.out && grep -q "Disc status: *appendable" info.out || { cat info.out; fail "BD-R state"; }
    check_tree_via_xorriso
    ;;
  dvdrw_mediainfo)
    # dvd+rw-mediainfo on every DVD and BD kind: exit 0, one track, the capacity of the medium (and
    # after a burn on restricted-overwrite DVD-RW, the next writable address after the image's last
    # ECC block).
    make_iso
    nwa=$(( ($(stat -c %s image.iso) / 2048 + 15) / 16 * 16 ))
    "$VELMAROND_CLI" vrec create rec >/dev/null
    while read -r medium prepare capacity; do
      "$VELMAROND_CLI" vrec insert rec "$medium" >/dev/null
      case $prepare in
        format) bridged cdrskin dev=$dev blank=format_if_needed >/dev/null 2>&1 || fail "$medium: format" ;;
        burn) bridged growisofs -Z $dev=image.iso > g.log 2>&1 || { cat g.log; fail "$medium: growisofs"; } ;;
      esac
      bridged dvd+rw-mediainfo $dev > info.out 2>&1 || { cat info.out; fail "dvd+rw-mediainfo on $medium ($prepare)"; }
      grep -q "^ Number of Tracks: *1$" info.out || { cat info.out; fail "$medium ($prepare): not one track"; }
      capacity=${capacity//NWA/$nwa}
      grep -q "$capacity" info.out || { cat info.out; fail "$medium ($prepare): no \"$capacity\""; }
      ! grep -q ":-(" info.out || { cat info.out; fail "$medium ($prepare): dvd+rw-mediainfo complains"; }
      [[ $prepare == burn ]] && check_export_matches image.iso
    done <<'TABLE'
dvd-r blank Free Blocks: *2298496\*2KB
dvd-rw blank unformatted:.*2297888\*2048
dvd-rw-ro blank formatted:.*2297888\*2048
dvd-rw-ro burn Next Writable Address: *NWA\*2KB
dvd+r blank Free Blocks: *2295104\*2KB
dvd+r-dl blank L0 Data Zone Capacity: *2086912\*2KB
dvd+rw blank 26h(0):.*2295104\*2048
dvd+rw burn READ CAPACITY: *2295104\*2048
dvd-ram blank formatted:.*2236704\*2048
bd-r blank 32h(0):.*11826176\*2048
bd-re blank 30h(3000):.*11826176\*2048
bd-re format formatted:.*11826176\*2048
TABLE
    ;;
  cdinfo_data_cdr | cdinfo_dao_audio)
    # cd-info knows the drive through the cdrom driver's ioctls only.
    new_recorder cd-r
    if [[ $scenario == cdinfo_data_cdr ]]; then
      make_iso
      bridged cdrskin -v dev=$dev -tao image.iso > c.log 2>&1 || { cat c.log; fail "cdrskin burn"; }
      bridged cd-info --no-header $dev > info.out 2>&1 || { cat info.out; fail "cd-info"; }
      grep -q "Disc mode is listed as: CD-DATA (Mode 1)" info.out &&
        grep -q "^  1: 00:02:00  000000 data" info.out &&
        grep -q "^170: .* leadout" info.out &&
        grep -q "ISO 9660: [0-9]* blocks, label \`BRIDGE" info.out || { cat info.out; fail "cd-info's view of the data CD"; }
      check_export_matches image.iso
    else
      make_audio one 300
      make_audio two 450
      printf '%s\n' 'FILE "one.wav" WAVE' '  TRACK 01 AUDIO' '    INDEX 01 00:00:00' \
        'FILE "two.wav" WAVE' '  TRACK 02 AUDIO' '    INDEX 01 00:00:00' > disc.cue
      bridged cdrdao write -n --device $dev disc.cue > write.log 2>&1 || { cat write.log; fail "cdrdao write"; }
      bridged cd-info --no-header $dev > info.out 2>&1 || { cat info.out; fail "cd-info"; }
      grep -q "Disc mode is listed as: CD-DA" info.out &&
        grep -q "^  1: 00:02:00  000000 audio" info.out && grep -q "^  2: 00:06:00  000300 audio" info.out &&
        grep -q "^170: 00:12:00  000750 leadout" info.out || { cat info.out; fail "cd-info's view of the audio CD"; }
      "$VELMAROND_CLI" vrec export rec --cue exported.cue >/dev/null || fail "export --cue"
      check_sectors exported.bin 0 300 one.raw
      check_sectors exported.bin 300 450 two.raw
    fi
    ;;
  atip_manufacturer)
    # wodim, cdrskin and cdrdao decode the ATIP lead-in of each CD kind as the same manufacturer.
    "$VELMAROND_CLI" vrec create rec >/dev/null
    for medium in cd-r cd-rw; do
      "$VELMAROND_CLI" vrec insert rec "$medium" >/dev/null
      wodim=$(bridged wodim dev=$dev -atip 2>&1 | sed -n 's/^Manufacturer: //p')
      cdrskin=$(bridged cdrskin dev=$dev -atip 2>&1 | sed -n 's/^Producer: *//p')
      cdrdao=$(bridged cdrdao disk-info --device $dev 2>&1 | sed -n 's/^CD-R[W]* medium *: //p')
      [[ -n $wodim && $wodim == "$cdrskin" && $wodim == "$cdrdao" ]] ||
        fail "$medium: wodim \"$wodim\", cdrskin \"$cdrskin\", cdrdao \"$cdrdao\""
      ! bridged wodim dev=$dev -atip 2>&1 | grep -qi "illegal" || fail "$medium: wodim finds the ATIP illegal"
    done
    # What was burnt on the CD-RW reads back.
    make_iso
    bridged wodim dev=$dev -tao image.iso > wodim.log 2>&1 || { cat wodim.log; fail "wodim burn on cd-rw"; }
    check_export_matches image.iso
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
