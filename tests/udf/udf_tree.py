# Lists the UDF side of an image through pycdlib: one line per file, "path<TAB>size<TAB>md5", paths in UTF-8;
# with --times a fourth column holds the file entry's modification time in seconds since 1970 (UTC).
# The size is the UDF file entry's. With --no-data the md5 column is "-": pycdlib reads a file's bytes through
# the ISO 9660 record it shares them with, which holds only the first extent of a file of 4 GiB or more.
import calendar
import hashlib
import sys

import pycdlib

iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
with_data = "--no-data" not in sys.argv[2:]
with_times = "--times" in sys.argv[2:]


def mtime(path):
    if not with_times:
        return ""
    t = iso.get_record(udf_path=path).mod_time
    offset = t.tz if t.tz < 0x800 else t.tz - 0x1000  # minutes east of UTC, 12-bit two's complement
    return "\t%d" % (calendar.timegm((t.year, t.month, t.day, t.hour, t.minute, t.second, 0, 0, 0)) - 60 * offset)


if not iso.has_udf():
    sys.exit("no UDF side")
for root, dirs, files in iso.walk(udf_path="/"):
    for d in dirs:
        print("%s/%s/\t-\t-%s" % (root.rstrip("/"), d, mtime("%s/%s" % (root.rstrip("/"), d))))
    for f in files:
        path = "%s/%s" % (root.rstrip("/"), f)
        size = iso.get_record(udf_path=path).get_data_length()
        digest = hashlib.md5()
        if with_data and size > 0:
            with iso.open_file_from_iso(udf_path=path) as data:
                for chunk in iter(lambda: data.read(1 << 20), b""):
                    digest.update(chunk)
        print("%s\t%d\t%s%s" % (path, size, digest.hexdigest() if with_data else "-", mtime(path)))
iso.close()
