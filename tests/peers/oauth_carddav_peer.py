#!/usr/bin/env python3
"""A contacts service for the tests on 127.0.0.1, over TLS with the
"localhost" certificate of tls_certs.sh: an OAuth 2.0 authorisation server
(authorisation code with PKCE S256, refresh tokens turned over on every
refresh, a token check that takes the token in a form body only) and a
CardDAV collection behind bearer tokens whose entity tags are time stamps and
which creates cards by POST, answering with their Location.

  oauth_carddav_peer.py start DIR [--client-id ID]   prints PORT=<port> and CERT=<file>
  oauth_carddav_peer.py stop DIR

Every request goes to DIR/requests.log as one JSON line (method, path, the
names of its form fields, its Authorization scheme and whether a PKCE
verifier matched). POST /control (a form) steers it: expire=1 forgets every
access token, fail_refresh=1 refuses refreshes, big_reply=N pads the next
token reply to N bytes, clock=SECONDS sets the time of new and changed cards (Unix time), fail_listing=1 fails the listing of the collection, card=NAME with vcard=TEXT and stamp=SECONDS (Unix
time) puts a card, drop=NAME deletes one; GET /control/cards lists the
cards as JSON (name: [stamp, text]).

Paths: /o/oauth2/auth, /oauth2/v3/token, /oauth2/v1/tokeninfo,
/.well-known/carddav, /carddav/p/ (principal), /carddav/home/ (home set),
/carddav/home/default/ (the collection)."""

import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse
import uuid

import tls_daemon

COLLECTION = "/carddav/home/default/"


def stamp_text(seconds):
    t = time.gmtime(int(seconds))
    return '"%s.000+00:00"' % time.strftime("%Y-%m-%dT%H:%M:%S", t)


class State:
    def __init__(self, client_id, log_path):
        self.lock = threading.Lock()
        self.client_id = client_id
        self.log_path = log_path
        self.codes = {}  # code -> (challenge, redirect_uri)
        self.access = set()
        self.refresh = set()
        self.fail_refresh = False
        self.big_reply = 0
        self.fail_listing = False
        self.clock = None
        self.cards = {}  # name -> [stamp, vcard]

    def now(self):
        return int(self.clock if self.clock is not None else time.time())

    def log(self, entry):
        with self.lock, open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")


