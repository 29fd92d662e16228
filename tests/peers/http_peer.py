#!/usr/bin/env python3
"""A scripted HTTP/1.1 peer for the HTTP client's tests, on 127.0.0.1 only.

As an origin server it answers the paths below with exactly the framing the
cases need (lengths, chunks, cut connections, redirections, oversized
headers); as a proxy it asks for Basic, Digest or NTLM proxy
authentication, forwards absolute-form requests to the origin and opens
CONNECT tunnels. Every request it receives is appended to the log file as
one JSON line. It prints "PORT=n" when it listens and runs until killed.

Usage: http_peer.py --log FILE [--tls CERT KEY] [--proxy none|basic|digest|
       ntlm|negotiate-ntlm|negotiate] [--user U --password P]

Origin paths:
  /len/N        N bytes with Content-Length
  /close/N      N bytes, no length and no chunks, then the connection closes
                (over TLS after close_notify)
  /cut/N        the same, but over TLS the connection closes without close_notify
  /hugechunk    a chunk that announces 0xFFFFFFFFFFFFFFF bytes, then 1000 of them
  /chunked/N    N bytes in chunks of at most 1000
  /chunkext     one chunk "1a;name" of 26 bytes
  /chunkcut     one chunk, then the connection closes without the last chunk
  /badchunk     a chunk size that is not hexadecimal
  /overlong/N   Content-Length N, but N + 100 bytes before the close
  /bighdr       a header beyond any sane size
  /redir/N      N more redirections (302), then 200 "arrived"
  /to?URL       302 to URL
  /303, /302    303 or 302 to /echo
  /slow         Content-Length 100000, 1000 bytes, then nothing for a minute
  /slowclose    1000 bytes without length or chunks, then nothing for a minute
  /endless      bytes without length or chunks until the client goes
  /status/N     status N
  /enc/NAME     a small RSS feed with the content encoding NAME: zlib and GZIP
                (deflate and gzip done right), rawdeflate (deflate without
                its zlib header), gzipcut (gzip cut short), br (not encoded),
                bomb (gzip of 30 MB of blanks)
  /echo         the request as JSON (method, target, headers, body length)
  /dav/S/...    a CardDAV server for scenario S (serve_dav): principal
                S/p/, home set S/home/, address books below it
"""

import base64
import hashlib
import json
import os
import re
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from peer_listen import announce, listen_local

MAX_HEAD = 65536


def body_bytes(n):
    pattern = b"0123456789abcdefghijklmnopqrstuvwxyz\n"
    return (pattern * (n // len(pattern) + 1))[:n]


class Peer:
    def __init__(self, args):
        self.log = args.get("log")
        self.proxy = args.get("proxy", "")
        self.user = args.get("user", "")
        self.password = args.get("password", "")
        self.tls = args.get("tls")
        self.lock = threading.Lock()

    def record(self, entry):
        if not self.log:
            return
        with self.lock, open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")


def read_head(conn, buf):
    """Reads up to the empty line; answers (head lines, rest of the buffer)."""
    while b"\r\n\r\n" not in buf:
        if len(buf) > MAX_HEAD:
            raise ValueError("head too large")
        data = conn.recv(65536)
        if not data:
            return None, buf
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n"), rest


def parse_headers(lines):
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name.strip(), value.strip()))
    return headers


def header(headers, name):
    for n, v in headers:
        if n.lower() == name.lower():
            return v
    return None


def read_body(conn, headers, rest):
    n = int(header(headers, "Content-Length") or 0)
    while len(rest) < n:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return rest[:n], rest[n:]


def answer(conn, status, headers=(), body=b"", close=True):
    text = "HTTP/1.1 %d X\r\n" % status
    for n, v in headers:
        text += "%s: %s\r\n" % (n, v)
    if close:
        text += "Connection: close\r\n"
    conn.sendall(text.encode("latin-1") + b"\r\n" + body)


