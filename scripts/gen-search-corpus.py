#!/usr/bin/env python3
"""Writes the search tests' corpus and what each search must find.

testdata/search/corpus.msgs: 300 generated messages, each after a line
  "MSG <bytes> <flags hex> <received unix time> <colour group> <tags>"
(tags "-" for none); senders, recipients, subjects, bodies (plain, HTML,
quoted-printable, base64, ISO-8859-1), receive days, sizes, flags, colour
groups, tags and attachments vary with the message's number.

testdata/search/expected.tsv: one search a line, "options (hex), text (CR LF
written as \\r\\n), colour, received-before day, received-after day, larger
than KB, smaller than KB, the numbers of the messages it finds", the sets
computed here from the messages' own fields with Python's e-mail parser.

Run from the checkout: scripts/gen-search-corpus.py
"""

import base64
import email
import email.policy
import os
import random
import re
import sys
from datetime import datetime, timezone

COUNT = 300
WORDS = ["meeting", "budget", "travel", "office", "project", "review", "lunch",
         "schedule", "notes", "draft", "client", "update", "plan", "planet", "team"]
NAMES = [("Alice Archer", "alice"), ("Bruno Berg", "bruno"), ("Carla Conti", "carla"),
         ("Dieter Dahl", "dieter"), ("Emma Ernst", "emma"), ("Felix Frey", "felix")]
DOMAINS = ["example.org", "mail.example.net", "corp.example.com"]
RECIPIENTS = [("Bob Baker", "bob@example.org"), ("Rita Roe", "rita@example.net"),
              ("Team List", "team@lists.example.com")]

FLAG_READ, FLAG_REPLIED, FLAG_ATTACH, FLAG_FLAGGED, FLAG_FORWARDED = 0x2, 0x4, 0x10, 0x40, 0x80


def received(i):
    # Noon UTC of a day from 1 to 30 March 2026.
    return int(datetime(2026, 3, 1 + i % 30, 12, 0, tzinfo=timezone.utc).timestamp())


def message(i, rng):
    name, box = NAMES[i % len(NAMES)]
    sender = f"{name} <{box}@{DOMAINS[i % len(DOMAINS)]}>"
    rname, raddr = RECIPIENTS[i % len(RECIPIENTS)]
    words = [rng.choice(WORDS) for _ in range(3)]
    if i % 4 == 0:
        words.insert(0, "Report" if i % 8 == 0 else "report")
    if i % 10 == 3:
        words.append("quarterly report")
    subject = " ".join(words) + f" {i}"
    if i % 9 == 2:
        subject = "=?utf-8?q?caf=C3=A9_" + "_".join(words) + f"?= {i}"
    body_words = [rng.choice(WORDS) for _ in range(20 + i % 40)]
    if i % 3 == 0:
        body_words.insert(5, "invoice")
    if i % 11 == 0:
        body_words.insert(2, "Köln")
    lines = [" ".join(body_words[k:k + 10]) for k in range(0, len(body_words), 10)]
    text = "\r\n".join(lines) + "\r\n"
    kind = i % 5
    if kind == 0:
        ctype, cte, payload = "text/plain; charset=utf-8", "8bit", text.encode("utf-8")
    elif kind == 1:
        import quopri
        ctype, cte = "text/plain; charset=utf-8", "quoted-printable"
        payload = quopri.encodestring(text.encode("utf-8")).replace(b"\n", b"\r\n").replace(b"\r\r\n", b"\r\n")
    elif kind == 2:
        ctype, cte = "text/plain; charset=utf-8", "base64"
        enc = base64.b64encode(text.encode("utf-8")).decode()
        payload = ("\r\n".join(enc[k:k + 76] for k in range(0, len(enc), 76)) + "\r\n").encode()
    elif kind == 3:
        ctype, cte = "text/html; charset=utf-8", "8bit"
        html = "<html><body>" + "".join(f"<p>{l}</p>\r\n" for l in lines) + "</body></html>\r\n"
        payload = html.encode("utf-8")
    else:
        ctype, cte, payload = "text/plain; charset=iso-8859-1", "8bit", text.encode("iso-8859-1")
    head = (f"From: {sender}\r\nTo: {rname} <{raddr}>\r\nSubject: {subject}\r\n"
            f"Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <c{i}@corpus.example>\r\n"
            "MIME-Version: 1.0\r\n").encode()
    attach = i % 7 == 0
    if attach:
        b = f"=_part{i}"
        blob = base64.b64encode(b"%PDF-1.4 0000 binary " + bytes(range(256))).decode()
        raw = head + (f"Content-Type: multipart/mixed; boundary=\"{b}\"\r\n\r\n--{b}\r\n"
                      f"Content-Type: {ctype}\r\nContent-Transfer-Encoding: {cte}\r\n\r\n").encode() + payload + (
            f"--{b}\r\nContent-Type: application/octet-stream; name=\"scan{i % 3}.pdf\"\r\n"
            f"Content-Disposition: attachment; filename=\"scan{i % 3}.pdf\"\r\n"
            f"Content-Transfer-Encoding: base64\r\n\r\n{blob}\r\n--{b}--\r\n").encode()
    else:
        raw = head + f"Content-Type: {ctype}\r\nContent-Transfer-Encoding: {cte}\r\n\r\n".encode() + payload
    flags = 0
    if i % 2 == 0:
        flags |= FLAG_READ
    if i % 5 == 0:
        flags |= FLAG_FLAGGED
    if i % 4 == 1:
        flags |= FLAG_REPLIED
    if attach:
        flags |= FLAG_ATTACH
    colour = 3 if i % 6 == 0 else (5 if i % 6 == 1 else 0)
    tags = "work" if i % 8 == 0 else ("home" if i % 8 == 4 else "-")
    return raw, flags, colour, tags


