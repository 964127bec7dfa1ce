#!/usr/bin/env bash
# One burn scenario of velmarond-cli against a virtual recorder, read back by other programs: the
# exported medium by osirrox, the disc through the bridge by xorriso and cdrskin.
# usage: burn_scenario.sh NAME   (environment: VELMAROND_CLI, BRIDGE_LIBRARY)
set -euo pipefail

scenario=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmarond-burn.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export VELMAROND_HOME=$work/home
export VELMAROND_VIRTUAL_RECORDERS=$work/rec
dev=/dev/sr9

fail() { echo "FAIL: $*" >&2; exit 1; }
cli() { "$VELMAROND_CLI" "$@"; }
bridged() { VELMAROND_BRIDGE_LIBRARY=$BRIDGE_LIBRARY "$VELMAROND_CLI" vrec-bridge rec --device "$dev" -- "$@"; }

make_trees() {
  mkdir -p one/sub two/deeper/still
  echo "first file" > one/a.txt
  head -c 700000 /dev/urandom > one/sub/random.bin
  seq 1 20000 > two/numbers.txt
  head -c 3000000 /dev/urandom > two/deeper/still/large.bin
  echo "second" > two/b.txt
}

new_recorder() { cli vrec create rec >/dev/null && cli vrec insert rec "$1" >/dev/null; }

# The disc's last session, extracted from the exported medium by osirrox, equals the folder given.
check_export() {
  local tree=$1 start=${2:-}
  rm -rf back exported.iso
  cli vrec export rec --iso exported.iso >/dev/null || fail "export"
  if [[ -n $start ]]; then
    osirrox -indev exported.iso -load sbsector "$start" -extract / back >/dev/null 2>osirrox.log || { cat osirrox.log; fail "osirrox"; }
  else
    osirrox -indev exported.iso -extract / back >/dev/null 2>osirrox.log || { cat osirrox.log; fail "osirrox"; }
  fi
  diff -r "$tree" "back/$(basename "$tree")" || fail "the disc read back differs from $tree"
}

# xorriso reads the table of contents and every block cleanly; cdrskin sees the disc.
check_bridge() {
  local sessions=$1
  bridged xorriso -indev "$dev" -toc -check_media -- > toc.out 2>&1 || { cat toc.out; fail "xorriso -toc -check_media"; }
  [[ $(grep -c "^ISO session" toc.out) == "$sessions" ]] || { cat toc.out; fail "not $sessions ISO session(s)"; }
  grep -q "Media region.*+ good" toc.out && ! grep -q "unreadable" toc.out || { cat toc.out; fail "check_media"; }
  bridged cdrskin dev="$dev" -toc > cdrskin.out 2>&1 || { cat cdrskin.out; fail "cdrskin -toc"; }
  grep -qi "track" cdrskin.out || { cat cdrskin.out; fail "cdrskin -toc shows no track"; }
}

session_starts() { grep "^ISO session" toc.out | awk -F, '{gsub(/ /,"",$2); print $2}'; }