FEED = (b'<?xml version="1.0" encoding="utf-8"?>\n<rss version="2.0"><channel><title>Encoded</title>'
        b'<item><guid>enc-1</guid><title>Packed</title></item></channel></rss>\n')


def encoded_feed(kind):
    import gzip
    import zlib
    if kind == "zlib":
        return "deflate", zlib.compress(FEED)
    if kind == "GZIP":
        return "GZIP", gzip.compress(FEED)
    if kind == "rawdeflate":
        c = zlib.compressobj(wbits=-15)
        return "deflate", c.compress(FEED) + c.flush()
    if kind == "gzipcut":
        data = gzip.compress(FEED * 20)
        return "gzip", data[:len(data) // 2]
    if kind == "br":
        return "br", FEED
    if kind == "bomb":
        c = zlib.compressobj(wbits=31)
        block = b" " * (1024 * 1024)
        return "gzip", b"".join(c.compress(block) for _ in range(30)) + c.flush()
    return None


# ---- a scripted CardDAV server: failing and hostile replies

def dav_response(href, props, status="HTTP/1.1 200 OK"):
    return ("<d:response><d:href>%s</d:href><d:propstat><d:prop>%s</d:prop><d:status>%s</d:status>"
            "</d:propstat></d:response>" % (href, props, status))


def dav_answer(conn, text, status=207):
    data = text.encode()
    answer(conn, status, [("Content-Type", "text/xml; charset=utf-8"), ("Content-Length", str(len(data)))], data)


def dav_multistatus(responses):
    return ('<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" '
            'xmlns:card="urn:ietf:params:xml:ns:carddav">' + "".join(responses) + "</d:multistatus>")


# The members of the address books of each scenario (href below the home set, tag; None: no getetag).
DAV_MEMBERS = {
    "fail2": {"a/": [("x.vcf", '"t1"')]},
    "xmlcut": {"a/": [("x.vcf", '"t1"')]},
    "noetag": {"a/": [("x.vcf", None), ("y.vcf", '"t2"')]},
    "onlyself": {"a/": []},
    "badreport": {"a/": [("z.vcf", '"t9"')]},
}


def serve_dav(conn, method, path, body):
    """Scenarios: fail2 (two books, the second answers 500), xmlcut (the
    listing breaks off inside its XML), noetag (a member without getetag,
    creates answered without ETag), onlyself (the listing names only the
    collection), badreport (the download's XML is broken), foreign-PORT (the
    principal is http://127.0.0.1:PORT/p/), doctype (the listing declares a
    document type)."""
    parts = path.strip("/").split("/")
    scen = parts[1] if len(parts) > 1 else ""
    base = "/dav/%s/" % scen
    rest = "/".join(parts[2:]) + ("/" if path.endswith("/") and len(parts) > 2 else "")
    text = body.decode("utf-8", "replace")
    if method == "OPTIONS":
        answer(conn, 200, [("DAV", "1, 3, addressbook"), ("Allow", "OPTIONS, PROPFIND, REPORT, PUT, DELETE"),
                           ("Content-Length", "0")])
    elif method == "PROPFIND" and "current-user-principal" in text:
        principal = base + "p/"
        if scen.startswith("foreign-"):
            principal = "http://127.0.0.1:%s/p/" % scen.split("-", 1)[1]
        dav_answer(conn, dav_multistatus([dav_response(
            path, "<d:current-user-principal><d:href>%s</d:href></d:current-user-principal>" % principal)]))
    elif method == "PROPFIND" and "addressbook-home-set" in text:
        dav_answer(conn, dav_multistatus([dav_response(
            path, "<card:addressbook-home-set><d:href>%shome/</d:href></card:addressbook-home-set>" % base)]))
    elif method == "PROPFIND" and "resourcetype" in text:
        books = ["a/", "b/"] if scen == "fail2" else ["a/"]
        resps = [dav_response(base + "home/", "<d:resourcetype><d:collection/></d:resourcetype>")]
        resps += [dav_response(base + "home/" + b, "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>")
                  for b in books]
        dav_answer(conn, dav_multistatus(resps))
    elif method == "PROPFIND" and "getetag" in text:
        book = rest[len("home/"):] if rest.startswith("home/") else ""
        if scen == "fail2" and book == "b/":
            answer(conn, 500, [("Content-Length", "0")])
            return
        resps = [dav_response(path, "<d:resourcetype><d:collection/></d:resourcetype>")]
        for name, tag in DAV_MEMBERS.get(scen, {}).get(book, []):
            prop = "<d:getetag>%s</d:getetag>" % tag if tag else "<d:getcontenttype>text/vcard</d:getcontenttype>"
            resps.append(dav_response(path + name, prop))
        out = dav_multistatus(resps)
        if scen == "xmlcut":
            out = out[:-len("</d:multistatus>")] + "<d:response><d:href>" + path + "y.vcf</d:hr"
        if scen == "doctype":
            out = out.replace("?>", "?><!DOCTYPE d:multistatus [<!ENTITY a 'aaaa'>]>", 1)
        dav_answer(conn, out)
    elif method == "REPORT":
        if scen == "badreport":
            dav_answer(conn, dav_multistatus([])[:-20] + "<<<")
            return
        resps = []
        for href in re.findall(r"<D:href>([^<]*)</D:href>", text):
            name = href.rsplit("/", 1)[-1]
            card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%s\r\nFN:Peer %s\r\nEND:VCARD\r\n" % (name, name)
            resps.append(dav_response(href, '<d:getetag>"r-%s"</d:getetag><card:address-data>%s</card:address-data>'
                                      % (name, card)))
        dav_answer(conn, dav_multistatus(resps))
    elif method == "PUT":
        headers = [("Content-Length", "0")]
        if scen != "noetag":
            headers.append(("ETag", '"new-1"'))
        answer(conn, 201, headers)
    elif method == "DELETE":
        answer(conn, 204, [("Content-Length", "0")])
    else:
        answer(conn, 405, [("Content-Length", "0")])


def serve_origin(peer, conn, method, target, headers, body):
    peer.record({"role": "origin", "method": method, "target": target, "headers": headers, "body": len(body)})
    path, _, query = target.partition("?")
    parts = path.strip("/").split("/")
    num = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    if parts[0] == "dav":
        serve_dav(conn, method, path, body)
    elif parts[0] == "len":
        answer(conn, 200, [("Content-Length", str(num))], body_bytes(num))
    elif parts[0] in ("close", "cut"):
        answer(conn, 200, [], body_bytes(num))
        if parts[0] == "close" and isinstance(conn, ssl.SSLSocket):
            try:
                conn.unwrap()
                # The client answered with its own close_notify.
                peer.record({"role": "origin", "close_notify": target})
            except (OSError, ssl.SSLError):
                pass
    elif parts[0] == "hugechunk":
        answer(conn, 200, [("Transfer-Encoding", "chunked")], b"fffffffffffffff\r\n" + body_bytes(1000))
    elif parts[0] == "chunked":
        data = body_bytes(num)
        out = b""
        for i in range(0, len(data), 1000):
            piece = data[i:i + 1000]
            out += b"%x\r\n" % len(piece) + piece + b"\r\n"
        answer(conn, 200, [("Transfer-Encoding", "chunked")], out + b"0\r\n\r\n")
    elif parts[0] == "chunkext":
        answer(conn, 200, [("Transfer-Encoding", "chunked")],
               b"1a;name\r\n" + b"abcdefghijklmnopqrstuvwxyz" + b"\r\n0\r\n\r\n")
    elif parts[0] == "chunkcut":
        answer(conn, 200, [("Transfer-Encoding", "chunked")], b"10\r\n" + body_bytes(16) + b"\r\n")
    elif parts[0] == "badchunk":
        answer(conn, 200, [("Transfer-Encoding", "chunked")], b"zz\r\nabc\r\n0\r\n\r\n")
    elif parts[0] == "overlong":
        answer(conn, 200, [("Content-Length", str(num))], body_bytes(num + 100))
    elif parts[0] == "bighdr":
        answer(conn, 200, [("X-Big", "b" * (MAX_HEAD * 2)), ("Content-Length", "0")])
    elif parts[0] == "redir":
        if num > 0:
            answer(conn, 302, [("Location", "/redir/%d" % (num - 1)), ("Content-Length", "0")])
        else:
            answer(conn, 200, [("Content-Length", "7")], b"arrived")
    elif parts[0] == "to":
        answer(conn, 302, [("Location", urllib.parse.unquote(query)), ("Content-Length", "0")])
    elif parts[0] in ("303", "302"):
        answer(conn, int(parts[0]), [("Location", "/echo"), ("Content-Length", "0")])
    elif parts[0] == "slow":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body_bytes(1000))
        time.sleep(60)
    elif parts[0] == "slowclose":
        conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + body_bytes(1000))
        time.sleep(60)
    elif parts[0] == "endless":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n")
        block = body_bytes(65536)
        try:
            while True:
                conn.sendall(block)
        except OSError:
            pass
    elif parts[0] == "status":
        answer(conn, num, [("Content-Length", "0")])
    elif parts[0] == "enc" and len(parts) > 1:
        encoded = encoded_feed(parts[1])
        if encoded is None:
            answer(conn, 404, [("Content-Length", "0")])
        else:
            name, data = encoded
            answer(conn, 200, [("Content-Type", "text/xml"), ("Content-Encoding", name),
                               ("Content-Length", str(len(data)))], data)
    else:
        data = json.dumps({"method": method, "target": target, "headers": headers, "body": len(body),
                           "md5": hashlib.md5(body).hexdigest()}).encode()
        answer(conn, 200, [("Content-Length", str(len(data)))], data)