def fields(raw):
    """The texts a search reads of one message: sender, recipient, subject, body."""
    m = email.message_from_bytes(raw, policy=email.policy.default)
    sender = "\r\n".join(x for a in m["From"].addresses for x in (a.display_name, a.addr_spec))
    recipient = "\r\n".join(x for a in m["To"].addresses for x in (a.display_name, a.addr_spec))
    subject = str(m["Subject"])
    body = ""
    for part in m.walk():
        if part.get_content_maintype() == "text":
            body += part.get_content() + "\r\n"
    return {"0": body, "1": sender, "2": recipient, "3": subject}


def with_tags(f, tags):
    f["7"] = "" if tags == "-" else tags
    return f


CASE_SENSITIVE, WHOLE_WORDS, HAS_ATTACH = 1 << 6, 1 << 7, 1 << 8
UNREAD, NOT_REPLIED, BEFORE, AFTER, LARGER, SMALLER = 1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, 1 << 15
FLAGGED, READ, REPLIED, NOT_FLAGGED, COLOUR_NOT, TEXT, COLOUR_IS = 1 << 17, 1 << 19, 1 << 20, 1 << 22, 1 << 23, 1 << 25, 1 << 30


def day(t):
    d = datetime.fromtimestamp(t, timezone.utc)
    return (d.year, d.month, d.day)


def attributes(opts, msg, p):
    raw, flags, colour = msg[0], msg[1], msg[2]
    if opts & HAS_ATTACH and not flags & FLAG_ATTACH: return False
    if opts & READ and not flags & FLAG_READ: return False
    if opts & UNREAD and not opts & READ and flags & FLAG_READ: return False
    if opts & FLAGGED and not flags & FLAG_FLAGGED: return False
    if opts & NOT_FLAGGED and not opts & FLAGGED and flags & FLAG_FLAGGED: return False
    if opts & REPLIED and not flags & FLAG_REPLIED: return False
    if opts & NOT_REPLIED and not opts & REPLIED and flags & FLAG_REPLIED: return False
    rcv = day(msg[4])
    if opts & BEFORE and not rcv < p["before"]: return False
    if opts & AFTER and not rcv >= p["after"]: return False
    if opts & LARGER and len(raw) < p["larger"] * 1024: return False
    if opts & SMALLER and len(raw) >= p["smaller"] * 1024: return False
    if opts & COLOUR_IS and colour != p["colour"]: return False
    if opts & COLOUR_NOT and not opts & COLOUR_IS and colour == p["colour"]: return False
    return True


def condition(line, f, opts):
    where, how, text = line[0], line[1], line[3:]
    hay = f[where]
    if opts & WHOLE_WORDS:
        flags = 0 if opts & CASE_SENSITIVE else re.IGNORECASE
        found = re.search(r"\b" + re.escape(text) + r"\b", hay, flags) is not None
    elif opts & CASE_SENSITIVE:
        found = text in hay
    else:
        found = text.upper() in hay.upper()
    return found if how == "0" else not found


def web(query, f, opts):
    scope_hex, q = query.split(":", 1)
    scope = int(scope_hex, 16)
    parts = [f[str(k)] for k in range(4) if scope & (1 << k)]
    hay = "\r\n".join(parts)
    if not opts & CASE_SENSITIVE:
        hay = hay.upper()
    for alt in re.split(r"\s+\|\s+", q):
        ok = True
        for term in re.findall(r'-?"[^"]*"|\S+', alt):
            neg = term.startswith("-")
            term = term.lstrip("-").strip('"')
            if not opts & CASE_SENSITIVE:
                term = term.upper()
            if "*" in term:
                hit = re.search(".*".join(re.escape(x) for x in term.split("*")), hay, re.S) is not None
            else:
                hit = term in hay
            if hit == neg:
                ok = False
                break
        if ok:
            return True
    return False


