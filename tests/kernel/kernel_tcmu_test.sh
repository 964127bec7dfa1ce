#!/usr/bin/env bash
# A writable drive on the real kernel path: one guest serves a virtual recorder to its own kernel as a
# SCSI drive (target_core_user behind the loopback fabric), so that the kernel's sr and sg drivers, the
# block layer and the command filter for users who are not root stand between the burning programs and
# the recorder. As the user "burner" of the group cdrom: velmarond-cli drives, info, burn, verify and
# erase; growisofs, xorriso, cdrskin and wodim unmodified on /dev/sr0; the kernel mounting each result
# (iso9660, udf) with the files compared; medium changes the kernel reports. The recorder folder comes
# back out on a 9p share and the last disc is exported on the host.
#
#   kernel_tcmu_test.sh VELMAROND_CLI
# Exits 77 (skipped) when QEMU, a kernel image or its TCMU and loopback target modules are missing.
set -euo pipefail
cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

kernel=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)
command -v qemu-system-x86_64 >/dev/null || { echo "SKIP: qemu-system-x86_64 is not installed"; exit 77; }
[[ -n "$kernel" ]] || { echo "SKIP: no kernel image in /boot"; exit 77; }
kver=${kernel#/boot/vmlinuz-}
for module in target_core_user tcm_loop configfs uio isofs udf 9pnet_virtio; do
  modinfo -k "$kver" "$module" >/dev/null 2>&1 || { echo "SKIP: kernel $kver has no module $module"; exit 77; }
done
for program in cdrskin growisofs xorriso wodim genisoimage; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }
expect() {  # expect LABEL PATTERN WHAT
  grep -qE -- "$2" "$work/console" || fail "$1" "$3 (pattern: $2)"
}

# Sources with ISO-valid names, so the names on every disc are the source names.
mkdir -p "$work/data/src" "$work/share"
printf 'Velmarond through the kernel\n' >"$work/data/src/README.TXT"
head -c 300001 /dev/urandom >"$work/data/src/ODD.BIN"
head -c 1048576 /dev/urandom >"$work/data/src/MIB.BIN"
(cd "$work/data/src" && md5sum README.TXT ODD.BIN MIB.BIN) >"$work/data/sums"
genisoimage -quiet -R -J -V CDTEST -o "$work/data/cd.iso" "$work/data/src"
genisoimage -quiet -udf -R -J -V UDFTEST -o "$work/data/udf.iso" "$work/data/src"
cp "$here/tcmu-target.sh" "$work/data/"
cc -static -O2 -o "$work/data/sg_filter_probe" "$here/sg_filter_probe.c"

# A fast drive, so that the model's buffer never makes the guest wait; a blank DVD+RW to start with.
"$cli" vrec create "$work/share/rec" --speed 60000 >/dev/null
"$cli" vrec insert "$work/share/rec" dvd+rw >/dev/null

cat >"$work/script" <<'SCRIPT'
. /data/tcmu-target.sh
as_burner() { su -s /bin/sh burner -c "cd /tmp && HOME=/home/burner $1"; }
mark() { echo "# $*" >> /tmp/commands.log; }
scenario() {  # scenario NAME COMMAND: run as burner, its output and exit code on the console
  echo "=== SCENARIO $1"
  mark "scenario $1"
  as_burner "$2" 2>&1 | tail -n 25
}
compare() {  # compare NAME FSTYPE: the kernel mounts the disc, every file is compared with its source
  mkdir -p /mnt
  mark "mount $1"
  if ! mount -t "$2" -o ro /dev/sr0 /mnt 2>/tmp/mount.err; then
    # The kernel reads a disc's capacity only when it sees a medium change, and a burn is none: the
    # size it knows is the blank disc's. A user takes the disc out and puts it back (growisofs
    # reloads the tray itself); the kernel polls every second.
    echo "MOUNT $1 $2 STALE: $(cat /tmp/mount.err)"
    as_burner "velmarond-cli scsi --drive D 1B 00 00 00 02 00 >/dev/null; sleep 2; velmarond-cli scsi --drive D 1B 00 00 00 03 00 >/dev/null"
    sleep 2
    mount -t "$2" -o ro /dev/sr0 /mnt 2>/tmp/mount.err
  fi
  if grep -q " /mnt " /proc/mounts; then
    (cd /mnt && md5sum -c /data/sums 2>&1) | sed "s/^/MOUNT $1 $2 /"
    umount /mnt
  else
    echo "MOUNT $1 $2 FAILED: $(cat /tmp/mount.err)"
    echo "--- the recorder's commands since the end of $1"; sed -n "/^# scenario $1/,\$p" /tmp/commands.log | tail -n 60
  fi
}
change_medium() {  # change_medium KIND: the recorder's tray gets another medium while the drive stays
  : > /tmp/uevents
  tcmu_handover
  velmarond-cli vrec insert /rec "$1"
  tcmu_takeback
  n=0
  while ! grep -q 'DISK_MEDIA_CHANGE=1' /tmp/uevents && [ $n -lt 150 ]; do sleep 0.1; n=$((n + 1)); done
  grep -q 'DISK_MEDIA_CHANGE=1' /tmp/uevents && echo "KERNEL MEDIA CHANGE $1 after $((n / 10)) s" || echo "KERNEL MEDIA CHANGE $1 not seen"
}

cp -r /share/rec /rec
tcmu_attach /rec /tmp/commands.log || { dmesg | tail -n 30; exit 1; }
echo 1000 > /sys/block/sr0/events_poll_msecs
uevent sh -c 'env >> /tmp/uevents' &