make_trees
case $scenario in
  media_*)
    medium=${scenario#media_}
    new_recorder "$medium"
    cli burn --drive V --volume FIRST one > burn.out || { cat burn.out; fail "burn"; }
    grep -q "^V: 2 files, 2 folders burnt" burn.out || { cat burn.out; fail "result line"; }
    check_export one
    # libburn (xorriso, cdrskin) refuses the HD DVD-R profile as unsuitable; osirrox read it above.
    [[ $medium == hd-dvd-r ]] || check_bridge 1
    ;;
  multi_*)
    # A second session with the first one imported: the last session shows the old files and the new
    # ones, and a file added again carries its new content, not the disc's old copy.
    medium=${scenario#multi_}
    new_recorder "$medium"
    cli burn --drive V one >/dev/null || fail "first burn"
    # libburn refuses the HD DVD-R profile: there our own sessions list names the next address.
    if [[ $medium == hd-dvd-r ]]; then
      next=$(cli sessions --drive V | sed -n 's/^open for a new session: from sector \([0-9]*\).*/\1/p')
    else
      msinfo=$(bridged cdrskin dev="$dev" -msinfo 2>/dev/null | tail -1)
      next=${msinfo#*,}
    fi
    [[ -n $next ]] || fail "no address for a second session"
    mkdir -p again/one
    echo "first file, changed" > again/one/a.txt
    cli burn --drive V --import again/one two > burn.out || { cat burn.out; fail "second burn"; }
    cli sessions --drive V > sessions.out
    grep -q "^session 2, track [0-9]*: starts at sector $next," sessions.out || { cat sessions.out; fail "second session not at $next"; }
    if [[ $medium != hd-dvd-r ]]; then
      check_bridge 2
      [[ $(session_starts | tail -1) == "$next" ]] || { cat toc.out; fail "second session not at $next (msinfo $msinfo)"; }
    fi
    rm -rf back exported.iso
    cli vrec export rec --iso exported.iso >/dev/null || fail "export"
    osirrox -indev exported.iso -load sbsector "$next" -extract / back >/dev/null 2>osirrox.log || { cat osirrox.log; fail "osirrox"; }
    diff -r two back/two || fail "the new folder differs"
    diff -r one/sub back/one/sub || fail "the imported folder differs"
    cmp again/one/a.txt back/one/a.txt || fail "the file added again does not carry its new content"
    [[ $(find back -type f | wc -l) == 5 ]] || { find back -type f; fail "not exactly the old and the new files"; }
    if [[ $medium != hd-dvd-r ]]; then
      rm -rf viabridge
      bridged osirrox -indev "$dev" -extract / viabridge >/dev/null 2>&1 || fail "osirrox through the bridge"
      diff -r back viabridge || fail "last session through the bridge"
    fi
    ;;
  growth_*)
    medium=${scenario#growth_}
    new_recorder "$medium"
    cli burn --drive V one >/dev/null || fail "first burn"
    cli vrec export rec --iso first.iso >/dev/null
    first_size=$(isoinfo -d -i first.iso | awk -F': ' '/Volume size is/ {print $2}')
    cli burn --drive V two >/dev/null || fail "second burn"
    check_export two
    # The new session lies behind the old file system, and block 16 describes both.
    cli vrec export rec --iso grown.iso >/dev/null
    grown_size=$(isoinfo -d -i grown.iso | awk -F': ' '/Volume size is/ {print $2}')
    (( grown_size > first_size )) || fail "volume size $grown_size does not cover the first $first_size"
    cmp -i $((first_size * 2048 + 16 * 2048)):$((16 * 2048)) -n 2048 grown.iso grown.iso || fail "descriptors at the session start differ from block 16"
    bridged xorriso -indev "$dev" -check_media -- > check.out 2>&1 || fail "check_media"
    ;;
  image_over_sessions)
    new_recorder dvd+rw
    cli burn --drive V one >/dev/null && cli burn --drive V two >/dev/null || fail "burns"
    genisoimage -quiet -V IMAGE -o image.iso one
    truncate -s +1000 image.iso
    cli burn-image --drive V image.iso > burn.out || { cat burn.out; fail "burn-image"; }
    cli vrec export rec --iso exported.iso >/dev/null
    cmp -n "$(stat -c %s image.iso)" image.iso exported.iso || fail "the image does not start at block 0"
    ;;
  erase_*)
    kind=${scenario#erase_}
    medium=${kind%_*}
    new_recorder "$medium"
    cli burn --drive V one >/dev/null || fail "burn before erasing"
    if [[ $kind == *_full ]]; then cli erase --drive V --full > erase.out; else cli erase --drive V > erase.out; fi || { cat erase.out; fail "erase"; }
    bridged xorriso -indev "$dev" -toc > toc.out 2>&1 || true
    ! grep -q "^ISO session" toc.out || { cat toc.out; fail "a file system is left after erasing"; }
    cli burn --drive V two >/dev/null || fail "burn after erasing"
    check_export two
    ;;
  abort_ctrl_c)
    # Ctrl-C at a real speed: the disc is closed, the exit code is 1, the line says why.
    cli vrec create rec --speed 2770 >/dev/null && cli vrec insert rec dvd+r >/dev/null
    head -c 30000000 /dev/urandom > big.bin
    "$VELMAROND_CLI" burn --drive V big.bin > burn.out 2> burn.err &
    pid=$!
    sleep 2
    kill -INT "$pid"
    set +e; wait "$pid"; rc=$?; set -e
    [[ $rc == 1 ]] || { cat burn.out burn.err; fail "exit code $rc after Ctrl-C"; }
    grep -q "^V: failed: Aborted by user" burn.out || { cat burn.out; fail "no abort line"; }
    cli vrec show rec > show.out
    grep -q "session 1 track 1" show.out && ! grep -q ", open" show.out || { cat show.out; fail "the track was not closed"; }
    ;;
  usage)
    cli burn --help | grep -q -- "--finalize" || fail "burn --help does not explain --finalize"
    cli erase --version | grep -q velmarond || fail "--version"
    set +e
    cli burn one >/dev/null 2>&1; [[ $? == 2 ]] || fail "burn without --drive is not a usage error"
    # Bad usage of every disc verb is exit 2 with a line that says what is wrong.
    while IFS='|' read -r args said; do
      # shellcheck disable=SC2086
      cli $args > out.txt 2>&1; rc=$?
      [[ $rc == 2 ]] && grep -q -- "$said" out.txt || { cat out.txt; fail "$args: exit $rc"; }
    done <<'CASES'
erase --drive V --drive W|give one drive
sessions --drive V --drive W|give one drive
erase --drive V --fast|unexpected argument --fast
burn --drive VV one|--drive takes one letter
burn-image --drive|--drive needs a value
burn-image --drive V a.iso b.iso|give one image file
burn-image --drive V --log|--log needs a value
CASES
    cli burn --drive Q one > out.txt 2>&1; rc=$?
    set -e
    [[ $rc == 1 ]] && grep -q "unknown drive letter Q" out.txt || { cat out.txt; fail "unknown drive"; }
    new_recorder cd-r
    set +e; cli erase --drive V > out.txt 2>&1; rc=$?; set -e
    [[ $rc == 1 ]] && grep -q "cannot be erased" out.txt || { cat out.txt; fail "erasing a CD-R"; }
    ;;
  default_recorder)
    # No drive and no recorder configured: the verbs use the recorder in the program's folder, made on
    # first use with a blank DVD+RW.
    [[ -e /dev/sr0 ]] && { echo "SKIP: this machine has an optical drive"; exit 0; }
    unset VELMAROND_VIRTUAL_RECORDERS
    cli drives > drives.out
    grep -q "^V: .*VELMAROND VREC" drives.out || { cat drives.out; fail "drives does not list the default recorder"; }
    cli burn --drive V one >/dev/null || fail "burn to the default recorder"
    cli vrec show "$VELMAROND_HOME/recorder" | grep -q "medium: dvd+rw" || fail "not a DVD+RW"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
