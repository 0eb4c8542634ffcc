#!/usr/bin/env python3
"""Writes the small seed inputs of each fuzz target into corpus/<target>/.

The seeds are kept in the repository; this script only says how they were
made. Inputs that once found a fault are added beside them by hand, named
"fault-<what>", and never removed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- network frames: header = queue (1), 12 spare bytes, type (4), length (4)
def frame(queue, type_id, body):
    return struct.pack("<B", queue) + bytes(12) + struct.pack("<II", type_id, len(body)) + body


def text_body(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data


def protocol_body(code, seq, text, blob=b""):
    # code, spare, sequence; 4 nullable numbers and 8 nullable variables
    body = struct.pack("<iii", code, 0, seq)
    # 12 nullable members: bitmap of 2 bytes; numbers 0..3, texts 0..3, blobs 0..3
    present = [0, 4] + ([8] if blob else [])
    bitmap = 0
    for i in range(12):
        if i not in present:
            bitmap |= 1 << i
    body += struct.pack("<H", bitmap)
    body += struct.pack("<i", 7)  # number 0
    t = text.encode() + b"\0"
    body += struct.pack("<I", len(t))
    if blob:
        body += struct.pack("<I", len(blob))
    body += t + blob
    return body


put("netframe", "text", frame(1, 1034, text_body("hello")))
put("netframe", "protocol", frame(1, 1026, protocol_body(10, 1, "service")))
put("netframe", "unknown-type", frame(2, 4321, b"\1\2\3\4\5"))
# A raw-message body read in place, then a frame of an unknown type: the second
# once copied from the first body after it was freed.
raw = struct.pack("<II", 0x0539, 6) + b"first\0"
put("netframe", "fault-raw-then-unknown", frame(1, 1025, raw) + frame(1, 4000, b"\x09\x08\x07"))


# ---- archives: entry = magic, versions, name, times, sizes, CRC, method, trailer, data
def entry(name, data, unpacked=None, method=1):
    out = bytes([0x67, 0x57, 0x04, 0x01, 0x31, 0x12]) + struct.pack("<H", len(name)) + name.encode()
    out += struct.pack("<IHHH", 1600000000, 0o100644, 0, 0)
    out += struct.pack("<III", len(data), len(data) if unpacked is None else unpacked,
                       zlib.crc32(data) & 0xFFFFFFFF)
    out += bytes([method, 16, 0, 0]) + bytes(4) + bytes([0]) + struct.pack("<H", 0)
    return out + data


END = bytes([0x67, 0x57, 0x04, 0x01, 0x31, 0x31, 0, 0]) + bytes(33)
put("archive", "one-stored", entry("A.DAT", b"the data of A") + END)
put("archive", "two-with-folder", entry("A.DAT", b"a") + entry("SUB/B.DAT", b"bbbb") + END)
put("archive", "escaping-name", entry("../x", b"escape") + END)

# ---- settings blob: folder = name, count, then per child type code and record
def s(text):
    data = text.encode() + b"\0"
    return struct.pack("<i", len(data)) + data


blob = s("ROOT") + struct.pack("<i", 3)
blob += struct.pack("<i", 1) + s("Server") + s("mail.example.com")
blob += struct.pack("<i", 3) + s("Port") + struct.pack("<i", 25)
blob += struct.pack("<i", 0) + s("Sub") + struct.pack("<i", 1) + struct.pack("<i", 2) + s("On") + struct.pack("<i", 1)
put("settingsblob", "small-tree", blob)
deep = s("ROOT") + struct.pack("<i", 1)
for i in range(200):
    deep += struct.pack("<i", 0) + s("f") + struct.pack("<i", 1)
deep += struct.pack("<i", 1) + s("leaf") + s("v")
put("settingsblob", "deep-chain", deep)

# ---- INI and registry stores
put("profile", "ini", b"; comment\n[Update Check]\nServer = example.com\nPort=443\n\n[Other]\nKey='quoted'\n")
put("profile", "registry", b"[Software\\HVI]\nName=REG_SZ:text\nCount=REG_DWORD:2a000000\n[Software\\HVI\\Sub]\n")

# ---- expressions
put("expression", "arithmetic", b"1 + 2 * (3 - 4) / 5")
put("expression", "text", b"'abc' + 'def'")
put("expression", "nested", b"(" * 300 + b"1" + b")" * 300)

# ---- ledger client list: 8 bytes of key file (the count as text), then records
record = b"Client One".ljust(60) + b"GL1".ljust(60) + b"YN01"
put("flatfile", "two-clients", b"   2    " + record + record)
put("flatfile", "count-beyond-data", b"9999    " + record[:30])

# ---- coder: unpacked length - 1 (2 bytes), then the packed stream
put("coder", "zeros", struct.pack("<H", 99) + bytes(40))
put("coder", "short", struct.pack("<H", 0) + b"\xff")

# ---- the restore's marker: key=value lines; moveback's two places split by a tab
def restore_marker(*lines):
    head = [b"archive=backup\\MIGRAT16\\migrat16.arq", b"folder=backup\\MIGRAT16", b"waiting=0", b"aside="]
    return b"\n".join(head + list(lines)) + b"\n"


put("restoremarker", "plan", restore_marker(b"delete=W9NEW.DAT", b"delete=Sub\\F.DAT",
                                            b"moveback=HVV15OLD\\Sub\\F.DAT\tSub\\F.DAT", b"rmdir=NEWDIR"))
put("restoremarker", "client-file", restore_marker(b"delete=..\\outside\\K9MSTR.DAT", b"delete=GL1\\K9MSTR.DAT"))
put("restoremarker", "absolute", restore_marker(b"delete=/etc/hostname", b"rmdir=/tmp"))
put("restoremarker", "dot-dot", restore_marker(b"moveback=Sub\\F.DAT\t..\\outside\\kept", b"rmdir=Sub\\..\\.."))
put("restoremarker", "through-link", restore_marker(b"delete=Linked\\kept", b"moveback=Linked\\kept\tkept"))
put("restoremarker", "client-dot-file", restore_marker(b"delete=..\\ledger\\.GLD", b"delete=..\\ledger\\K9MSTR.DAT"))
put("restoremarker", "client-through-link", restore_marker(b"delete=..\\data\\LinkedLedger\\K9MSTR.DAT"))

# ---- the run marker: head, systems, files, the inventory of the folder before, end
def run_marker(files, had, dirs, end=True):
    lines = [b"MIGRAT16 RUN", b"SYSTEMS 0 1"] + [b"FILE " + f for f in files] + [b"INVENTORY"]
    lines += [b"DIR " + d for d in dirs] + [b"HAD " + h for h in had] + ([b"END"] if end else [])
    return b"\n".join(lines) + b"\n"


put("runmarker", "whole", run_marker([b"w9client", b"gl1\\k9mstr"], [b"Sub\\F.DAT", b"GL1\\K9MSTR.DAT"],
                                     [b"Sub", b"GL1"]))
put("runmarker", "moved-aside", run_marker([b"sub\\f"], [b"Sub\\F.DAT", b"HVV15OLD\\Sub\\F.DAT"], [b"Sub"]))
put("runmarker", "torn", run_marker([b"w9client"], [b"Sub\\F.DAT"], [b"Sub"], end=False))
put("runmarker", "outside", run_marker([b"..\\..\\etc\\passwd", b"/etc/hostname"], [b"..\\outside\\kept"], [b"/tmp"]))
put("runmarker", "client-file", run_marker([b"..\\outside\\k9mstr"], [b"Sub\\F.DAT"], [b"Sub"]))
