#!/usr/bin/env python3
"""Writes the TNEF fixtures of the attachment reader tests into this folder.

Each fixture is built attribute by attribute from the stream layout: a
signature and key, then attributes (level, tag, length, data, checksum), with
MAPI property lists inside the attachment attributes. The good fixtures are
also read by the tnef tool in the tests; the bad ones each break one rule.
Run it again after changing it and commit the files it writes.
"""

import os
import struct
import sys

SIGNATURE = 0x223E9F78
LVL_MESSAGE, LVL_ATTACHMENT = 1, 2

ATT_TNEF_VERSION = 0x00089006
ATT_OEM_CODEPAGE = 0x00069007
ATT_MESSAGE_CLASS = 0x00078008
ATT_SUBJECT = 0x00018004
ATT_RENDDATA = 0x00069002
ATT_TITLE = 0x00018010
ATT_TRANSPORT_FILENAME = 0x00069001
ATT_CREATE_DATE = 0x00038012
ATT_MODIFY_DATE = 0x00038013
ATT_DATA = 0x0006800F
ATT_ATTACHMENT = 0x00069005

PT_LONG, PT_BOOLEAN, PT_OBJECT, PT_STRING8, PT_UNICODE, PT_SYSTIME, PT_BINARY = 3, 11, 13, 30, 31, 64, 258
MV_FLAG = 0x1000

PR_DISPLAY_NAME = 0x3001
PR_CREATION_TIME = 0x3007
PR_LAST_MODIFICATION_TIME = 0x3008
PR_ATTACH_DATA_OBJ = 0x3701
PR_ATTACH_EXTENSION = 0x3703
PR_ATTACH_FILENAME = 0x3704
PR_ATTACH_LONG_FILENAME = 0x3707
PR_ATTACH_MIME_TAG = 0x370E
PR_ATTACH_METHOD = 0x3705


def attribute(level, tag, data, checksum=None, length=None):
    if checksum is None:
        checksum = sum(data) & 0xFFFF
    if length is None:
        length = len(data)
    return struct.pack("<BII", level, tag, length) + data + struct.pack("<H", checksum)


def stream(*attributes, signature=SIGNATURE):
    return struct.pack("<IH", signature, 0x0001) + b"".join(attributes)


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def counted(values):
    out = struct.pack("<I", len(values))
    for v in values:
        out += struct.pack("<I", len(v)) + pad4(v)
    return out


def prop(ptype, pid, value):
    tag = struct.pack("<I", (pid << 16) | ptype)
    base = ptype & ~MV_FLAG
    if base in (PT_STRING8, PT_UNICODE, PT_BINARY, PT_OBJECT):
        return tag + counted(value if isinstance(value, list) else [value])
    if ptype & MV_FLAG:
        # Several fixed-size values: a count, then the values.
        return tag + struct.pack("<I", len(value)) + b"".join(value)
    if base in (PT_LONG, PT_BOOLEAN):
        return tag + struct.pack("<I", value)
    if base == PT_SYSTIME:
        return tag + struct.pack("<Q", value)
    raise ValueError(ptype)


def named_prop(ptype, guid, names, value):
    """A named property with string names (kind = number of names)."""
    tag = struct.pack("<I", 0x80000000 | ptype)
    body = guid + struct.pack("<I", len(names))
    for n in names:
        body += struct.pack("<I", len(n)) + pad4(n)
    return tag + body + counted([value])


def props(*items, count=None):
    return struct.pack("<I", len(items) if count is None else count) + b"".join(items)


def utf16(s):
    return s.encode("utf-16-le") + b"\0\0"


def a8(s):
    return s.encode("latin-1") + b"\0"


def dtr(y, mo, d, h, mi, s, dow=0):
    return struct.pack("<7H", y, mo, d, h, mi, s, dow)


def filetime(y, mo, d, h, mi, s):
    import calendar
    secs = calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))
    return (secs + 11644473600) * 10000000


RENDDATA = struct.pack("<HIHHI", 1, 0xFFFFFFFF, 0, 0, 0)  # a file, 14 bytes

MESSAGE_HEAD = [
    attribute(LVL_MESSAGE, ATT_TNEF_VERSION, struct.pack("<I", 0x00010000)),
    attribute(LVL_MESSAGE, ATT_OEM_CODEPAGE, struct.pack("<II", 1252, 0)),
    attribute(LVL_MESSAGE, ATT_MESSAGE_CLASS, a8("IPM.Microsoft Mail.Note")),
    attribute(LVL_MESSAGE, ATT_SUBJECT, a8("Fixture")),
]

PDF_DATA = b"%PDF-1.4\n% fixture\n%%EOF\n"

# The text that stands in the attachment data attribute of an embedded message.
PLACEHOLDER = (b"This attachment is a MAPI 1.0 embedded message and is not supported by this mail system.\0")
IID_IMESSAGE = bytes([0x07, 0x03, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46])


