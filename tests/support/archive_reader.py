#!/usr/bin/env python3
"""An independent reader of maintenance archives, for the tests of the
archive's writer and readers: it lists the header and the items of an
archive and unpacks their payloads, written from the file layout alone
(zlib and struct; openssl for protected payloads).

    archive_reader.py ARCHIVE [--password PW] [--unpack ITEM_PATH OUT]

Without --unpack it prints one JSON object: "magic", "protected", "header"
(the header container's texts by identifier) and "items", the item tree,
each item with its "descriptor", "offset", "length" and, for the kinds
whose data is an item region, its "items". With --unpack it writes the
unpacked payload of the item at ITEM_PATH (indexes joined by "/", such as
"0/1") to OUT, decrypting it first under PW when the archive is protected.

Exit status 0 on success, 1 when the archive does not read (the reason on
standard error)."""

import json
import struct
import subprocess
import sys
import tempfile
import zlib

MAGICS = {0x19500601: "backup", 0x19790620: "backup", 0x19600506: "backup",
          0x19510605: "sync1", 0x19470101: "sync2"}
PROTECTED = 0xFF00FF00
# Top-level kinds whose data is an item region, and those whose items are
# folder items (each holding a region of file items in turn).
REGION_KINDS = {"ACCOUNT", "FOLDERS", "FOLDERSYNC", "FOLDERSYNC2", "ATTACHMENTS", "ADDRESS",
                "PREFERENCES", "COLOURS", "HOTKEYS", "EDITOR"}
FOLDER_KINDS = {"FOLDERS", "FOLDERSYNC", "FOLDERSYNC2"}


class Bad(Exception):
    pass


def read_container(data, pos, end):
    """A saved string container at pos: ({id: bytes}, position after it)."""
    if end - pos < 12:
        raise Bad("descriptor cut at %d" % pos)
    used, _allocated, _next = struct.unpack_from("<iii", data, pos)
    pos += 12
    if used < 0 or used > end - pos:
        raise Bad("descriptor of %d bytes at %d runs past its region" % (used, pos))
    texts, p, stop = {}, pos, pos + used
    while p < stop:
        ident, length = struct.unpack_from("<ii", data, p)
        if ident < 0 or length < 0 or length > stop - p - 8:
            raise Bad("damaged descriptor entry at %d" % p)
        texts[ident] = data[p + 8:p + 8 + length]
        p += 8 + length
    return texts, stop


def read_region(data, pos, end, level="top"):
    """The items of [pos, end); level "top", "folders" (folder items) or "files"."""
    items = []
    while pos < end:
        desc, pos = read_container(data, pos, end)
        if end - pos < 4:
            raise Bad("length cut at %d" % pos)
        (length,) = struct.unpack_from("<i", data, pos)
        pos += 4
        if length == -1:
            if end - pos < 8:
                raise Bad("long length cut at %d" % pos)
            (length,) = struct.unpack_from("<q", data, pos)
            pos += 8
        if length < 0 or length > end - pos:
            raise Bad("item at %d claims %d bytes, %d remain" % (pos, length, end - pos))
        item = {"descriptor": {str(k): v.decode("utf-8", "replace") for k, v in desc.items()},
                "offset": pos, "length": length}
        kind = desc.get(1, b"").decode("utf-8", "replace")
        if level == "top" and kind in REGION_KINDS:
            inner = "folders" if kind in FOLDER_KINDS else "files"
            item["items"] = read_region(data, pos, pos + length, inner)
        elif level == "folders" and length > 0:
            item["items"] = read_region(data, pos, pos + length, "files")
        items.append(item)
        pos += length
    return items


def unpack(packed):
    out, pos = bytearray(), 0
    while pos < len(packed):
        if len(packed) - pos < 12:
            raise Bad("block header cut")
        raw, size, check = struct.unpack_from("<III", packed, pos)
        pos += 12
        if raw == 0 and size == 0:
            return bytes(out)
        body = packed[pos:pos + (size or raw)]
        pos += size or raw
        block = zlib.decompress(body) if size else body
        if len(block) != raw or zlib.crc32(block) ^ 0xFFFFFFFF != check:
            raise Bad("block check failed")
        out += block
    return bytes(out)


def kdf(password, salt, ident, length):
    args = ["openssl", "kdf", "-keylen", str(length), "-kdfopt", "digest:SHA1", "-kdfopt",
            "hexsalt:" + salt.hex(), "-kdfopt", "iter:1000", "-kdfopt", "id:%d" % ident]
    pw = (password.encode("utf-16-be") + b"\0\0") if password else b""
    args += ["-kdfopt", ("hexpass:" + pw.hex()) if pw else "pass:", "PKCS12KDF"]
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip().replace(":", "")


def decrypt(payload, password):
    salt, body = payload[:8], payload[8:]
    with tempfile.NamedTemporaryFile() as f:
        f.write(body)
        f.flush()
        r = subprocess.run(["openssl", "enc", "-d", "-rc2-cbc", "-provider", "legacy", "-provider", "default",
                            "-K", kdf(password, salt, 1, 16), "-iv", kdf(password, salt, 2, 8), "-in", f.name],
                           capture_output=True)
    if r.returncode != 0:
        raise Bad("the payload does not decrypt")
    return r.stdout


def main():
    args = sys.argv[1:]
    password, target = "", None
    if "--password" in args:
        i = args.index("--password")
        password = args[i + 1]
        del args[i:i + 2]
    if "--unpack" in args:
        i = args.index("--unpack")
        target = (args[i + 1], args[i + 2])
        del args[i:i + 3]
    data = open(args[0], "rb").read()
    try:
        if len(data) < 12:
            raise Bad("shorter than the file header")
        magic, marker, hlen = struct.unpack_from("<III", data, 0)
        if magic not in MAGICS:
            raise Bad("magic %08x" % magic)
        if hlen > len(data) - 12:
            raise Bad("header length past the end")
        header = data[12:12 + hlen]
        if marker == PROTECTED:
            header = decrypt(header, password)
        texts, _ = read_container(unpack(header), 0, len(unpack(header)))
        items = read_region(data, 12 + hlen, len(data))
        if target:
            item = {"items": items}
            for index in target[0].split("/"):
                item = item["items"][int(index)]
            payload = data[item["offset"]:item["offset"] + item["length"]]
            if marker == PROTECTED and item["descriptor"].get("1") != "SYNCLIST":
                payload = decrypt(payload, password)
            open(target[1], "wb").write(unpack(payload))
            return 0
        json.dump({"magic": "%08x" % magic, "kind": MAGICS[magic], "protected": marker == PROTECTED,
                   "header": {str(k): v.decode("utf-8", "replace") for k, v in texts.items()},
                   "items": items}, sys.stdout, indent=1, sort_keys=True)
        print()
        return 0
    except (Bad, zlib.error, struct.error, subprocess.CalledProcessError) as e:
        print("archive_reader: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