def make_handler(state):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, body=b"", ctype="application/json", headers=()):
            if isinstance(body, str):
                body = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def form(self, raw):
            return {k: v[0] for k, v in urllib.parse.parse_qs(raw.decode(), keep_blank_values=True).items()}

        def entry(self, **more):
            auth = self.headers.get("Authorization") or ""
            e = {"method": self.command, "path": self.path, "auth": auth.split(" ")[0]}
            e.update(more)
            state.log(e)

        def token_reply(self, access, refresh):
            data = {"access_token": access, "expires_in": 3599, "token_type": "Bearer"}
            if refresh:
                data["refresh_token"] = refresh
            text = json.dumps(data)
            with state.lock:
                pad, state.big_reply = state.big_reply, 0
            if pad:
                text = text[:-1] + ', "padding": "' + "x" * max(0, pad - len(text) - 15) + '"}'
            self.reply(200, text)

        def bearer_ok(self):
            auth = self.headers.get("Authorization") or ""
            with state.lock:
                return auth.startswith("Bearer ") and auth[7:] in state.access

        # ---- OAuth

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
            if url.path == "/o/oauth2/auth":
                self.entry(fields=sorted(q), login_hint=q.get("login_hint", ""))
                if q.get("client_id") != state.client_id or q.get("code_challenge_method") != "S256" \
                        or not q.get("code_challenge") or q.get("response_type") != "code":
                    return self.reply(400, '{"error": "invalid_request"}')
                code = secrets.token_urlsafe(16)
                with state.lock:
                    state.codes[code] = (q["code_challenge"], q.get("redirect_uri", ""))
                to = q.get("redirect_uri", "") + "?" + urllib.parse.urlencode({"code": code, "state": q.get("state", "")})
                return self.reply(302, "", "text/plain", [("Location", to)])
            if url.path == "/oauth2/v1/tokeninfo":
                # A token in the URL is refused: URLs end up in logs.
                self.entry(fields=sorted(q))
                return self.reply(400, "")
            if url.path == "/control/cards":
                with state.lock:
                    return self.reply(200, json.dumps(state.cards))
            self.entry()
            if not self.bearer_ok():
                return self.reply(401, "", "text/plain", [("WWW-Authenticate", "Bearer")])
            return self.reply(404, "")

        def do_POST(self):
            raw = self.body()
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/control":
                f = self.form(raw)
                with state.lock:
                    if f.get("expire"):
                        state.access.clear()
                    if "fail_refresh" in f:
                        state.fail_refresh = f["fail_refresh"] == "1"
                    if f.get("clock"):
                        state.clock = int(f["clock"])
                    if "fail_listing" in f:
                        state.fail_listing = f["fail_listing"] == "1"
                    if f.get("big_reply"):
                        state.big_reply = int(f["big_reply"])
                    if f.get("card"):
                        state.cards[f["card"]] = [int(f.get("stamp", state.now())), f.get("vcard", "")]
                    if f.get("drop"):
                        state.cards.pop(f["drop"], None)
                return self.reply(200, "{}")
            if url.path == "/oauth2/v3/token":
                f = self.form(raw)
                grant = f.get("grant_type")
                if f.get("client_id") != state.client_id:
                    self.entry(fields=sorted(f), grant=grant)
                    return self.reply(401, '{"error": "invalid_client"}')
                if grant == "authorization_code":
                    with state.lock:
                        known = state.codes.pop(f.get("code", ""), None)
                    verifier = f.get("code_verifier", "")
                    digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                    pkce = bool(known) and digest == known[0]
                    self.entry(fields=sorted(f), grant=grant, pkce=pkce)
                    if not pkce or known[1] != f.get("redirect_uri"):
                        return self.reply(400, '{"error": "invalid_grant"}')
                    access, refresh = "at-" + secrets.token_urlsafe(12), "rt-" + secrets.token_urlsafe(12)
                    with state.lock:
                        state.access.add(access)
                        state.refresh.add(refresh)
                    return self.token_reply(access, refresh)
                if grant == "refresh_token":
                    self.entry(fields=sorted(f), grant=grant)
                    with state.lock:
                        ok = not state.fail_refresh and f.get("refresh_token") in state.refresh
                        if ok:
                            # The refresh token is turned over: the old one is spent.
                            state.refresh.discard(f["refresh_token"])
                            access, refresh = "at-" + secrets.token_urlsafe(12), "rt-" + secrets.token_urlsafe(12)
                            state.access.add(access)
                            state.refresh.add(refresh)
                    if not ok:
                        return self.reply(400, '{"error": "invalid_grant"}')
                    return self.token_reply(access, refresh)
                self.entry(fields=sorted(f), grant=grant)
                return self.reply(400, '{"error": "unsupported_grant_type"}')
            if url.path == "/oauth2/v1/tokeninfo":
                f = self.form(raw)
                self.entry(fields=sorted(f))
                with state.lock:
                    ok = f.get("access_token") in state.access
                return self.reply(200, '{"expires_in": 3000}') if ok else self.reply(400, "")
            self.entry()
            if not self.bearer_ok():
                return self.reply(401, "", "text/plain", [("WWW-Authenticate", "Bearer")])
            if url.path.rstrip("/") + "/" == COLLECTION:
                name = str(uuid.uuid4()) + ".vcf"
                now = state.now()
                with state.lock:
                    state.cards[name] = [now, raw.decode()]
                return self.reply(201, "", "text/plain",
                                  [("Location", "https://localhost:%d%s%s" % (self.server.server_port, COLLECTION, name)),
                                   ("ETag", stamp_text(now))])
            return self.reply(404, "")

        # ---- CardDAV

        def multistatus(self, parts):
            xml = '<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:" ' \
                  'xmlns:C="urn:ietf:params:xml:ns:carddav">' + "".join(parts) + "</D:multistatus>"
            self.reply(207, xml, 'application/xml; charset="utf-8"')

        def prop_response(self, href, inner):
            return "<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>" \
                   "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, inner)

        def do_PROPFIND(self):
            raw = self.body().decode()
            self.entry()
            if not self.bearer_ok():
                return self.reply(401, "", "text/plain", [("WWW-Authenticate", "Bearer")])
            path = urllib.parse.urlsplit(self.path).path
            if "current-user-principal" in raw:
                return self.multistatus([self.prop_response(
                    path, "<D:current-user-principal><D:href>/carddav/p/</D:href></D:current-user-principal>")])
            if "addressbook-home-set" in raw:
                return self.multistatus([self.prop_response(
                    path, "<C:addressbook-home-set><D:href>/carddav/home/</D:href></C:addressbook-home-set>")])
            if path.rstrip("/") + "/" == COLLECTION and "getetag" in raw:
                if state.fail_listing:
                    return self.reply(500, "")
                with state.lock:
                    cards = dict(state.cards)
                parts = [self.prop_response(COLLECTION, "<D:resourcetype><D:collection/></D:resourcetype>")]
                for name, (stamp, _) in sorted(cards.items()):
                    parts.append(self.prop_response(COLLECTION + name,
                                                    "<D:getetag>%s</D:getetag>" % stamp_text(stamp)))
                return self.multistatus(parts)
            return self.reply(404, "")

        def do_REPORT(self):
            raw = self.body().decode()
            self.entry()
            if not self.bearer_ok():
                return self.reply(401, "", "text/plain", [("WWW-Authenticate", "Bearer")])
            parts = []
            with state.lock:
                cards = dict(state.cards)
            for name, (stamp, vcard) in sorted(cards.items()):
                href = COLLECTION + name
                if "<D:href>%s</D:href>" % href in raw:
                    text = vcard.replace("&", "&amp;").replace("<", "&lt;")
                    parts.append(self.prop_response(href, "<D:getetag>%s</D:getetag><C:address-data>%s"
                                                          "</C:address-data>" % (stamp_text(stamp), text)))
            return self.multistatus(parts)

        def do_PUT(self):
            raw = self.body()
            self.entry()
            if not self.bearer_ok():
                return self.reply(401, "", "text/plain", [("WWW-Authenticate", "Bearer")])
            name = urllib.parse.urlsplit(self.path).path[len(COLLECTION):]
            now = state.now()
            with state.lock:
                state.cards[name] = [now, raw.decode()]
            return self.reply(204, "", "text/plain", [("ETag", stamp_text(now))])

        def do_DELETE(self):
            self.entry()
            if not self.bearer_ok():
                return self.reply(401, "", "text/plain", [("WWW-Authenticate", "Bearer")])
            name = urllib.parse.urlsplit(self.path).path[len(COLLECTION):]
            with state.lock:
                state.cards.pop(name, None)
            return self.reply(204, "", "text/plain")

        def do_OPTIONS(self):
            self.entry()
            self.reply(200, "", "text/plain", [("DAV", "1, 3, addressbook")])

    return Handler


def serve(folder, client_id):
    state = State(client_id, os.path.join(folder, "requests.log"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(state))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "rsa.crt"), os.path.join(folder, "rsa.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT=%d" % server.server_address[1], flush=True)
    server.serve_forever()


def main():
    cmd, folder = sys.argv[1], sys.argv[2]
    if cmd == "serve":
        return serve(folder, sys.argv[3])
    client_id = "pellam-test-client"
    args = sys.argv[3:]
    if "--client-id" in args:
        client_id = args[args.index("--client-id") + 1]
    return tls_daemon.start_or_stop(__file__, cmd, folder, [client_id])


if __name__ == "__main__":
    sys.exit(main() or 0)
