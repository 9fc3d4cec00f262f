#!/usr/bin/env python3
"""Writes one of the benchmark payloads into a folder, with a packer manifest and an NSIS
script for the same files in the same order.

  gen.py P1|P2|P3|P4 OUTDIR [--arbolix-exe FILE]

OUTDIR/files/...        the payload's files (times set on disk as recorded)
OUTDIR/payload.manifest the packer manifest: every entry logged, none for the system folder
OUTDIR/peer.nsi         the peer installer's script (zlib, not solid, ANSI unless makensis
                        is given -DPEER_TARGET=amd64-unicode): the files and
                        the product's finishing work (removal entry, .abx association, both
                        shortcuts, the first run of Arbolix.exe with /install)
OUTDIR/peer-files.nsi   the same installer with the files only (extraction)
OUTDIR/peer-empty.nsi   the same installer without files or finishing

The same payload name always gives the same bytes (fixed seeds, no clock, no host state).
"""
import os
import random
import shutil
import sys
import time

# 2020-01-01 00:00:00 UTC as a Unix time
UNIX_2020 = 1577836800
ARCHIVE_ATTRIBUTE = 0x20


class Payload:
    """Entries in install order: (name with backslashes, bytes)."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.entries = []
        self.pool = make_text_pool(random.Random(seed + 1000), 4 << 20)

    def add(self, name, data):
        self.entries.append((name, data))

    def text(self, size, title):
        """Help-like HTML of exactly size bytes: compresses about 3:1 like real pages."""
        head = ("<html><head><title>%s</title></head><body>\n<h1>%s</h1>\n" %
                (title, title)).encode()
        tail = b"\n</body></html>\n"
        body = size - len(head) - len(tail)
        if body < 0:
            return (head + tail)[:size]
        return head + self.slice(body) + tail

    def slice(self, size):
        out = []
        while size > 0:
            start = self.rng.randrange(len(self.pool) - 4096)
            take = min(size, len(self.pool) - start, self.rng.randrange(2048, 65536))
            out.append(self.pool[start:start + take])
            size -= take
        return b"".join(out)

    def binary(self, size, magic=b""):
        """Picture-like data: a header, then bytes that do not compress."""
        return (magic + self.rng.randbytes(max(0, size - len(magic))))[:size]

    def mixed(self, size):
        """Document-like data: records of text among blocks that do not compress."""
        out = []
        left = size
        while left > 0:
            take = min(left, self.rng.randrange(512, 8192))
            out.append(self.slice(take) if self.rng.random() < 0.5 else self.rng.randbytes(take))
            left -= take
        return b"".join(out)


def make_text_pool(rng, size):
    syllables = ["ar", "bo", "lix", "tre", "en", "sta", "mo", "ver", "pa", "ge", "in", "do",
                 "ku", "ra", "sel", "fi", "le", "nor", "ta", "chi", "ve", "lo", "um", "ex"]
    words = []
    for _ in range(3000):
        words.append("".join(rng.choice(syllables) for _ in range(rng.randrange(1, 4))))
    weights = [1.0 / (i + 1) for i in range(len(words))]
    tags = ["p", "li", "td", "em", "b", "code"]
    parts = []
    length = 0
    while length < size:
        chunk = rng.choices(words, weights, k=rng.randrange(20, 120))
        tag = rng.choice(tags)
        line = "<%s>%s.</%s>\n" % (tag, " ".join(chunk).capitalize(), tag)
        if rng.random() < 0.1:
            line += '<a href="topic%d.html">%s</a>\n' % (rng.randrange(400), rng.choice(words))
        parts.append(line)
        length += len(line)
    return "".join(parts).encode()[:size]


def payload_p1(arbolix_exe):
    """Shaped like the product's own payload: 88 files, about 1 MB packed."""
    p = Payload(1)
    if arbolix_exe:
        with open(arbolix_exe, "rb") as f:
            p.add("Arbolix.exe", f.read())
    else:
        # not a program: "MZ" is avoided so that nothing treats it as one
        p.add("Arbolix.exe", b"XX" + p.mixed(180000))
    p.add("Uninstall.exe", b"XX" + p.mixed(61438))
    p.add("Help\\index.html", p.text(9000, "Arbolix Help"))
    p.add("Help\\contents.html", p.text(14000, "Contents"))
    for i, size in enumerate([430, 96, 22000, 31000]):
        # the two smallest pictures do not get shorter in zlib form
        p.add("Help\\picture%d.gif" % i, p.binary(size, b"GIF89a"))
    topics = ["Basics", "Editing", "Drawing", "Printing", "Reference"]
    for t in topics:
        for i in range(10):
            p.add("Help\\%s\\page%02d.html" % (t, i),
                  p.text(p.rng.randrange(3000, 26000), "%s %d" % (t, i)))
        for i in range(5):
            if i % 2:
                p.add("Help\\%s\\figure%d.jpg" % (t, i),
                      p.binary(p.rng.randrange(4000, 30000), b"\xff\xd8\xff\xe0"))
            else:
                p.add("Help\\%s\\figure%d.gif" % (t, i),
                      p.binary(p.rng.randrange(1000, 12000), b"GIF89a"))
    for i, size in enumerate([431104, 90000, 42000, 16000, 5000]):
        p.add("Help\\Samples\\sample%d.abx" % (i + 1), p.mixed(size))
    assert len(p.entries) == 88
    return p