# ---- proxy authentication

def ntlm_challenge():
    target = "DOM".encode("utf-16-le")
    info = struct.pack("<HH", 2, len(target)) + target + struct.pack("<HH", 0, 0)
    flags = 0x00000001 | 0x00000200 | 0x00010000 | 0x00800000 | 0x00080000 | 0x20000000 | 0x80000000
    head_len = 48
    msg = b"NTLMSSP\0" + struct.pack("<I", 2)
    msg += struct.pack("<HHI", len(target), len(target), head_len)
    msg += struct.pack("<I", flags)
    msg += b"\x01\x23\x45\x67\x89\xab\xcd\xef" + b"\0" * 8
    msg += struct.pack("<HHI", len(info), len(info), head_len + len(target))
    return msg + target + info


def ntlm_user(token):
    if token[:8] != b"NTLMSSP\0" or struct.unpack("<I", token[8:12])[0] != 3:
        return None
    length, _, offset = struct.unpack("<HHI", token[36:44])
    return token[offset:offset + length].decode("utf-16-le", "replace")


def digest_ok(peer, method, value):
    params = {}
    for item in value[len("Digest "):].split(", "):
        name, _, v = item.partition("=")
        params[name.strip()] = v.strip().strip('"')
    md5 = lambda s: hashlib.md5(s.encode()).hexdigest()
    ha1 = md5("%s:%s:%s" % (peer.user, "proxy", peer.password))
    ha2 = md5("%s:%s" % (method, params.get("uri", "")))
    qop = params.get("qop")
    if qop:
        expect = md5(":".join([ha1, params.get("nonce", ""), params.get("nc", ""), params.get("cnonce", ""), qop, ha2]))
    else:
        expect = md5("%s:%s:%s" % (ha1, params.get("nonce", ""), ha2))
    return params.get("username") == peer.user and params.get("response") == expect and \
        params.get("opaque") == "xyz" and params.get("nonce") == "n0nce"


