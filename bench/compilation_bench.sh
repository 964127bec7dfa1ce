#!/usr/bin/env bash
# Adds a folder of 100 000 files (in 1 000 folders) and one of 50 000 files (in one folder) to the
# compilation through the path a drop takes, and scans the same trees as velmarond-cli iso does and as
# genisoimage does when it only sizes an image (-print-size). Prints wall time, memory per node, the
# longest event-loop gap while adding and the time an abort takes.
#
# usage: bench/compilation_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/velmarond-compilation-bench}
bench=$(realpath "$build/bench/compilation_bench")
mkdir -p "$work"

if [[ ! -d "$work/hundred-thousand" ]]; then
  /usr/bin/python3 - "$work/hundred-thousand" "$work/fifty-thousand-flat" <<'PY'
import os, sys
many, flat = sys.argv[1], sys.argv[2]
for d in range(1000):
    folder = os.path.join(many, 'folder%04d' % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, 'file%03d.dat' % f), 'wb') as out:
            out.write(b'x' * (f + 1))
os.makedirs(flat)
for f in range(50000):
    with open(os.path.join(flat, 'file%05d.dat' % f), 'wb') as out:
        out.write(b'y' * (f % 97 + 1))
PY
fi

for tree in hundred-thousand fifty-thousand-flat; do
  echo "== $tree"
  find "$work/$tree" > /dev/null  # the same warm directory cache for every command
  # One process per measurement, so memory figures start from a clean heap: the event loop timed at
  # every turn, then at every 16 ms frame (see the comment of TGapMeter).
  for mode in compilation compilation-frames; do
    QT_QPA_PLATFORM=offscreen "$bench" "$work/$tree" $mode 2>/dev/null
  done
  QT_QPA_PLATFORM=offscreen "$bench" "$work/$tree" engine 2>/dev/null
  /usr/bin/time -f "genisoimage -print-size: %e s, peak %M KiB" genisoimage -quiet -print-size -J -r "$work/$tree" 2>&1 >/dev/null | tail -1
done
