#!/usr/bin/env bash
# The Linux kernel reads our images as a user's system does: one QEMU guest mounts an image of a hostile
# tree built by velmarond-cli (Rock Ridge, Joliet and the UDF bridge) from a virtual drive, as iso9660
# with Rock Ridge, with -o norock (Joliet), with -o norock,nojoliet (plain ISO 9660) and as udf, and lists
# what it sees; check_mount.py compares names, contents, modes, links and times with the sources. The
# trees without Rock Ridge are mounted with check=strict: by default the kernel looks their names up
# without regard to case, and "Case.txt" would open "CASE.TXT".
#
#   kernel_mount_test.sh VELMAROND_CLI
set -euo pipefail
cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src=$work/src/disc
mkdir -p "$src"
file() {  # file PATH BYTES: contents that differ from file to file
  mkdir -p "$(dirname "$src/$1")"
  { printf '%s\n' "$1"; head -c "$2" /dev/urandom; } >"$src/$1"
}
file "run.sh" 100; chmod 750 "$src/run.sh"
file "private.txt" 200; chmod 600 "$src/private.txt"
file "Ärger über Öl.txt" 300
file "日本語のファイル.txt" 400
file "$(printf 'L%.0s' $(seq 251)).txt" 10
file "$(printf 'é%.0s' $(seq 127))" 11
for name in 'a:b.txt' 'a_b.txt' 'a*b.txt' 'Case.txt' 'CASE.TXT' 'case.txt'; do file "collide/$name" 50; done
file "$(printf 'caf\xc3\xa9')" 12
file "$(printf 'caf\xe9')" 13
deep=deep; for i in $(seq 12); do deep=$deep/level$i; done
file "$deep/bottom.txt" 14
file "big/odd.bin" 300001
file "linked.txt" 5000
ln "$src/linked.txt" "$src/big/hard link.txt"
ln -s run.sh "$src/to run"
ln -s /etc/hostname "$src/absolute"
ln -s deep "$src/folder link"
ln -s . "$src/loop"
mkfifo "$src/fifo"
touch -h -d '1960-05-04 03:02:01' "$src/Ärger über Öl.txt"
# The guest's kernel keeps ISO 9660 times in 32 bits: later dates are checked by the other readers.
touch -h -d '2038-01-18 12:00:00' "$src/日本語のファイル.txt"
touch -h -d '2001-02-03 04:05:06' "$src/collide"

"$cli" iso -o "$work/disc.iso" --udf --keep-links --volume MOUNTTEST "$src" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "FAIL: the image was not built"; exit 1; }

cat >"$work/mount-script" <<'SCRIPT'
mkdir -p /mnt
list() {
  (cd /mnt && find . -mindepth 1 | while read -r p; do
    if [ -L "$p" ]; then extra="L:$(readlink "$p")"
    elif [ -f "$p" ]; then extra="F:$(md5sum <"$p" | cut -d' ' -f1)"
    else extra=D; fi
    echo "E|$1|$(stat -c '%f|%h|%s|%Y' "$p")|$extra|$p"
  done)
}
mount -t iso9660 -o ro /dev/sr0 /mnt && { list rock; umount /mnt; } || echo "MOUNT FAILED rock"
mount -t iso9660 -o ro,norock,check=strict /dev/sr0 /mnt && { list joliet; umount /mnt; } || echo "MOUNT FAILED joliet"
mount -t iso9660 -o ro,norock,nojoliet,check=strict /dev/sr0 /mnt && { list plain; umount /mnt; } || echo "MOUNT FAILED plain"
mount -t udf -o ro /dev/sr0 /mnt && { list udf; umount /mnt; } || echo "MOUNT FAILED udf"
SCRIPT

"$here/guest.sh" --attach virtio-scsi --medium "$work/disc.iso" --script "$work/mount-script" --cli "$cli" \
  --module isofs --module udf --module nls_utf8 --timeout 240 >"$work/console" ||
  { cat "$work/console"; echo "FAIL: the guest did not finish"; exit 1; }
grep -q '^=== guest done' "$work/console" || { cat "$work/console"; echo "FAIL: the guest did not finish"; exit 1; }
/usr/bin/python3 "$here/check_mount.py" "$work/console" "$work/src" || { cp "$work/console" "${TMPDIR:-/tmp}/kernel-mount-console.log"; echo "console kept in ${TMPDIR:-/tmp}/kernel-mount-console.log"; exit 1; }
