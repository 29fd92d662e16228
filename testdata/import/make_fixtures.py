#!/usr/bin/env python3
"""Writes the mailbox import fixtures of this folder with Python's mailbox
module: a profile folder with profiles.ini, "Local Folders" with summary
files and a ".sbd" sub-folder, and beside each mailbox a ".expected" file
that holds every message as Python's mbox reader gives it, each after a line
"=== <length>". Run it again only to change the fixtures."""

import email.message
import mailbox
import os
import shutil
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILE = os.path.join(HERE, "thunderbird")
LOCAL = os.path.join(PROFILE, "Profiles", "abc.default", "Mail", "Local Folders")


def message(n, status=None, body_from=False):
    m = email.message.Message()
    m["From"] = "sender%d@example.test" % n
    m["To"] = "reader@example.test"
    m["Subject"] = "Message %d" % n
    m["Date"] = "Thu, 01 Jan 2026 %02d:%02d:00 +0000" % (n // 60 % 24, n % 60)
    if status is not None:
        m["X-Mozilla-Status"] = status
    text = "Line one of %d.\n\nSecond paragraph.\n" % n
    if body_from:
        text += "From here on the body talks of From lines.\n>From an old quote.\n"
    m.set_payload(text)
    box = mailbox.mboxMessage(m)
    box.set_from("sender%d@example.test" % n, time.gmtime(1767225600 + n * 60))
    return box


def write_mbox(path, messages):
    if os.path.exists(path):
        os.remove(path)
    box = mailbox.mbox(path, create=True)
    for m in messages:
        box.add(m)
    box.flush()
    box.close()
    with open(path + ".msf", "wb") as f:
        f.write(b"// <!-- <mdb:mork:z v=\"1.4\"/> -->\n")
    box = mailbox.mbox(path, create=False)
    with open(path + ".expected", "wb") as out:
        for key in box.keys():
            data = box.get_bytes(key)
            out.write(b"=== %d\n" % len(data))
            out.write(data)
    box.close()


def main():
    shutil.rmtree(PROFILE, ignore_errors=True)
    os.makedirs(os.path.join(LOCAL, "Inbox.sbd"))
    os.makedirs(os.path.join(LOCAL, "Archive.sbd"))
    with open(os.path.join(PROFILE, "profiles.ini"), "w") as f:
        f.write("[General]\nStartWithLastProfile=1\n\n"
                "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\nDefault=1\n")
    statuses = ["0000", "0001", "0003", "0001", None]
    write_mbox(os.path.join(LOCAL, "Inbox"),
               [message(n, statuses[n % 5], body_from=(n % 7 == 0)) for n in range(300)])
    write_mbox(os.path.join(LOCAL, "Inbox.sbd", "Lists"), [message(1000 + n) for n in range(12)])
    # "Archive" is no mailbox (a short file that does not start a message),
    # while its sub-folder is one.
    with open(os.path.join(LOCAL, "Archive"), "wb") as f:
        f.write(b"not a mailbox\n")
    with open(os.path.join(LOCAL, "Archive.msf"), "wb") as f:
        f.write(b"// summary\n")
    write_mbox(os.path.join(LOCAL, "Archive.sbd", "2025"), [message(2000 + n, "0001") for n in range(3)])


if __name__ == "__main__":
    main()