def payload_p2():
    """About 2,000 files and 300 MB in nested folders, a few of 20-50 MB."""
    p = Payload(2)
    folders = []
    for a in range(12):
        top = "data%02d" % a
        folders.append(top)
        for b in range(p.rng.randrange(2, 6)):
            sub = "%s\\part%d" % (top, b)
            folders.append(sub)
            for c in range(p.rng.randrange(0, 3)):
                folders.append("%s\\level%d" % (sub, c))
    big = {137: (20 << 20, "text"), 611: (28 << 20, "binary"),
           1202: (36 << 20, "text"), 1750: (50 << 20, "binary")}
    for i in range(2000):
        folder = folders[i * len(folders) // 2000]
        if i in big:
            size, kind = big[i]
        else:
            # log-uniform from 512 bytes to 600 KB: many small files, a tail of large ones
            size = int(512 * (1200 ** p.rng.random()))
            kind = "text" if p.rng.random() < 0.6 else "binary"
        if kind == "text":
            p.add("%s\\doc%04d.html" % (folder, i), p.text(size, "Document %d" % i))
        else:
            p.add("%s\\blob%04d.dat" % (folder, i), p.binary(size))
    return p


def payload_p3():
    """20,000 files of 1-8 KB in 120 folders."""
    p = Payload(3)
    folders = []
    for a in range(10):
        top = "set%d" % a
        folders.append(top)
        for b in range(11):
            folders.append("%s\\group%02d" % (top, b))
    for i in range(20000):
        folder = folders[i * len(folders) // 20000]
        size = p.rng.randrange(1024, 8193)
        if p.rng.random() < 0.8:
            p.add("%s\\note%05d.txt" % (folder, i), p.text(size, "Note %d" % i))
        else:
            p.add("%s\\item%05d.bin" % (folder, i), p.binary(size))
    return p


def filetimes(index):
    """Creation, last access and last write of entry index: distinct, whole seconds."""
    write = UNIX_2020 + 86400 * 30 + 60 * index
    access = write + 3600
    creation = UNIX_2020 + 60 * index
    return creation, access, write


def payload_p4(arbolix_exe):
    """A large product: a 1 GiB file that does not compress, a 96 MiB one that partly does,
    and a few help pages."""
    p = Payload(4)
    if arbolix_exe:
        with open(arbolix_exe, "rb") as f:
            p.add("Arbolix.exe", f.read())
    # in pieces: randbytes takes at most 2**31 - 1 bits at once
    p.add("Data\\large.bin", b"".join(p.rng.randbytes(16 << 20) for _ in range(64)))
    p.add("Data\\tables.dat", p.mixed(96 << 20))
    for i in range(20):
        p.add("Help\\page%02d.html" % i, p.text(6000, "Page %d" % i))
    return p


def iso(unix):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(unix))


def write_payload(p, out):
    files = os.path.join(out, "files")
    if os.path.exists(files):
        shutil.rmtree(files)
    manifest = []
    nsis = []
    folder = None
    expanded = 0
    largest = 0
    for index, (name, data) in enumerate(p.entries):
        path = os.path.join(files, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        creation, access, write = filetimes(index)
        os.utime(path, (access, write))
        manifest.append("logged | %s | %s |  | %s,%s,%s | 0x%02x" % (
            name, path, iso(creation), iso(access), iso(write), ARCHIVE_ATTRIBUTE))
        parent = name.rpartition("\\")[0]
        if parent != folder:
            folder = parent
            nsis.append('  SetOutPath "$INSTDIR%s"' % ("\\" + parent if parent else ""))
        nsis.append('  File "%s"' % path)
        expanded += len(data)
        largest = max(largest, len(data))
    with open(os.path.join(out, "payload.manifest"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    for script, body, uninstall in (("peer.nsi", nsis + NSIS_FINISHING, NSIS_UNINSTALL),
                                    ("peer-files.nsi", nsis, []), ("peer-empty.nsi", [], [])):
        with open(os.path.join(out, script), "w") as f:
            f.write(nsis_script(body, uninstall))
    return len(p.entries), expanded, largest


# What the product does after its files, in its order: the removal entry and the document
# association under HKEY_LOCAL_MACHINE, the first run, the shortcuts for all users. The
# removal entry's command is the peer's own uninstaller, silent, which the bench runs as it
# runs the product's.
NSIS_FINISHING = [
    '  WriteUninstaller "$INSTDIR\\uninst.exe"',
    '  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arbolix" '
    '"UninstallString" \'"$INSTDIR\\uninst.exe" /S\'',
    '  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arbolix" '
    '"DisplayName" "Arbolix"',
    '  WriteRegStr HKLM "Software\\Classes\\.abx" "" "Arbolix.Document"',
    '  Exec \'"$INSTDIR\\Arbolix.exe" /install\'',
    "  SetShellVarContext all",
    '  CreateShortCut "$SMPROGRAMS\\Arbolix.lnk" "$INSTDIR\\Arbolix.exe"',
    '  CreateShortCut "$DESKTOP\\Arbolix.lnk" "$INSTDIR\\Arbolix.exe"',
]


# What the product's uninstaller removes: the install folder with everything in it, the
# removal entry, the document association and both shortcuts.
NSIS_UNINSTALL = [
    "  RMDir /r $INSTDIR",
    '  DeleteRegKey HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arbolix"',
    '  DeleteRegKey HKLM "Software\\Classes\\.abx"',
    "  SetShellVarContext all",
    '  Delete "$SMPROGRAMS\\Arbolix.lnk"',
    '  Delete "$DESKTOP\\Arbolix.lnk"',
]


def nsis_script(body, uninstall):
    # PEER_TARGET (makensis -DPEER_TARGET=amd64-unicode): the peer of the x86_64 setup, where
    # the 32-bit ANSI one cannot run
    lines = [
        "!ifdef PEER_TARGET",
        "Target ${PEER_TARGET}",
        "!else",
        "Unicode false",
        "!endif",
        "SetCompressor zlib",
        'Name "Bench"',
        'InstallDir "C:\\bench\\peer"',
        "RequestExecutionLevel user",
        'Section "Files"',
    ] + body + ["SectionEnd"]
    if uninstall:
        lines += ['Section "Uninstall"'] + uninstall + ["SectionEnd"]
    return "\n".join(lines + [""])


def main(argv):
    if len(argv) < 3 or argv[1] not in ("P1", "P2", "P3", "P4"):
        sys.stderr.write(__doc__)
        return 2
    arbolix_exe = None
    if len(argv) == 5 and argv[3] == "--arbolix-exe":
        arbolix_exe = argv[4]
    name, out = argv[1], os.path.abspath(argv[2])
    os.makedirs(out, exist_ok=True)
    p = {"P1": lambda: payload_p1(arbolix_exe), "P2": payload_p2, "P3": payload_p3,
         "P4": lambda: payload_p4(arbolix_exe)}[name]()
    count, expanded, largest = write_payload(p, out)
    print("%s: %d files, %d bytes, largest %d" % (name, count, expanded, largest))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
