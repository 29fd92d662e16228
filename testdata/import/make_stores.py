#!/usr/bin/env python3
"""Writes the foreign store fixtures of this folder from the stores' record
layouts: "msim/" holds ".MBX" files (a 84-byte header beginning "JMF6",
then records of marker 0x7F007F00, a word, the record length with its
16-byte header, the message length, the message and padding to a multiple
of 16); "eudora/" an Eudora folder: "descmap.pce" lines "name,file,type,"
with type "F" for a sub-folder, and mbox files separated by "From ???@???"
lines; "pegasus/" a Pegasus Mail directory: "PMAIL.usr" with a line per
user, each user's "PMAIL.INI", "HIERARCH.PM" lines of two numbers, the
folder's identifier, its parent's and its name, or tray files, and ".PMM"
folders (a 128-byte header holding the name, messages ended by Ctrl-Z);
"oe5/" an Outlook Express store: "folders.dbx" and a ".dbx" file per
folder, each an index tree of nodes (own offset, two child offsets, the
entry count shifted left by 8, entries of object and child offsets) over
information objects (own offset, body length, attribute count at byte 10,
attribute entries of number and value or data offset, data area), message
texts in chains of 528-byte blocks (own offset, used length, next offset).
Beside a mailbox, a ".expected" file holds every message that must
be stored, each after a line "=== <length>". Run it again only to change
the fixtures."""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MSIM = os.path.join(HERE, "msim")
EUDORA = os.path.join(HERE, "eudora")
OE5 = os.path.join(HERE, "oe5")
PEGASUS = os.path.join(HERE, "pegasus")
MARKER = 0x7F007F00


def message(n):
    return (b"From: sender%d@example.test\r\n"
            b"To: reader@example.test\r\n"
            b"Subject: Stored message %d\r\n"
            b"Date: Thu, 01 Jan 2026 10:%02d:00 +0000\r\n"
            b"\r\n"
            b"Body of message %d.\r\n" % (n, n, n % 60, n)) + b"x" * (n * 7 % 50) + b"\r\n"


def record(data, marker=MARKER, record_len=None, message_len=None):
    padded = 16 + len(data)
    padded += -padded % 16
    return struct.pack("<IIii", marker, 0, padded if record_len is None else record_len,
                       len(data) if message_len is None else message_len) + data + b"\0" * (padded - 16 - len(data))


def header():
    return b"JMF6" + b"\0" * 80


def write(name, body, expected=None):
    with open(os.path.join(MSIM, name), "wb") as f:
        f.write(header() + body)
    if expected is not None:
        write_expected(os.path.join(MSIM, os.path.splitext(name)[0] + ".expected"), expected)


def write_expected(path, messages):
    with open(path, "wb") as f:
        for m in messages:
            f.write(b"=== %d\n" % len(m) + m)


def eudora():
    shutil.rmtree(EUDORA, ignore_errors=True)
    os.makedirs(os.path.join(EUDORA, "Work.fol"))
    os.makedirs(os.path.join(EUDORA, "Empty.fol"))
    # A mailbox with an empty type field, sub-folders, a mailbox that is
    # gone, a file field that leaves the folder and a line of one comma.
    with open(os.path.join(EUDORA, "descmap.pce"), "wb") as f:
        f.write(b"In,In.mbx,S,N\r\nOut,Out.mbx,\r\nWork,Work.fol,F,N\r\nEmpty,Empty.fol,f,N\r\n"
                b"Gone,Gone.mbx,S,N\r\nOutside,../In.mbx,S,N\r\nBroken,In.mbx\r\n")
    with open(os.path.join(EUDORA, "Work.fol", "descmap.pce"), "wb") as f:
        f.write(b"Proj\xe9cts,Projects.mbx,S,N\r\n")
    with open(os.path.join(EUDORA, "Empty.fol", "descmap.pce"), "wb") as f:
        f.write(b"Nothing,Nothing.mbx,S,N\r\n")
    one = b"From: one@example.test\r\nSubject: One\r\n\r\nFirst body.\r\n"
    two = b"From: two@example.test\r\nSubject: Two\r\n\r\nSecond body ends without a line break."
    three = b"From: three@example.test\r\nSubject: Three\r\n\r\nFrom the third body.\r\n"
    with open(os.path.join(EUDORA, "In.mbx"), "wb") as f:
        f.write(b"From ???@??? Thu Jan 01 10:00:00 2026\r\n" + one + b"\r\n"
                b"From ???@??? Thu Jan 01 10:01:00 2026\r\n" + two +
                b"From ???@??? Thu Jan 01 10:02:00 2026\r\n" + three)
    write_expected(os.path.join(EUDORA, "In.expected"), [one, two + b"\r\n", three])
    for name in ("Out.mbx", os.path.join("Work.fol", "Projects.mbx")):
        with open(os.path.join(EUDORA, name), "wb") as f:
            f.write(b"From ???@??? Thu Jan 01 11:00:00 2026\r\n" + one)