scenario cli_drives "velmarond-cli drives; echo rc=\$?"
scenario cli_info "velmarond-cli info --drive D; echo rc=\$?"
# MECHANISM STATUS is not on the kernel's list for users who are not root; root may send it.
scenario filter_user "velmarond-cli scsi --drive D BD 00 00 00 00 00 00 00 00 08 00 00 --in 8; echo rc=\$?"
echo "=== SCENARIO filter_root"; velmarond-cli scsi --drive D BD 00 00 00 00 00 00 00 00 08 00 00 --in 8 2>&1; echo rc=$?
scenario cli_burn "velmarond-cli burn --drive D --volume KTEST /data/src/README.TXT /data/src/ODD.BIN /data/src/MIB.BIN; echo rc=\$?"
scenario cli_verify "velmarond-cli verify --drive D /data/src/README.TXT /data/src/ODD.BIN /data/src/MIB.BIN; echo rc=\$?"
compare cli_burn iso9660
scenario cli_erase "velmarond-cli erase --drive D; echo rc=\$?"
scenario growisofs "growisofs -Z /dev/sr0=/data/udf.iso; echo rc=\$?"
compare growisofs udf
scenario xorriso "xorriso -outdev /dev/sr0 -blank as_needed -volid XORRISO -map /data/src / -commit; echo rc=\$?"
compare xorriso iso9660

change_medium cd-r
scenario cdrskin "cdrskin -v dev=/dev/sr0 -tao /data/cd.iso; echo rc=\$?"
compare cdrskin iso9660
change_medium cd-r
scenario wodim "wodim -v dev=/dev/sr0 -tao /data/cd.iso; echo rc=\$?"
compare wodim iso9660
# The same as root, for a wodim that will not start for a user who is not root.
change_medium cd-r
echo "=== SCENARIO wodim_root"; mark "scenario wodim_root"
wodim -v dev=/dev/sr0 -tao /data/cd.iso 2>&1 | tail -n 25; echo "rc=$?"
compare wodim_root iso9660

# Last, as it sends every command once (FORMAT UNIT and BLANK among them): what the kernel lets through.
echo "=== SCENARIO filter_probe_user"; as_burner "/data/sg_filter_probe /dev/sr0"
echo "=== SCENARIO filter_probe_sg_user"; as_burner "/data/sg_filter_probe /dev/sg0"
tcmu_stop
echo "=== commands refused by the recorder"
grep -v 'status 0$' /tmp/commands.log | cut -d'|' -f1,3 | sort | uniq -c | sort -rn | head -n 40
echo "=== kernel messages"
dmesg | grep -iE 'sr0|sr 0|tcmu|target|scsi' | tail -n 20
cp /tmp/commands.log /share/commands.log
rm -rf /share/rec && cp -r /rec /share/rec && sync && echo "FOLDER BACK"
SCRIPT

"$here/guest.sh" --attach none --script "$work/script" --cli "$cli" --share "$work/share" \
  --file "$work/data/src" --file "$work/data/sums" --file "$work/data/cd.iso" --file "$work/data/udf.iso" \
  --file "$work/data/tcmu-target.sh" --file "$work/data/sg_filter_probe" \
  --module configfs --module target_core_user --module tcm_loop --module isofs --module udf \
  --program cdrskin --program growisofs --program xorriso --program wodim \
  --timeout 480 >"$work/console" 2>&1 || fail guest "the guest did not finish"

expect guest '^=== guest done' "the guest finished"
expect attach '^TCMU: /dev/sr0 after .* type 5' "the kernel bound the recorder as a type 5 (CD/DVD) device"
expect cli_drives '^D: .*node: /dev/sr0|node: /dev/sr0' "velmarond-cli lists /dev/sr0"
expect cli_info '^media type: .*DVD ?\+ ?RW' "info reads the blank DVD+RW"
# What the kernel's command filter refuses to a user of the cdrom group on the block device: exactly
# WRITE BUFFER and MECHANISM STATUS of the commands burning programs send (the sg node, open for
# writing, lets every command through).
expect filter_probe '^refused: 3B BD $' "the filter refuses WRITE BUFFER and MECHANISM STATUS on /dev/sr0, nothing else"
expect filter_probe_sg '^refused: $' "the sg node refuses nothing to a user who may write to it"
expect filter_root '^data: +8 bytes' "MECHANISM STATUS reaches the drive for root"
for name in cli_burn growisofs xorriso cdrskin wodim_root; do
  fs=iso9660; [[ $name == growisofs ]] && fs=udf
  for file in README.TXT ODD.BIN MIB.BIN; do
    expect "$name" "^MOUNT $name $fs $file: OK" "the kernel mounts $fs and reads $file equal to its source"
  done
done
expect cli_burn '^D: 3 files, 0 folders burnt' "velmarond-cli burns through the kernel"
expect cli_verify '3 files, 3 equal, 0 differ or are missing' "verify compares the disc with its sources"
expect cli_erase '^D: erased' "erase"
expect medium '^KERNEL MEDIA CHANGE cd-r after' "the kernel reports the medium change"
expect folder '^FOLDER BACK' "the recorder folder came back"
if [[ -d "$work/share/rec" ]]; then
  "$cli" vrec export "$work/share/rec" --iso "$work/export.iso" >/dev/null 2>&1 || fail export "vrec export of the last disc"
  size=$(stat -c %s "$work/data/cd.iso")
  cmp -n "$size" "$work/data/cd.iso" "$work/export.iso" >/dev/null 2>&1 || fail export "the exported disc differs from what wodim burnt"
fi

sed -n '/guest ready/,$p' "$work/console"
if ((failures)); then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
