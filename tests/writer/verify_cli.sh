#!/usr/bin/env bash
# velmarond-cli verify and sessions against discs written by other Linux programs through the preload
# bridge onto virtual recorders. usage: verify_cli.sh NAME (environment: VELMAROND_CLI, BRIDGE_LIBRARY)
set -euo pipefail

scenario=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmarond-verify.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
dev=/dev/sr9
export VELMAROND_VIRTUAL_RECORDERS=$work/rec VELMAROND_HOME=$work/home

fail() { echo "FAIL: $*" >&2; exit 1; }
cli() { "$VELMAROND_CLI" "$@"; }
bridged() { VELMAROND_BRIDGE_LIBRARY=$BRIDGE_LIBRARY "$VELMAROND_CLI" vrec-bridge rec --device "$dev" -- "$@"; }

make_tree() {
  mkdir -p tree/sub
  echo "first file" > tree/a.txt
  head -c 700000 /dev/urandom > tree/sub/random.bin
  seq 1 20000 > tree/sub/numbers.txt
  : > tree/empty
}

# Runs verify, keeps its output in verify.out and its exit status in $status.
run_verify() {
  set +e
  cli verify --drive V "$@" > verify.out 2> verify.err
  status=$?
  set -e
}

case $scenario in
  usage)
    cli verify --help | grep -q -- "--session N" || fail "verify --help does not explain --session"
    cli sessions --help | grep -q -- "--drive L" || fail "sessions --help does not explain --drive"
    set +e
    cli verify tree >/dev/null 2>&1; [[ $? == 2 ]] || fail "verify without --drive is not a usage error"
    cli verify --drive V >/dev/null 2>&1; [[ $? == 2 ]] || fail "verify without a path is not a usage error"
    cli verify --drive V --fast x >/dev/null 2>&1; [[ $? == 2 ]] || fail "an unknown option is not a usage error"
    cli sessions >/dev/null 2>&1; [[ $? == 2 ]] || fail "sessions without --drive is not a usage error"
    ;;
  xorriso_dvdplusr)
    make_tree
    cli vrec create rec >/dev/null && cli vrec insert rec dvd+r >/dev/null
    bridged xorriso -outdev "$dev" -joliet on -map tree / -commit > burn.log 2>&1 || { cat burn.log; fail "xorriso burn"; }
    run_verify tree/*
    [[ $status == 0 ]] || { cat verify.out verify.err; fail "a good disc does not verify"; }
    grep -q "4 files, 4 equal, 0 differ" verify.out || { cat verify.out; fail "summary of a good disc"; }
    cli sessions --drive V > sessions.out || fail "sessions"
    grep -q "session 1, track 1: starts at sector 0" sessions.out || { cat sessions.out; fail "sessions misses session 1"; }
    grep -q "open for a new session" sessions.out || { cat sessions.out; fail "sessions misses the free space"; }

    # One unreadable sector in the middle of a file: exactly that file is named.
    cli vrec export rec --iso disc.iso >/dev/null
    lba=$(xorriso -indev disc.iso -find /sub/random.bin -exec report_lba -- 2>/dev/null |
          awk -F, '/File data lba/ {gsub(/ /, "", $2); print $2}')
    [[ $lba =~ ^[0-9]+$ ]] || fail "no extent for random.bin"
    cli vrec fault rec add opcode=28 lba=$((lba + 100))-$((lba + 100)) action=check sense=3/11/00 repeat=0
    run_verify tree/*
    [[ $status == 1 ]] || { cat verify.out; fail "an unreadable sector passed"; }
    [[ $(grep -c "^differs: " verify.out) == 1 ]] || { cat verify.out; fail "not exactly one file named"; }
    grep -q "^differs: /sub/random.bin (unreadable on the disc)" verify.out || { cat verify.out; fail "wrong file named"; }
    cli vrec fault rec clear

    # A source changed since the burn, and one the disc does not have.
    echo "changed" >> tree/sub/numbers.txt
    echo "new" > tree/new.txt
    run_verify tree/*
    [[ $status == 1 ]] || fail "differences passed"
    grep -q "^differs: /sub/numbers.txt" verify.out || { cat verify.out; fail "changed file not named"; }
    grep -q "^missing: /new.txt" verify.out || { cat verify.out; fail "missing file not named"; }
    [[ $(grep -c "^differs: \|^missing: " verify.out) == 2 ]] || { cat verify.out; fail "other files named"; }
    ;;
  cdrskin_multi_cdr)
    make_tree
    cli vrec create rec >/dev/null && cli vrec insert rec cd-r >/dev/null
    genisoimage -quiet -R -J -o first.iso tree
    bridged cdrskin -multi -tao first.iso > burn1.log 2>&1 || { cat burn1.log; fail "first session"; }
    msinfo=$(bridged cdrskin -msinfo 2>/dev/null)
    cp -r tree first
    mkdir -p tree/second && echo "second session" > tree/second/b.txt && echo "new content" > tree/a.txt
    bridged genisoimage -quiet -R -J -C "$msinfo" -M "$dev" -o second.iso tree || fail "genisoimage -M"
    bridged cdrskin -tao second.iso > burn2.log 2>&1 || { cat burn2.log; fail "second session"; }
    cli sessions --drive V > sessions.out || fail "sessions"
    [[ $(grep -c "^session [12], track" sessions.out) == 2 ]] || { cat sessions.out; fail "not two sessions"; }
    run_verify tree/*
    [[ $status == 0 ]] || { cat verify.out verify.err; fail "the last session does not verify"; }
    run_verify --session 1 first/*
    [[ $status == 0 ]] || { cat verify.out verify.err; fail "the first session does not verify"; }
    run_verify --session 1 tree/*
    [[ $status == 1 ]] || fail "session 1 verified against the second session's files"
    grep -q "^differs: /a.txt" verify.out && grep -q "^missing: /second/b.txt" verify.out || { cat verify.out; fail "session 1"; }
    ;;
  interrupt)
    # Ctrl-C during a long comparison: the verification stops, and says so with a failing status.
    mkdir tree && truncate -s 1G tree/zeros.bin
    cli iso -o disc.iso tree/zeros.bin >/dev/null 2>&1 || fail "iso"
    cli vrec create rec >/dev/null && cli vrec insert rec dvd-rom --image disc.iso >/dev/null
    "$VELMAROND_CLI" verify --drive V tree/zeros.bin > verify.out 2> verify.err &
    pid=$!
    sleep 1
    kill -INT $pid
    set +e
    wait $pid
    status=$?
    set -e
    [[ $status == 1 ]] || { cat verify.out verify.err; fail "exit status $status after Ctrl-C"; }
    grep -q "Aborted by user" verify.err || { cat verify.err; fail "no \"Aborted by user\""; }
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "ok: $scenario"
