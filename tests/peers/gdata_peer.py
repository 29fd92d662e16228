#!/usr/bin/env python3
"""The contacts service's older GData interface for the tests on 127.0.0.1,
over TLS with the "localhost" certificate of tls_certs.sh: ClientLogin (any
account @example.test with the one password), the group and contact feeds (read from FEEDS/groups.xml and FEEDS/contacts.xml,
where {SELF} becomes this service's https://localhost:PORT and {OTHER} the
second listener's), batch posts answered with a status entry per entry, and
photo GET and PUT. A second listener records every request that reaches it:
nothing with the service's token may.

  gdata_peer.py start DIR FEEDS   prints PORT=, OTHER= and CERT=<file>
  gdata_peer.py stop DIR

Every request goes to DIR/requests.log as one JSON line (method, path,
whether the GData version and the token came, for a batch the number of
entries, their titles or names and whether the body was well-formed XML);
the second listener writes DIR/other.log the same way with the
Authorization header."""

import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse
import xml.etree.ElementTree as ET

import tls_daemon

PASSWORD, TOKEN = "s3cret&more", "tok-ann-1"  # any account @example.test
ATOM = "{http://www.w3.org/2005/Atom}"
GD = "{http://schemas.google.com/g/2005}"
BATCH = "{http://schemas.google.com/gdata/batch}"
LOCK = threading.Lock()


def log(path, entry):
    with LOCK, open(path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def make_handler(folder, feeds, ports):
    def feed(name):
        with open(os.path.join(feeds, name)) as f:
            text = f.read()
        return text.replace("{SELF}", "https://localhost:%d" % ports["self"]).replace(
            "{OTHER}", "https://localhost:%d" % ports["other"])

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, body, ctype="application/atom+xml; charset=UTF-8"):
            if isinstance(body, str):
                body = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def body(self):
            return self.rfile.read(int(self.headers.get("Content-Length") or 0))

        def entry(self, **more):
            e = {"method": self.command, "path": urllib.parse.urlsplit(self.path).path,
                 "query": urllib.parse.urlsplit(self.path).query,
                 "gdata": self.headers.get("GData-Version") == "3.0",
                 "token": self.headers.get("Authorization") == "GoogleLogin auth=" + TOKEN}
            e.update(more)
            log(os.path.join(folder, "requests.log"), e)
            return e

        def authorised(self):
            return self.headers.get("Authorization") == "GoogleLogin auth=" + TOKEN

        def do_GET(self):
            e = self.entry()
            if not self.authorised():
                return self.reply(401, "Token invalid", "text/plain")
            if e["path"] == "/m8/feeds/groups/default/full":
                return self.reply(200, feed("groups.xml"))
            if e["path"] == "/m8/feeds/contacts/default/full":
                return self.reply(200, feed("contacts.xml"))
            if e["path"].startswith("/m8/feeds/photos/media/default/"):
                return self.reply(200, b"PHOTO:" + e["path"].rsplit("/", 1)[1].encode(), "image/jpeg")
            return self.reply(404, "", "text/plain")

        def do_PUT(self):
            data = self.body()
            e = self.entry(size=len(data))
            if not self.authorised() or not e["path"].startswith("/m8/feeds/photos/media/default/"):
                return self.reply(401, "", "text/plain")
            return self.reply(200, "<entry xmlns='http://www.w3.org/2005/Atom'/>")

        def do_POST(self):
            data = self.body()
            path = urllib.parse.urlsplit(self.path).path
            if path == "/accounts/ClientLogin":
                form = urllib.parse.parse_qs(data.decode(), keep_blank_values=True)
                email = (form.get("Email") or [""])[0]
                ok = email.endswith("@example.test") and form.get("Passwd") == [PASSWORD] and form.get("service") == ["cp"]
                self.entry(fields=sorted(form))
                if not ok:
                    return self.reply(403, "Error=BadAuthentication\n", "text/plain")
                return self.reply(200, "SID=x\nLSID=y\nAuth=%s\n" % TOKEN, "text/plain")
            if not path.endswith("/batch"):
                self.entry()
                return self.reply(404, "", "text/plain")
            try:
                root = ET.fromstring(data)
                entries = root.findall(ATOM + "entry")
                names = [(x.findtext(ATOM + "title") or x.findtext(GD + "name/" + GD + "fullName") or "")
                         for x in entries]
                self.entry(entries=len(entries), names=names, well_formed=True)
            except ET.ParseError:
                self.entry(well_formed=False)
                return self.reply(400, "Parse error", "text/plain")
            if not self.authorised():
                return self.reply(401, "Token invalid", "text/plain")
            out = ["<feed xmlns='http://www.w3.org/2005/Atom' xmlns:batch='http://schemas.google.com/gdata/batch'>"]
            for n, x in enumerate(entries):
                out.append("<entry><id>{SELF}/m8/feeds/x/%d</id><batch:id>%s</batch:id>"
                           "<link rel='http://schemas.google.com/contacts/2008/rel#photo' type='image/*'"
                           " href='{SELF}/m8/feeds/photos/media/default/x%d'/>"
                           "<batch:status code='201' reason='Created'/></entry>" % (n, x.findtext(BATCH + "id"), n))
            out.append("</feed>")
            return self.reply(200, "".join(out).replace("{SELF}", "https://localhost:%d" % ports["self"]))

    return Handler


def make_other(folder):
    class Other(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            log(os.path.join(folder, "other.log"),
                {"method": self.command, "path": self.path, "authorization": self.headers.get("Authorization", "")})
            self.send_response(200)
            self.send_header("Content-Length", "1")
            self.end_headers()
            self.wfile.write(b"x")

        do_PUT = do_GET

    return Other


def serve(folder, feeds):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "rsa.crt"), os.path.join(folder, "rsa.key"))
    ports = {}
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_other(folder))
    other.socket = context.wrap_socket(other.socket, server_side=True)
    ports["other"] = other.server_address[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(folder, feeds, ports))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    ports["self"] = server.server_address[1]
    threading.Thread(target=other.serve_forever, daemon=True).start()
    print("PORT=%d OTHER=%d" % (ports["self"], ports["other"]), flush=True)
    server.serve_forever()


def main():
    cmd, folder = sys.argv[1], sys.argv[2]
    if cmd == "serve":
        return serve(folder, sys.argv[3])
    feeds = [os.path.abspath(sys.argv[3])] if cmd == "start" else []
    return tls_daemon.start_or_stop(__file__, cmd, folder, feeds)


if __name__ == "__main__":
    sys.exit(main() or 0)
