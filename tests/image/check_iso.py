#!/usr/bin/python3
"""Reads an ISO image with independent readers and compares what they see with the source files.

usage: check_iso.py ISO SOURCE_ROOT [--no-joliet] [--no-rock-ridge] [--keep-links] [--keep-ownership] [--big]

SOURCE_ROOT holds exactly what the image was built from (its entries are the image's root). With
Joliet, every reader must return every file under its own name, byte for byte. Without Joliet the ISO
names are mangled, so each tree's files are compared as the multiset of their contents. With Rock
Ridge (the default), the readers that know it must show every source under its full name, with its
contents, mode, symbolic link target and modification time. --big checks byte ranges of large sparse
files instead of extracting them."""

import calendar
import hashlib
import os
import stat
import re
import subprocess
import sys
import tempfile

import pycdlib


def digest_file(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for chunk in iter(lambda: f.read(1 << 20), b''):
            h.update(chunk)
    return h.hexdigest()


def walk(root, links):
    """os.walk that follows links to folders unless links are kept, and like the image builder skips a
    link back into its own ancestry."""
    def visit(path, ancestry):
        info = os.stat(path)
        key = (info.st_dev, info.st_ino)
        if key in ancestry:
            return
        names = sorted(os.listdir(path))
        def is_folder(name):
            full = os.path.join(path, name)
            if not os.path.isdir(full) or (links and os.path.islink(full)):
                return False
            sub = os.stat(full)
            return (sub.st_dev, sub.st_ino) not in ancestry | {key}
        dirnames = [n for n in names if is_folder(n)]
        loops = [n for n in names if os.path.isdir(os.path.join(path, n)) and n not in dirnames and
                 not (links and os.path.islink(os.path.join(path, n)))]
        filenames = [n for n in names if n not in dirnames and n not in loops]
        yield path, dirnames, filenames
        for name in dirnames:
            yield from visit(os.path.join(path, name), ancestry | {key})
    yield from visit(root, frozenset())


def tree(root, links=False):
    """Relative path -> sha256 of every file (or 'link:TARGET' when links are kept as links), and the set
    of folders."""
    files, dirs = {}, set()
    for dirpath, dirnames, filenames in walk(root, links):
        rel = os.path.relpath(dirpath, root)
        if rel != '.':
            dirs.add(rel)
        for name in list(dirnames) + filenames:
            full = os.path.join(dirpath, name)
            key = os.path.normpath(os.path.join(rel, name))
            if links and os.path.islink(full):
                files[key] = 'link:' + os.readlink(full)
            elif name in filenames and os.path.isfile(full):
                files[key] = digest_file(full)
    return files, dirs


def expected_nodes(root, links, ownership):
    """Relative path -> (mode, mtime, link target or None) of every entry, as the Rock Ridge tree shows it."""
    nodes = {}
    for dirpath, dirnames, filenames in walk(root, links):
        for name in list(dirnames) + filenames:
            full = os.path.join(dirpath, name)
            if not links and not os.path.exists(full):
                continue
            info = os.lstat(full) if links else os.stat(full)
            kind = stat.S_IFMT(info.st_mode)
            if kind not in (stat.S_IFREG, stat.S_IFDIR, stat.S_IFLNK):
                continue
            target = os.readlink(full) if stat.S_ISLNK(info.st_mode) else None
            if kind == stat.S_IFLNK:
                mode = kind | 0o777
            elif ownership:
                mode = info.st_mode
            elif kind == stat.S_IFDIR:
                mode = kind | 0o555
            else:
                mode = kind | 0o444 | (0o111 if info.st_mode & 0o111 else 0)
            nodes[os.path.normpath(os.path.relpath(full, root))] = (mode, int(info.st_mtime), target)
    return nodes


def fail(reader, message):
    print('%s: %s' % (reader, message))
    sys.exit(1)


def joliet_carries(rel):
    """Whether Joliet keeps this path as it is: every component within 110 UTF-16 units, none of the
    characters it forbids."""
    for part in rel.split('/'):
        try:
            part.encode('utf-8')
        except UnicodeEncodeError:
            return False  # not UTF-8 in the source: Joliet shows another name
        if len(part.encode('utf-16-le', 'surrogatepass')) > 220 or re.search(r'[\x00-\x1f*/:;?\\]', part):
            return False
    return True


def compare_joliet(reader, got, want):
    """Names Joliet carries compare by name, the others (shortened or changed) by contents."""
    got_files, got_dirs = got
    want_files, want_dirs = want
    kept = {k: v for k, v in want_files.items() if joliet_carries(k)}
    for k, v in kept.items():
        if got_files.get(k) != v:
            fail(reader, '%r missing or changed' % k)
    rest_want = sorted(v for k, v in want_files.items() if k not in kept)
    rest_got = sorted(v for k, v in got_files.items() if k not in kept)
    if rest_want != rest_got:
        fail(reader, 'contents of the renamed files differ')
    if len(got_dirs) != len(want_dirs):
        fail(reader, 'folder count differs')


def compare(reader, got, want, by_name):
    got_files, got_dirs = got
    want_files, want_dirs = want
    if by_name == 'joliet':
        compare_joliet(reader, got, want)
    elif by_name:
        if got_files != want_files:
            missing = sorted(set(want_files) - set(got_files))[:5]
            extra = sorted(set(got_files) - set(want_files))[:5]
            differ = sorted(k for k in want_files if k in got_files and got_files[k] != want_files[k])[:5]
            fail(reader, 'files differ: missing %r extra %r changed %r' % (missing, extra, differ))
        if got_dirs != want_dirs:
            fail(reader, 'folders differ: %r' % sorted(got_dirs ^ want_dirs)[:5])
    else:
        if sorted(got_files.values()) != sorted(want_files.values()):
            fail(reader, 'file contents differ')
        if len(got_dirs) != len(want_dirs):
            fail(reader, 'folder count differs')


def run(args, reader):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        fail(reader, 'exit %d: %s' % (done.returncode, done.stdout.decode(errors='replace')[-2000:]))
    return done.stdout.decode('utf-8', errors='replace')


def check_pycdlib(iso, want, joliet, rock_ridge, links):
    """pycdlib checks descriptors, path tables and records while it opens the image. Links kept as links
    are empty files in these trees. With Rock Ridge, folders deeper than ISO 9660 allows lie in a
    relocation folder of the root. pycdlib's ISO 9660 view shows that folder, and each moved folder twice:
    at the place that links to it and in the relocation folder."""
    if links:
        empty = hashlib.sha256(b'').hexdigest()
        want = ({k: (empty if v.startswith('link:') else v) for k, v in want[0].items()}, want[1])
    image = pycdlib.PyCdlib()
    image.open(iso)
    try:
        if joliet and image.joliet_vd is None:
            fail('pycdlib', 'no Joliet descriptor')
        for facade, key in ([(image.get_joliet_facade(), 'joliet_path')] if joliet else []) + \
                           [(image.get_iso9660_facade(), 'iso_path')]:
            files, dirs = {}, set()
            for path, dirnames, filenames in facade.walk('/'):
                for d in dirnames:
                    dirs.add(os.path.normpath(os.path.join(path, d).lstrip('/')))
                for name in filenames:
                    full = os.path.join(path, name)
                    h = hashlib.sha256()
                    with facade.open_file_from_iso(full) as f:
                        for chunk in iter(lambda: f.read(1 << 20), b''):
                            h.update(chunk)
                    files[os.path.normpath(full.lstrip('/'))] = h.hexdigest()
            if key == 'iso_path' and rock_ridge:
                sources = {d.upper() for d in want[1]}
                dirs = {d for d in dirs if not re.fullmatch(r'RR_MOVED(_\d+)?(/[^/]+)?', d) or d in sources}
            compare('pycdlib ' + key, (files, dirs), want, 'joliet' if key == 'joliet_path' else False)
    finally:
        image.close()


def check_extractors(iso, want, joliet, rock_ridge, links):
    """osirrox reads Rock Ridge when the image has it; 7z reads Joliet. `want` is the tree with links kept
    as links when they were."""
    with tempfile.TemporaryDirectory() as out:
        target = os.path.join(out, 'x')
        run(['osirrox', '-indev', iso, '-extract', '/', target], 'osirrox')
        compare('osirrox', tree(target, links), want, True if rock_ridge else 'joliet' if joliet else False)
        for dirpath, dirnames, _ in os.walk(target):
            for name in dirnames:
                os.chmod(os.path.join(dirpath, name), 0o755)
    if not links:
        with tempfile.TemporaryDirectory() as out:
            run(['7z', 'x', '-y', '-o' + out, iso], '7z')
            got = tree(out)
            if rock_ridge and not joliet:
                got = without_relocation(got, want)
            compare('7z', got, want, 'joliet' if joliet else False)


def without_relocation(got, want):
    """A reader of the ISO 9660 tree that does not follow Rock Ridge's links sees folders deeper than ISO
    9660 allows in the relocation folder of the root, and an empty file at each one's own place (under the
    relocation folder too, for a folder moved a second time)."""
    files, dirs = got
    folders = {d.lower() for d in want[1]}
    folder_names = {os.path.basename(d) for d in folders}
    source_files = {k.lower() for k in want[0]}
    empty = hashlib.sha256(b'').hexdigest()
    files = {k: v for k, v in files.items()
             if v != empty or k.lower() in source_files or os.path.basename(k.lower()) not in folder_names}
    dirs = {d for d in dirs if not re.fullmatch(r'rr_moved(_\d+)?', d, re.I) or d.lower() in folders}
    return files, dirs


def timestamp(when):
    """A TF time as an instant. pycdlib names the timestamps in another order than the kernel: its
    "access_time" is the second flag bit, the modification time."""
    return calendar.timegm((when.years_since_1900 + 1900, when.month, when.day_of_month,
                            when.hour, when.minute, when.second, 0, 0, 0)) - when.gmtoffset * 15 * 60


def check_rock_ridge(iso, source_root, want, links, ownership):
    """pycdlib's Rock Ridge paths, xorriso's listing and isoinfo -R against the sources' POSIX facts."""
    nodes = expected_nodes(source_root, links, ownership)
    image = pycdlib.PyCdlib()
    image.open(iso)
    try:
        if image.rock_ridge is None:
            fail('pycdlib', 'no Rock Ridge')
        # The records are walked here: pycdlib's own walk decodes names as UTF-8 and stops at the first
        # name that is not (Linux names are any bytes; the kernel shows them as they are).
        files, dirs, seen = {}, set(), {}
        with open(iso, 'rb') as raw:
            pending = []
            def visit(record, rel_dir):
                for child in record.children:
                    if child.is_dot() or child.is_dotdot():
                        continue
                    rr = child.rock_ridge
                    if rr.relocated_record():
                        continue  # a folder moved out of a tree too deep for ISO 9660: read where its link stands
                    name = rr.name().decode('utf-8', 'surrogateescape')
                    rel = os.path.normpath(os.path.join(rel_dir, name))
                    if rr.child_link_record_exists():
                        tf = rr.dr_entries.tf_record or rr.ce_entries.tf_record
                        seen[rel] = (rr.get_file_mode(), timestamp(tf.access_time), None)
                        dirs.add(rel)
                        visit(rr.cl_to_moved_dr, rel)
                        continue
                    pending.append(child)
                    if child.file_flags & 0x80:
                        continue  # more extents of this file follow
                    parts, pending[:] = list(pending), []
                    tf = rr.dr_entries.tf_record or rr.ce_entries.tf_record
                    mtime = timestamp(tf.access_time)
                    target = rr.symlink_path().decode('utf-8', 'surrogateescape') if rr.is_symlink() else None
                    seen[rel] = (rr.get_file_mode(), mtime, target)
                    if child.is_dir():
                        dirs.add(rel)
                        visit(child, rel)
                    elif target is not None:
                        files[rel] = 'link:' + target
                    else:
                        h = hashlib.sha256()
                        for part in parts:
                            raw.seek(part.extent_location() * 2048)
                            h.update(raw.read(part.get_data_length()))
                        files[rel] = h.hexdigest()
            visit(image.get_record(iso_path='/'), '')
        compare('pycdlib rr_path', (files, dirs), want, True)
        for rel, node in nodes.items():
            if seen.get(rel) != node:
                fail('pycdlib rr_path', '%r: mode, mtime, link %r, not %r' % (rel, seen.get(rel), node))
    finally:
        image.close()
    listing = run(['xorriso', '-indev', iso, '-find', '/', '-exec', 'lsdl'], 'xorriso -find')
    shown = {}
    for line in listing.splitlines():
        m = re.match(r"^([-dl][rwxsStT-]{9})\s+\d+\s+\d+\s+\d+\s+\d+\s+.{12}\s+'(.*?)'(?: -> '(.*)')?$", line)
        if m and m.group(2) != '/':
            shown[m.group(2).lstrip('/')] = (m.group(1), m.group(3))
    for rel, (mode, _, target) in nodes.items():
        if rel.isprintable() and shown.get(rel) != (stat.filemode(mode), target):
            fail('xorriso -find', '%r shown as %r, not %r' % (rel, shown.get(rel), (stat.filemode(mode), target)))
    rlisting = run(['isoinfo', '-R', '-l', '-i', iso], 'isoinfo -R')
    for rel, (mode, _, _) in nodes.items():
        name = os.path.basename(rel)
        if name.isascii() and name.isprintable() and not re.search(
                re.escape(stat.filemode(mode)) + r'.* ' + re.escape(name) + r'( |$)', rlisting, re.M):
            fail('isoinfo -R', 'does not list %r as %s' % (name, stat.filemode(mode)))


def check_isoinfo(iso, want_files, joliet, rock_ridge):
    listing = run(['isoinfo', '-l', '-i', iso], 'isoinfo -l')
    if 'Directory listing of /' not in listing:
        fail('isoinfo -l', 'no root listing')
    # ISO 9660 allows eight levels with the root; with Rock Ridge, deeper folders are moved and linked.
    if rock_ridge:
        for folder in re.findall(r'^Directory listing of (/.*)$', listing, re.M):
            if folder.strip('/').count('/') + 1 > 7:
                fail('isoinfo -l', 'folder %r lies deeper than eight levels' % folder)
    # A record without a date shows as month 0 of 1900.
    for line in listing.splitlines():
        if re.search(r' 0 1900 \[', line):
            fail('isoinfo -l', 'a record without a date: %r' % line)
    if joliet:
        jlisting = run(['isoinfo', '-J', '-j', 'iso8859-1', '-l', '-i', iso], 'isoinfo -J')
        for rel in want_files:
            name = os.path.basename(rel)
            if joliet_carries(name) and name.isascii() and name.isprintable() and (' ' + name + ' ') not in jlisting + ' ':
                fail('isoinfo -J', 'does not list %r' % name)


def check_big(iso, source_root):
    """Large sparse files: sizes from every reader, contents by ranges around their extent boundaries."""
    listing = run(['xorriso', '-indev', iso, '-find', '/', '-type', 'f', '-exec', 'lsdl'], 'xorriso')
    seven = run(['7z', 'l', iso], '7z l')
    image = pycdlib.PyCdlib()
    image.open(iso)
    try:
        for name in sorted(os.listdir(source_root)):
            path = os.path.join(source_root, name)
            size = os.path.getsize(path)
            if (' %d ' % size) not in listing or (' %d ' % size) not in seven:
                fail('size', '%s: %d bytes not reported by xorriso and 7z' % (name, size))
            # A multi-extent file is several records of one name; their lengths add up to the file.
            for key in ('joliet_path', 'iso_path'):
                records = [child for child in image.get_record(**{key: '/'}).children
                           if child.file_identifier().decode('utf-16_be' if key == 'joliet_path' else 'ascii')
                           .lower().rstrip('.').split(';')[0] == name]
                total = sum(child.get_data_length() for child in records)
                if size <= 0xFFFFFFFF and len(records) != 1:
                    fail('pycdlib ' + key, '%s: %d records for a file one extent holds' % (name, len(records)))
                if total != size:
                    fail('pycdlib ' + key, '%s: records hold %d bytes, not %d' % (name, total, size))
            with open(path, 'rb') as src, tempfile.TemporaryDirectory() as out:
                for offset in (0, (4 << 30) - 4096, (4 << 30) - 2048 - 7, size - 5000):
                    if offset < 0 or offset >= size:
                        continue
                    length = min(10000, size - offset)
                    piece = os.path.join(out, 'piece')
                    run(['osirrox', '-indev', iso, '-extract_cut', '/' + name, str(offset), str(length), piece],
                        'osirrox -extract_cut')
                    src.seek(offset)
                    with open(piece, 'rb') as got:
                        if got.read() != src.read(length):
                            fail('osirrox', '%s differs at %d' % (name, offset))
                    os.unlink(piece)
    finally:
        image.close()


def main():
    iso, source_root = sys.argv[1], sys.argv[2]
    joliet = '--no-joliet' not in sys.argv
    if '--big' in sys.argv:
        check_big(iso, source_root)
        print('ok')
        return
    rock_ridge = '--no-rock-ridge' not in sys.argv
    links = '--keep-links' in sys.argv
    want = tree(source_root, links)
    check_pycdlib(iso, want, joliet, rock_ridge, links)
    check_extractors(iso, want, joliet, rock_ridge, links)
    check_isoinfo(iso, want[0], joliet, rock_ridge)
    if rock_ridge:
        check_rock_ridge(iso, source_root, want, links, '--keep-ownership' in sys.argv)
    print('ok')


if __name__ == '__main__':
    main()