def proxy_check(peer, conn, method, headers, state):
    """True when the request may pass; otherwise a 407 was sent."""
    auth = header(headers, "Proxy-Authorization") or ""
    keep = [("Proxy-Connection", "keep-alive"), ("Content-Length", "5")]
    mode = peer.proxy
    if mode == "basic":
        want = "Basic " + base64.b64encode(("%s:%s" % (peer.user, peer.password)).encode()).decode()
        if auth == want:
            return True
        answer(conn, 407, [("Proxy-Authenticate", 'Basic realm="proxy"')] + keep, b"denied", close=False)
        return False
    if mode == "digest":
        if auth.startswith("Digest ") and digest_ok(peer, method, auth):
            return True
        answer(conn, 407, [("Proxy-Authenticate", 'Digest realm="proxy", nonce="n0nce", qop="auth", opaque="xyz"')]
               + keep, b"denied", close=False)
        return False
    if mode in ("ntlm", "negotiate-ntlm", "negotiate"):
        offers = [("Proxy-Authenticate", "Negotiate")] if mode != "ntlm" else []
        if mode != "negotiate":
            offers.append(("Proxy-Authenticate", "NTLM"))
        if auth.startswith("NTLM ") and mode != "negotiate":
            token = base64.b64decode(auth[5:])
            kind = struct.unpack("<I", token[8:12])[0] if token[:8] == b"NTLMSSP\0" else 0
            if kind == 1:
                state["ntlm"] = 1
                answer(conn, 407, [("Proxy-Authenticate", "NTLM " + base64.b64encode(ntlm_challenge()).decode())]
                       + keep, b"denied", close=False)
                return False
            if kind == 3 and state.get("ntlm") == 1 and ntlm_user(token) == peer.user:
                return True
        answer(conn, 407, offers + keep, b"denied", close=False)
        return False
    return True


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (dst,):
            try:
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join()