class Dbx:
    """A ".dbx" file being written: a 512-byte header, then what is added."""

    def __init__(self):
        self.data = bytearray(512)

    def alloc(self, size):
        at = len(self.data)
        self.data += b"\0" * size
        return at

    def put(self, at, fmt, *values):
        struct.pack_into(fmt, self.data, at, *values)

    def obj(self, attrs):
        """attrs: (number, value) with value an int (direct when number >= 0x80)
        or bytes kept in the data area."""
        area, entries = b"", []
        for num, val in attrs:
            if num >= 0x80:
                entries.append(num | val << 8)
            else:
                entries.append(num | len(area) << 8)
                area += val
        body = struct.pack("<%dI" % len(entries), *entries) + area
        at = self.alloc(12 + len(body))
        self.put(at, "<IIHBB", at, len(body), 0, len(entries), 0)
        self.data[at + 12:at + 12 + len(body)] = body
        return at

    def node(self, count):
        at = self.alloc(24 + 12 * count)
        self.put(at, "<IIIIII", at, 0, 0, 0, count << 8, 0)
        return at

    def entry(self, node, i, obj, child=0):
        self.put(node + 24 + 12 * i, "<III", obj, child, 0)

    def text(self, data, used=None):
        """The message text in a chain of blocks; answers the first block."""
        pieces = [data[i:i + 512] for i in range(0, len(data), 512)] or [b""]
        blocks = [self.alloc(528) for _ in pieces]
        for k, (at, piece) in enumerate(zip(blocks, pieces)):
            nxt = blocks[k + 1] if k + 1 < len(blocks) else 0
            self.put(at, "<IIII", at, 0, len(piece) if used is None else used, nxt)
            self.data[at + 16:at + 16 + len(piece)] = piece
        return blocks[0]

    def write(self, path, root, count):
        self.put(48, "<I", root)
        self.put(196, "<I", count)
        with open(path, "wb") as f:
            f.write(bytes(self.data))


def oe_message(d, text, read, n):
    received = 134100000000000000 + n * 600000000
    return d.obj([(0x81, 0x80 if read else 0), (0x84, d.text(text)), (0x91, len(text)),
                  (0x12, struct.pack("<Q", received))])


def oe5():
    shutil.rmtree(OE5, ignore_errors=True)
    os.makedirs(OE5)
    # The folders: Inbox at the top, "Lists" under it, "Orphan" whose parent
    # is no folder, and a description without a file or name entry.
    d = Dbx()
    folders = [(b"Inbox\0", b"Inbox.dbx\0", 1, 0), (b"Lists\0", b"Lists.dbx\0", 2, 1),
               (b"Orphan\0", b"Orphan.dbx\0", 3, 77)]
    objs = [d.obj([(0x02, name), (0x03, file), (0x80, fid), (0x81, parent)]) for name, file, fid, parent in folders]
    objs.append(d.obj([(0x80, 9), (0x81, 0)]))
    root = d.node(len(objs))
    for i, o in enumerate(objs):
        d.entry(root, i, o)
    d.write(os.path.join(OE5, "folders.dbx"), root, len(objs))

    # Inbox: 100 messages, every other one read, some longer than a block,
    # in two index nodes that point at each other.
    d, kept = Dbx(), []
    first, second = d.node(50), d.node(50)
    d.put(second + 12, "<I", first)
    for n in range(100):
        text = message(n) + b"More text.\r\n" * (n % 4 * 30)
        kept.append(text)
        o = oe_message(d, text, n % 2 == 0, n)
        if n < 50:
            d.entry(first, n, o, second if n == 49 else 0)
        else:
            d.entry(second, n - 50, o)
    d.write(os.path.join(OE5, "Inbox.dbx"), first, 100)
    write_expected(os.path.join(OE5, "Inbox.expected"), kept)

    # Lists: a message at position 0, one ending CR LF "." CR LF CR LF without
    # a header part, the same with one, a block that claims 4000 used bytes,
    # a chain that returns to its first block, and one good message.
    d = Dbx()
    good = message(200)
    dotted = b"Subject: dotted\r\n\r\nBody\r\n.\r\n\r\n"
    looped_text = b"Subject: looped\r\n\r\n" + b"L" * 600 + b"\r\n"
    objs = [d.obj([(0x84, 0), (0x91, 10)]),
            oe_message(d, b"No header part\r\n.\r\n\r\n", False, 1),
            oe_message(d, dotted, True, 2)]
    big = d.text(good, used=4000)
    objs.append(d.obj([(0x84, big), (0x91, 4000)]))
    looped = d.text(looped_text)
    d.put(looped + 528 + 12, "<I", looped)  # the second block leads back to the first
    objs.append(d.obj([(0x84, looped)]))
    objs.append(oe_message(d, good, False, 3))
    root = d.node(len(objs))
    for i, o in enumerate(objs):
        d.entry(root, i, o)
    d.write(os.path.join(OE5, "Lists.dbx"), root, len(objs))
    write_expected(os.path.join(OE5, "Lists.expected"), [dotted, looped_text, good])

    # Orphan: nodes and a message, but an item count of 0.
    d = Dbx()
    root = d.node(1)
    d.entry(root, 0, oe_message(d, good, False, 4))
    d.write(os.path.join(OE5, "Orphan.dbx"), root, 0)