def group(text, msg, f):
    """A condition group: its items ("logic`field`condition`text") form terms,
    each started by an OR item (logic 1); the group holds when one term has
    all its items holding. Fields: 0 sender, 2 subject, 4 body, 16 flags
    (text 0 read, 1 flagged; condition 1 negates)."""
    items = [l.split("`") for l in text.split("\r\n")[1:-1]]
    terms = [[]]
    for logic, field, cond, value in items:
        if logic == "1" and terms[-1]:
            terms.append([])
        if field == "16":
            bit = FLAG_READ if value == "0" else FLAG_FLAGGED
            hit = bool(msg[1] & bit)
        else:
            hit = value.upper() in f[{"0": "1", "2": "3", "4": "0"}[field]].upper()
        terms[-1].append(hit if cond == "0" else not hit)
    return any(all(t) for t in terms if t)


def finds(opts, text, msg, f):
    if not opts & TEXT or not text:
        return True
    lines = text.split("\r\n")
    if lines[0] in ("&", "|"):
        conds = [l for l in lines[1:] if len(l) > 3]
        if not conds:
            return lines[0] == "&"
        results = (condition(l, f, opts) for l in conds)
        return all(results) if lines[0] == "&" else any(results)
    if lines[0] == "@":
        return web("\r\n".join(lines[1:]), f, opts)
    if lines[0] == "?":
        return group("\r\n".join(lines[1:]), msg, f)
    if lines[0].startswith("{"):
        return group(text, msg, f)
    raise ValueError(text)


CASES = [
    (0, "&\r\n30:report"),
    (CASE_SENSITIVE, "&\r\n30:Report"),
    (CASE_SENSITIVE, "&\r\n30:report"),
    (0, "&\r\n10:alice"),
    (0, "&\r\n10:mail.example.net"),
    (0, "&\r\n20:rita@"),
    (0, "&\r\n20:Team List"),
    (0, "&\r\n00:invoice"),
    (0, "&\r\n00:köln"),
    (0, "&\r\n30:café"),
    (0, "&\r\n31:report"),
    (0, "&\r\n30:report\r\n10:alice"),
    (0, "|\r\n30:report\r\n10:alice"),
    (0, "&\r\n30:\r\n00:"),
    (0, "|\r\n30:\r\n00:"),
    (WHOLE_WORDS, "&\r\n00:plan"),
    (0, "&\r\n00:plan"),
    (0, "&\r\n70:work"),
    (0, "|\r\n70:home\r\n70:work"),
    (0, "@\r\n8:report"),
    (0, "@\r\nF:invoice -alice"),
    (0, "@\r\n8:\"quarterly report\""),
    (0, "@\r\n1:inv*ce"),
    (0, "@\r\n8:café | köln"),
    (0, "@\r\n9:köln"),
    (0, "?\r\n{0\r\n0`2`0`quarterly\r\n0`0`0`bruno\r\n}"),
    (0, "?\r\n{0\r\n0`4`0`invoice\r\n1`16`0`1\r\n}"),
    (0, "{0\r\n0`0`0`dieter\r\n0`16`1`0\r\n0`16`0`1\r\n}"),
    (FLAGGED, ""),
    (READ | BEFORE, ""),
    (AFTER, ""),
    (AFTER | BEFORE, "", {"after": (2026, 3, 5), "before": (2026, 3, 12)}),
    (AFTER | BEFORE | UNREAD, "&\r\n30:\r\n00:", {"after": (2026, 3, 5), "before": (2026, 3, 12)}),
    (LARGER, ""),
    (SMALLER, ""),
    (LARGER, "", {"larger": 0}),
    (SMALLER, "", {"smaller": 0}),
    (COLOUR_IS, ""),
    (COLOUR_NOT, ""),
    (HAS_ATTACH | NOT_REPLIED, ""),
    (REPLIED | UNREAD, "&\r\n30:report"),
    (FLAGGED, "|\r\n10:bruno\r\n00:invoice"),
]


def params(_opts):
    return {"colour": 3, "before": (2026, 3, 10), "after": (2026, 3, 20), "larger": 1, "smaller": 1}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "search")
    os.makedirs(root, exist_ok=True)
    rng = random.Random(300)
    msgs = []
    with open(os.path.join(root, "corpus.msgs"), "wb") as out:
        for i in range(COUNT):
            raw, flags, colour, tags = message(i, rng)
            msgs.append((raw, flags, colour, tags, received(i)))
            out.write(f"MSG {len(raw)} {flags:x} {received(i)} {colour} {tags}\n".encode() + raw + b"\n")
    texts = [with_tags(fields(m[0]), m[3]) for m in msgs]
    rows = []
    for case in CASES:
        opts, text = case[0], case[1]
        p = params(opts)
        p.update(case[2] if len(case) > 2 else {})
        o = opts | TEXT if text else opts
        found = [i for i, m in enumerate(msgs) if attributes(o, m, p) and finds(o, text, m, texts[i])]
        rows.append("\t".join([f"{o:x}", text.replace("\r\n", "\\r\\n"), str(p["colour"]),
                               "%04d-%02d-%02d" % p["before"], "%04d-%02d-%02d" % p["after"],
                               str(p["larger"]), str(p["smaller"]), " ".join(map(str, found))]))
    with open(os.path.join(root, "expected.tsv"), "w", encoding="utf-8") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    sys.exit(main())
