#!/usr/bin/python3
"""Compares what the Linux kernel listed in the guest (kernel_mount_test.sh) with the sources.

usage: check_mount.py CONSOLE SOURCE_PARENT

Console lines are "E|KIND|RAWMODEHEX|LINKS|SIZE|MTIME|F:md5, L:target or D|./path" for each mount KIND:
rock (Rock Ridge: every name, mode, link count, link target, time and content exactly), joliet (the names
Joliet carries, contents and times), plain (ISO 9660 names: contents as a multiset) and udf (names, contents
and times). Symbolic links were kept as links; the trees without Rock Ridge show them as empty files."""

import hashlib
import os
import re
import stat
import sys

failures = []


def fail(kind, message):
    failures.append('%s: %s' % (kind, message))


def kernel_name(rel):
    """The kernel shows a Rock Ridge name only up to 253 bytes, dropping the continuation that would pass
    them: of a longer name it keeps the first name entry, up to 250 bytes."""
    parts = []
    for part in rel.split('/'):
        raw = part.encode('utf-8', 'surrogateescape')
        if len(raw) < 254:
            parts.append(part)
            continue
        cut = 250
        while cut > 0 and raw[cut] & 0xC0 == 0x80:
            cut -= 1  # the first entry ends at a character boundary
        parts.append(raw[:cut].decode('utf-8', 'surrogateescape'))
    return '/'.join(parts)


def expected(root):
    """Relative path -> (mode, links, size, mtime, extra) as Rock Ridge with root ownership shows it."""
    nodes, inodes = {}, {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            info = os.lstat(os.path.join(dirpath, name))
            if stat.S_ISREG(info.st_mode):
                inodes[(info.st_dev, info.st_ino)] = inodes.get((info.st_dev, info.st_ino), 0) + 1
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            info = os.lstat(full)
            kind = stat.S_IFMT(info.st_mode)
            if kind == stat.S_IFLNK:
                nodes[rel] = (kind | 0o777, 1, None, int(info.st_mtime), 'L:' + os.readlink(full))
            elif kind == stat.S_IFDIR:
                subdirs = sum(1 for n in os.listdir(full) if stat.S_ISDIR(os.lstat(os.path.join(full, n)).st_mode))
                nodes[rel] = (kind | 0o555, 2 + subdirs, None, int(info.st_mtime), 'D')
            elif kind == stat.S_IFREG:
                with open(full, 'rb') as f:
                    digest = hashlib.md5(f.read()).hexdigest()
                mode = kind | 0o444 | (0o111 if info.st_mode & 0o111 else 0)
                nodes[rel] = (mode, inodes[(info.st_dev, info.st_ino)], info.st_size, int(info.st_mtime), 'F:' + digest)
    return nodes


def listed(console):
    seen = {}
    with open(console, 'rb') as f:
        for raw in f:
            line = raw.rstrip(b'\n').decode('utf-8', 'surrogateescape')
            m = re.match(r'^E\|(\w+)\|([0-9a-f]+)\|(\d+)\|(\d+)\|(-?\d+)\|(.*?)\|\./(.*)$', line)
            if m:
                kind = m.group(1)
                seen.setdefault(kind, {})[m.group(7)] = (int(m.group(2), 16), int(m.group(3)), int(m.group(4)),
                                                         int(m.group(5)), m.group(6))
            elif line.startswith('MOUNT FAILED'):
                fail(line.split()[-1], 'mount failed')
    return seen


def joliet_carries(rel):
    for part in rel.split('/'):
        try:
            units = len(part.encode('utf-16-le')) // 2
        except UnicodeEncodeError:
            return False
        if units > 110 or re.search(r'[\x00-\x1f*/:;?\\]', part):
            return False
    return True


def as_file(node):
    """How a tree without Rock Ridge shows an entry: a link is an empty file."""
    mode, links, size, mtime, extra = node
    if extra.startswith('L:'):
        return ('F:' + hashlib.md5(b'').hexdigest(), mtime)
    return (extra, mtime)


def main():
    console, parent = sys.argv[1], sys.argv[2]
    want = expected(parent)
    seen = listed(console)
    for kind in ('rock', 'joliet', 'plain', 'udf'):
        if kind not in seen:
            fail(kind, 'nothing listed')
    rock = seen.get('rock', {})
    want_rock = {kernel_name(k): v for k, v in want.items()}
    for rel in sorted(set(want_rock) | set(rock)):
        if rel not in rock:
            fail('rock', 'missing %r' % rel)
            continue
        if rel not in want_rock:
            fail('rock', 'extra %r' % rel)
            continue
        w, g = want_rock[rel], rock[rel]
        if (w[0], w[1], w[3], w[4]) != (g[0], g[1], g[3], g[4]) or (w[2] is not None and w[2] != g[2]):
            fail('rock', '%r: mode %o links %d size %s time %d %s, not mode %o links %d size %s time %d %s' %
                 (rel, g[0], g[1], g[2], g[3], g[4], w[0], w[1], w[2], w[3], w[4]))
    for kind in ('joliet', 'udf'):
        got = seen.get(kind, {})
        files = {k: as_file(v) for k, v in want.items() if v[4] != 'D'}
        got_files = {k: (v[4], v[3]) for k, v in got.items() if v[4] != 'D'}
        kept = {k for k in files if joliet_carries(k)} if kind == 'joliet' else \
            {k for k in files if all(len(p.encode('utf-8', 'surrogateescape')) < 255 and p.isprintable() and
                                     p.encode('utf-8', 'surrogateescape').decode('utf-8', 'replace') == p
                                     for p in k.split('/'))}
        for rel in sorted(kept):
            if got_files.get(rel) != files[rel]:
                fail(kind, '%r: %r, not %r' % (rel, got_files.get(rel), files[rel]))
        rest_want = sorted(v[0] for k, v in files.items() if k not in kept)
        rest_got = sorted(v[0] for k, v in got_files.items() if k not in kept)
        if rest_want != rest_got:
            fail(kind, 'contents of the renamed entries differ: %d listed, %d sources' % (len(rest_got), len(rest_want)))
        dirs = [k for k, v in got.items() if v[4] == 'D']
        if len(dirs) != sum(1 for v in want.values() if v[4] == 'D'):
            fail(kind, 'folder count %d, not %d' % (len(dirs), sum(1 for v in want.values() if v[4] == 'D')))
    plain = seen.get('plain', {})
    # A folder deeper than ISO 9660 allows shows there as a folder in the relocation folder and as an empty
    # file at its place (the Rock Ridge link to where it moved; under the relocation folder too for a folder
    # moved a second time). The stand-ins are no files of the sources. The kernel shows ISO names in lower case.
    folder_names = {os.path.basename(k).lower() for k, v in want.items() if v[4] == 'D'}
    source_files = {k.lower() for k, v in want.items() if v[4] != 'D'}
    stand_ins = {k for k, v in plain.items() if v[4] != 'D' and v[2] == 0 and k.lower() not in source_files and
                 os.path.basename(k).lower() in folder_names}
    if not stand_ins:
        fail('plain', 'no folder was moved out of the deep tree')
    if sorted(v[4] for k, v in plain.items() if v[4] != 'D' and k not in stand_ins) != \
            sorted(as_file(v)[0] for v in want.values() if v[4] != 'D'):
        fail('plain', 'file contents differ from the sources')
    if failures:
        print('\n'.join(failures))
        sys.exit(1)
    print('kernel mount: rock %d, joliet %d, plain %d, udf %d entries as the sources' %
          tuple(len(seen.get(k, {})) for k in ('rock', 'joliet', 'plain', 'udf')))


if __name__ == '__main__':
    main()