def fixtures():
    f = {}
    # Two attachments: one named by its title only, one by its long file name
    # with a MIME tag and a creation time among its properties.
    f["two_attachments.tnef"] = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("notes.txt")),
        attribute(LVL_ATTACHMENT, ATT_CREATE_DATE, dtr(2021, 3, 14, 15, 9, 26, 0)),
        attribute(LVL_ATTACHMENT, ATT_MODIFY_DATE, dtr(2022, 12, 31, 23, 59, 58, 6)),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"Hello from TNEF\r\n"),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(prop(PT_LONG, PR_ATTACH_METHOD, 1))),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("QUARTE~1.PDF")),
        attribute(LVL_ATTACHMENT, ATT_DATA, PDF_DATA),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_UNICODE, PR_ATTACH_LONG_FILENAME, utf16("Quarterly report.pdf")),
            prop(PT_STRING8, PR_ATTACH_FILENAME, a8("QUARTE~1.PDF")),
            prop(PT_STRING8, PR_ATTACH_MIME_TAG, a8("application/pdf")),
            prop(PT_SYSTIME, PR_CREATION_TIME, filetime(2020, 1, 2, 3, 4, 5)),
            prop(PT_LONG | MV_FLAG, 0x7FFF, [struct.pack("<I", 7), struct.pack("<I", 8)]),
            named_prop(PT_STRING8, b"\x01" * 16, [utf16("x-name")], a8("named")),
        )),
    )
    # Names: a short title, a longer long name, a later (longer) title that
    # does not replace it and a later, longer long name that does.
    f["long_names.tnef"] = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("A.TXT")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"first data"),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_UNICODE, PR_ATTACH_LONG_FILENAME, utf16("long name.txt")))),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("a much longer title name.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"second data is ignored"),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_UNICODE, PR_ATTACH_LONG_FILENAME, utf16("an even longer long name.txt")))),
    )
    # An embedded message (attached data object) between two files; the last
    # file has no MIME tag and a path in its name.
    f["embedded.tnef"] = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("picture.png")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"\x89PNG\r\n\x1a\n"),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("Forwarded message")),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_LONG, PR_ATTACH_METHOD, 5),
            prop(PT_OBJECT, PR_ATTACH_DATA_OBJ, b"\0" * 16 + b"embedded"))),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("..\\..\\evil.zzq")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"data"),
    )
    # Data only in the attached-data property as binary, as many writers
    # send it; a display name longer than the long file name, which wins.
    f["data_property.tnef"] = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("AUTHORS")),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_LONG, PR_ATTACH_METHOD, 1),
            prop(PT_UNICODE, PR_ATTACH_LONG_FILENAME, utf16("AUTHORS")),
            prop(PT_BINARY, PR_ATTACH_DATA_OBJ, b"Written by many hands.\n"),
            prop(PT_UNICODE, PR_DISPLAY_NAME, utf16("AUTHORS file for tnef")))),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("SECOND.TXT")),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_UNICODE, PR_DISPLAY_NAME, utf16("The second file of the message")),
            prop(PT_BINARY, PR_ATTACH_DATA_OBJ, b"second"))),
    )
    # An OLE object (method 6) between two files.
    f["ole_object.tnef"] = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("a.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"a"),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("Picture (Device Independent Bitmap)")),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_LONG, PR_ATTACH_METHOD, 6),
            prop(PT_OBJECT, PR_ATTACH_DATA_OBJ, b"\x0b\x03\0\0" + b"\0" * 12 + b"OLE storage"))),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("b.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"b"),
    )
    # An embedded message as writers send it: the attachment data attribute
    # holds a placeholder text, the attached data object (interface
    # identifier IID_IMessage) the message as a TNEF stream of its own.
    inner = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("inner.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"inside the embedded message"),
    )
    f["embedded_message.tnef"] = stream(
        *MESSAGE_HEAD,
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("Meeting notes")),
        attribute(LVL_ATTACHMENT, ATT_DATA, PLACEHOLDER),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_OBJECT, PR_ATTACH_DATA_OBJ, IID_IMESSAGE + inner),
            prop(PT_LONG, PR_ATTACH_METHOD, 5))),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("after.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"after"),
    )
    good = f["two_attachments.tnef"]
    # Bytes after the last complete attachment that are no attribute.
    f["trailing_garbage.tnef"] = good + b"\x02\x0f\x80\x06\x00garbage"
    f["trailing_zeros.tnef"] = good + b"\0" * 3
    f["bad_signature.tnef"] = b"\x79\x9f\x3e\x22" + good[4:]
    f["bad_checksum.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"abc", checksum=1))
    f["length_beyond.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"abc", length=0x7FFFFFF0))
    f["count_beyond.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            prop(PT_UNICODE, PR_ATTACH_LONG_FILENAME, utf16("x")), count=0x40000000)))
    f["value_count_beyond.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            struct.pack("<II", (PR_ATTACH_LONG_FILENAME << 16) | PT_BINARY, 0xFFFFFFFF))))
    f["value_length_beyond.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            struct.pack("<III", (PR_ATTACH_LONG_FILENAME << 16) | PT_BINARY, 1, 0xFFFFFFF0) + b"abcd")))
    f["odd_utf16.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(
            struct.pack("<II", (PR_ATTACH_LONG_FILENAME << 16) | PT_UNICODE, 1)
            + struct.pack("<I", 5) + pad4(b"a\0b\0c"))))
    f["bad_renddata.tnef"] = stream(attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA[:13]))
    f["bad_date.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_CREATE_DATE, dtr(2021, 13, 40, 25, 0, 0)))
    f["bad_type.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_ATTACHMENT, props(struct.pack("<II", (0x3001 << 16) | 0x99, 0))))
    # The first attachment is complete before the broken second one.
    f["good_then_bad.tnef"] = stream(
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("kept.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"kept"),
        attribute(LVL_ATTACHMENT, ATT_RENDDATA, RENDDATA),
        attribute(LVL_ATTACHMENT, ATT_TITLE, a8("lost.txt")),
        attribute(LVL_ATTACHMENT, ATT_DATA, b"lost", checksum=0))
    f["truncated.tnef"] = good[:len(good) - 7]
    return f


def main():
    out = os.path.dirname(os.path.abspath(__file__)) if len(sys.argv) < 2 else sys.argv[1]
    for name, data in sorted(fixtures().items()):
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()
