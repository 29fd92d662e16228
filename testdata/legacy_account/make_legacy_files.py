#!/usr/bin/env python3
"""Writes small account files in the older formats (values, folder list,
rules, quick templates) into the folder given as the first argument (default:
this folder). The layouts follow the record tables of the older formats; the
files are plain (not enciphered)."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


# ---- ACCOUNT.CFG: records of tag, length, data
def rec_int(tag, v):
    return i32(tag) + i32(4) + i32(v)


def rec_str(tag, b):
    return i32(tag) + i32(4 + len(b)) + i32(len(b)) + b


cfg = (rec_int(9, 50) + i32(200) + i32(12) + b'\xAA' * 12 + rec_str(1, b'J\xf6rg') +
       rec_int(13, 1110) + rec_str(79, b'INBOX') + i32(-1) + rec_int(6, 99))


# ---- the filer encoding
def fint(v):
    if -128 <= v <= 127:
        return b'\x02' + struct.pack('<b', v)
    if -32768 <= v <= 32767:
        return b'\x03' + struct.pack('<h', v)
    return b'\x04' + struct.pack('<i', v)


def fbool(v):
    return b'\x09' if v else b'\x08'


def fstr(b):
    return b'\x06' + bytes([len(b)]) + b if len(b) < 256 else b'\x0c' + i32(len(b)) + b


def fstr_utf8(s):
    b = s.encode('utf-8')
    return b'\x14' + i32(len(b)) + b


# ---- ACCOUNT.FLX: N folder records of (tag, length, raw block) fields, then Expanded
def field(tag, data):
    return fint(tag) + fint(len(data)) + data


def folder(name, extra=b'', subs=()):
    r = field(0, name) + extra
    if subs:
        r += field(24, i32(len(subs)))
        for s in subs:
            r += s
    return r + fint(-1)


flx_folders = [
    folder(b'Inbox', field(6, i32(500)) + field(8, b'\x01')),
    folder(b'SENT'),
    folder(b'Sent Mail', subs=[folder(b'2024'), folder(b'x', field(45, 'Jahr \u00e4'.encode('utf-8')))]),
    folder(b'Trash'),
]
flx = fint(len(flx_folders)) + b''.join(flx_folders) + fbool(True)


# ---- ACCOUNT.SRX: S rule sets, each n rules of (tag, length, data) fields ended by tag 0
def rule(name, source=b'', target=b''):
    r = fint(1) + fint(len(name)) + name
    if source:
        r += fint(2) + fint(len(source)) + source
    if target:
        r += fint(18) + fint(len(target)) + target
    r += fint(4) + fint(1) + b'\x01'
    r += fint(30001) + fint(0)  # an empty alternative condition
    r += fint(3) + fint(9) + b'a\r\nb\r\nc\r\n'
    return r + fint(0)


srx_sets = [[rule(b'Spam', b'Inbox', b'Trash'), rule(b'spam'), rule(b'Spam #1')], [], [rule(b'Read')],
            [rule(b'Dup'), rule(b'dup')], [],
            [rule(b'Sixth set')]]
srx = fint(len(srx_sets)) + b''.join(fint(len(s)) + b''.join(s) for s in srx_sets)


# ---- ACCOUNT.QTN: signature, n templates
def template(handle, name, text, flags, keys=()):
    r = fstr(handle) + fstr(name) + fstr(text) + fbool(False) + fint(flags)
    if flags != -1:
        r += b''.join(fint(k) for k in keys) + fint(-1)
    return r


sig = b'Pellam User Quick Template file\r\n\x1a'
templates = [template(b' hi ', b'Hello', b'Hello %To', 2, (65, 66, 67, 68)),
             template(b'HI', b'Again', b'dup', -1),
             template('gr\u00fc\u00df'.encode('utf-8'), b'Utf8', 'Gr\u00fc\u00dfe'.encode('utf-8'), 2 | (1 << 15))]
qtn = fstr(sig) + fint(len(templates)) + b''.join(templates)
qtn_other = fstr(b'Another program Quick Template file\r\n\x1a') + fint(len(templates)) + b''.join(templates)

files = {'ACCOUNT.CFG': cfg, 'ACCOUNT.FLX': flx, 'ACCOUNT.SRX': srx, 'ACCOUNT.QTN': qtn,
         'ACCOUNT-other-signature.QTN': qtn_other}
for name, data in files.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