def serve_proxy(peer, conn, method, target, headers, body, state):
    peer.record({"role": "proxy", "method": method, "target": target, "headers": headers, "body": len(body)})
    if not proxy_check(peer, conn, method, headers, state):
        return True
    if method == "CONNECT":
        host, _, port = target.rpartition(":")
        upstream = socket.create_connection((host, int(port)))
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        relay(conn, upstream)
        upstream.close()
        return False
    url = urllib.parse.urlsplit(target)
    upstream = socket.create_connection((url.hostname, url.port or 80))
    path = url.path + ("?" + url.query if url.query else "")
    text = "%s %s HTTP/1.1\r\n" % (method, path or "/")
    for n, v in headers:
        if not n.lower().startswith("proxy-") and n.lower() != "connection":
            text += "%s: %s\r\n" % (n, v)
    text += "Connection: close\r\n"
    if body:
        text += "Content-Length: %d\r\n" % len(body)
    upstream.sendall(text.encode("latin-1") + b"\r\n" + body)
    while True:
        data = upstream.recv(65536)
        if not data:
            break
        conn.sendall(data)
    upstream.close()
    return False


def handle(peer, conn):
    buf = b""
    state = {}
    try:
        while True:
            lines, buf = read_head(conn, buf)
            if not lines:
                return
            method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
            headers = parse_headers(lines)
            body, buf = read_body(conn, headers, buf)
            if peer.proxy:
                if serve_proxy(peer, conn, method, target, headers, body, state):
                    continue
            else:
                serve_origin(peer, conn, method, target, headers, body)
            return
    except (OSError, ValueError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    args, argv, i = {}, sys.argv[1:], 0
    while i < len(argv):
        a = argv[i]
        if a == "--tls":
            args["tls"] = (argv[i + 1], argv[i + 2])
            i += 3
            continue
        args[a[2:]] = argv[i + 1]
        i += 2
    peer = Peer(args)
    listener = listen_local(backlog=32, timeout=None)
    context = None
    if peer.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(peer.tls[0], peer.tls[1])
    announce(listener)
    while True:
        conn, _ = listener.accept()
        if context:
            try:
                conn.settimeout(10)
                conn = context.wrap_socket(conn, server_side=True)
                conn.settimeout(None)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=handle, args=(peer, conn), daemon=True).start()


if __name__ == "__main__":
    main()