def pmm(path, name, body):
    header = name + b"\0" * (128 - len(name))
    with open(path, "wb") as f:
        f.write(header + body)
    return header


def pegasus():
    shutil.rmtree(PEGASUS, ignore_errors=True)
    admin, joe = os.path.join(PEGASUS, "ADMIN"), os.path.join(PEGASUS, "JOE")
    os.makedirs(admin)
    os.makedirs(joe)
    # ADMIN has a personal name; JOE has none.
    with open(os.path.join(PEGASUS, "PMAIL.usr"), "wb") as f:
        f.write(b"Y;ADMIN;Admin Person\r\nN;JOE\r\nnot a user line\r\n")
    # No program version: the hierarchy file. Its home folder is of another
    # system, so the user's own directory stands for it.
    with open(os.path.join(admin, "PMAIL.INI"), "wb") as f:
        f.write(b"[Pegasus Mail for Windows - Run Info]\r\nWorking home mailbox location=C:\\PMAIL\\MAIL\\ADMIN\\\r\n")
    # The first entry's parent comes later; a backslash keeps a comma.
    with open(os.path.join(admin, "HIERARCH.PM"), "wb") as f:
        f.write(b'0,1,"My mailbox:FOL1","My mailbox:SUB","Child of later parent"\r\n'
                b'0,1,"My mailbox:SUB","My mailbox","Sub folder"\r\n'
                b'0,1,"My mailbox:FOL2","My mailbox","Main \\"quoted\\"\\, folder"\r\n'
                b'0,0,"My mailbox","","My mailbox"\r\n')
    one = b"From: p1@example.test\r\nSubject: P1\r\n\r\nBody one.\r\n"
    two = b"From: p2@example.test\r\nSubject: P2\r\n\r\nBody two ends."
    three = b"From: p3@example.test\x1a kept\r\nSubject: P3\r\n\r\nBody three.\r\n"
    header = pmm(os.path.join(admin, "FOL1.PMM"), b"Child of later parent", one + b"\x1a" + two + b"\x1a" + three + b"\x1a")
    write_expected(os.path.join(admin, "FOL1.expected"), [header + one, two + b"\r\n", three])
    with open(os.path.join(admin, "FOL2.MBX"), "wb") as f:
        f.write(b"From ???@??? Thu Jan 01 10:00:00 2026\r\n" + one)
    # Version 2: the tray files, one leading into another and back.
    with open(os.path.join(joe, "PMAIL.INI"), "wb") as f:
        f.write(b"[Pegasus Mail for Windows - Run Info]\r\nProgram version=v2.54\r\n")
    with open(os.path.join(joe, "Main.pmt"), "wb") as f:
        f.write(b"Joe's tray\r\nskipped\r\nfol3.pmm\r\nC:\\PMAIL\\MAIL\\JOE\\SUB.PMT\r\nmissing.pmm\r\nshort.pmm\r\n")
    with open(os.path.join(joe, "SUB.PMT"), "wb") as f:
        f.write(b"Inner tray\r\nskipped\r\nFOL4.PMM\r\nMain.pmt\r\n")
    pmm(os.path.join(joe, "FOL3.PMM"), b"Third", one + b"\x1a")
    pmm(os.path.join(joe, "FOL4.PMM"), b"Fourth", one + b"\x1a")
    with open(os.path.join(joe, "SHORT.PMM"), "wb") as f:
        f.write(b"Short" + b"\0" * 123)


def main():
    eudora()
    pegasus()
    oe5()
    shutil.rmtree(MSIM, ignore_errors=True)
    os.makedirs(MSIM)
    # 50 records; the 11th has a wrong marker and the 31st a message as long
    # as its record: both are passed over, the other 48 are stored.
    body, kept = b"", []
    for n in range(50):
        m = message(n)
        if n == 10:
            body += record(m, marker=0x12345678)
        elif n == 30:
            body += record(m, record_len=len(m), message_len=len(m))
        else:
            body += record(m)
            kept.append(m)
    write("Inbox.mbx", body, kept)
    # Hostile records before one good one: a message length of 0, a negative
    # record length, a message running past the end of the record's file.
    good = message(99)
    write("Damaged.MBX", record(b"", message_len=0) + record(message(1), record_len=-16) +
          record(good) + record(message(2), message_len=100000), [good])
    # "JMF6" with a wrong first record marker is no mailbox; so is a file
    # without the signature or one too short for a record.
    write("WrongMarker.mbx", record(message(3), marker=0x7F007F01))
    with open(os.path.join(MSIM, "NoSignature.mbx"), "wb") as f:
        f.write(b"JMF5" + b"\0" * 80 + record(message(4)))
    with open(os.path.join(MSIM, "Short.mbx"), "wb") as f:
        f.write(header() + struct.pack("<I", MARKER))


if __name__ == "__main__":
    main()
