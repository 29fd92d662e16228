#!/usr/bin/env python3
"""Collects the numbered message texts quoted in the documents under a folder
into resources/messages.tsv, and turns that file into the C++ table.

  extract-messages.py collect [--docs DIR] [--out FILE]
      Reads every *.md file of DIR (sorted by name), finds texts quoted with
      their message number, and writes "number<TAB>text" lines sorted by
      number. Where two places give different texts for one number, the first
      one read is kept and the conflict is printed to stderr.
  extract-messages.py cpp TSV... OUT
      Writes the C++ source of the built-in table from the TSV files: the
      texts of the documents (numbers 1 to MAX_NUMBER), the texts of numbers
      the program uses that the documents quote none for (kept by hand in
      resources/messages_added.tsv) and the program's own texts
      (resources/messages_own.tsv, numbers OWN_FIRST to OWN_LAST). A number
      given by two files is refused.

TSV escapes: \\t tab, \\n line feed, \\r carriage return, \\\\ backslash.
"""

import argparse
import os
import re
import sys

MAX_NUMBER = 3671
# The program's own texts, which the documents do not number; kept by hand.
OWN_FIRST = 4001
OWN_LAST = 6999

# Entries that the documents state to be empty without quoting them.
KNOWN_EMPTY = (1, 2, 5)

# The key-name table of shortcut texts gives the defaults of messages 1124 to
# 1141 as bare names beside their numbers rather than quoted.
KEY_NAMES = {
    1124: "BkSp", 1125: "Tab", 1126: "Esc", 1127: "Enter", 1128: "Space", 1129: "Page Up",
    1130: "Page Down", 1131: "End", 1132: "Home", 1133: "Left", 1134: "Up", 1135: "Right",
    1136: "Down", 1137: "Ins", 1138: "Del", 1139: "Shift+", 1140: "Ctrl+", 1141: "Alt+",
}

# Texts the documents describe item by item instead of quoting them whole:
# 3069 holds caption and time pairs separated by the character with code 1.
DESCRIBED = {
    3069: "\x01".join(["+15 min", "15m", "+1 hour", "1h", "Next day", "8:00 1d"]),
    3059: "Postponed Sending of message ",
    1893: 'Cannot find a quick template "%s"',
    # The questions of the attachment open check, described part by part.
    1229: "This file is suspicious because it has double extension, its real extension is \"%s\"\r"
          "It is STRONGLY recommended to check this file before you open it.\r\rDo you still wish to open this file?",
    1272: "File extension is \"%s\".",
    # The filter operations' errors, quoted after the verb that logs or raises them.
    3215: "Cannot set message priority",
    3217: "Cannot copy the message",
    3218: "Could not store decrypted message into %s",
    # The TLS session events 35 to 39, which the documents name by number only.
    1473: "The server closed the TLS connection",
    1474: "TLS alert from the server: %s",
    1475: "TLS error: %s",
    1476: "Starting the TLS handshake",
    1477: "TLS handshake complete",
}

# Words after which a number names a message text.
KEYWORD = re.compile(
    r"(?:\b(?:[Nn]otices?|[Mm]essages?|[Tt]exts?|[Mm]sg|GetLngString|[Tt]elling rows:|[Cc]aptions?|"
    r"[Ll]abels?|[Tt]itles?|[Hh]ints?|[Pp]rompts?|[Bb]uttons?)"
    r"\s*\(?\s*)$")

OPEN_QUOTES = {'"': '"', "'": "'", "\u201c": "\u201d"}

# A number, an optional colon or opening parenthesis, then an opening quote.
NUMBER_THEN_QUOTE = re.compile(r"(?<![\w.\-#$%/\\])(\d{1,4})(?![\d.,]\d)\s*[:,]?\s*(\(\s*)?([\"'\u201c])")
# A quoted text followed by "(message N" .
QUOTE_THEN_NUMBER = re.compile(
    r"\(\s*(?:[Nn]otices?|[Mm]essages?|[Tt]exts?|GetLngString)\s+(\d{1,4}(?:\s*(?:,|and)\s*\d{1,4})*)\s*[,;)]")

C_ESCAPES = {'"': '"', "\\": "\\", "r": "\r", "n": "\n", "t": "\t", "'": "'"}


def find_close(text, start, quote):
    """Index of the quote that closes the text opened just before start, or -1.

    Quotes inside a text come in pairs ('User "%s" is locked'), so the closing
    quote is the first one after an even number of inner quotes that is
    followed by something that cannot continue the text."""
    close = OPEN_QUOTES[quote]
    inner = 0
    i = start
    while i < len(text):
        ch = text[i]
        if ch == "\\" and quote == '"' and i + 1 < len(text):
            i += 2
            continue
        if ch == close:
            nxt = text[i + 1] if i + 1 < len(text) else " "
            if quote == "'":
                if not nxt.isalnum():
                    return i
            elif quote == "\u201c":
                return i
            else:
                if inner % 2 == 0 and (nxt in " \t),;:.!?]" or nxt == "\n"):
                    return i
                inner += 1
        elif quote == '"' and ch == "\n" and i + 1 < len(text) and text[i + 1] == "\n":
            return -1  # a paragraph ended without a closing quote
        i += 1
    return -1


def unescape(raw, quote):
    out = []
    i = 0
    while i < len(raw):
        ch = raw[i]
        if ch == "\\" and i + 1 < len(raw) and raw[i + 1] in C_ESCAPES and (raw[i + 1] not in "\"'" or raw[i + 1] == quote):
            out.append(C_ESCAPES[raw[i + 1]])
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


def strip_code_spans(paragraph):
    # `GetLngString`(262) and similar code spans keep their text; only the
    # backticks go, so that they do not stand between a keyword and a number.
    return paragraph.replace("`", "")


def paragraphs(doc):
    # Lines of one paragraph or list item are joined, so that a number and its
    # text on two lines ("- 262:\n  \"Cannot open ...\"") are seen together.
    block = []
    for line in doc.split("\n"):
        if line.strip() == "":
            if block:
                yield " ".join(block)
                block = []
            continue
        block.append(line.strip())
    if block:
        yield " ".join(block)


def is_message_context(paragraph, pos, last_end):
    before = paragraph[max(0, pos - 40):pos]
    if KEYWORD.search(before):
        return True
    # Second and later members of a list: 'messages 1683 ("Success") and 1684
    # ("Failure")', '263 "Stream read error"; 264 "Stream write error"'.
    if last_end is not None and 0 <= pos - last_end <= 40:
        gap = paragraph[last_end:pos]
        if re.fullmatch(r"[\s,;:)(]*(?:(?:and|or|for \w+ and|else)\s*)?(?:-?\d+\s+)?(?:[Mm]essages?\s*)?", gap):
            return True
    if last_end is not None and 0 <= pos - last_end <= 80:
        gap = paragraph[last_end:pos]
        # '262 "Cannot open file" followed by the quoted placeholder (see ...); 263 "..."'
        if not re.search(r"[\"'\u201c]|\.\s", gap) and re.search(r"(?:\band|\bor|,|;)\s*$", gap):
            return True
    return False


def quoted_text_ending_at(paragraph, j):
    """The quoted text whose closing quote is at j, as (start, text, opener), or None."""
    close = paragraph[j]
    opener = "\u201c" if close == "\u201d" else close
    best = None
    k = paragraph.rfind(opener, 0, j)
    while k >= 0:
        if (k == 0 or not paragraph[k - 1].isalnum()) and find_close(paragraph, k + 1, opener) == j:
            best = k
        k = paragraph.rfind(opener, 0, k)
        if best is not None and k >= 0 and find_close(paragraph, k + 1, opener) != j:
            break
    if best is None:
        return None
    return best, paragraph[best + 1:j], opener


def quoted_before(paragraph, pos, count):
    """The count quoted texts that end just before pos ('"a", "b" or "c" (messages 1, 2, 3)')."""
    texts = []
    j = pos - 1
    while len(texts) < count:
        while j >= 0 and paragraph[j] == " ":
            j -= 1
        if j < 0 or paragraph[j] not in ('"', "'", "\u201d"):
            return None
        found = quoted_text_ending_at(paragraph, j)
        if found is None:
            return None
        start, text, opener = found
        texts.append((text, opener))
        j = start - 1
        if len(texts) < count:
            gap = re.search(r"(?:,\s*|\s+or\s+|\s+and\s+|,\s*or\s+|,\s*and\s+)$", paragraph[:j + 1])
            if not gap:
                return None
            j = gap.start() - 1
    texts.reverse()
    return texts


def collect(docs_dir):
    found = {}
    origin = {}
    conflicts = []

    def add(number, text, where):
        if not 1 <= number <= MAX_NUMBER:
            return
        if number in found:
            if found[number] != text:
                conflicts.append((number, found[number], origin[number], text, where))
            return
        found[number] = text
        origin[number] = where

    names = sorted(n for n in os.listdir(docs_dir) if n.endswith(".md"))
    for name in names:
        with open(os.path.join(docs_dir, name), encoding="utf-8") as f:
            doc = f.read()
        for para_no, paragraph in enumerate(paragraphs(doc)):
            paragraph = strip_code_spans(paragraph)
            where = f"{name} paragraph {para_no + 1}"
            last_end = None
            for m in NUMBER_THEN_QUOTE.finditer(paragraph):
                if not is_message_context(paragraph, m.start(), last_end):
                    continue
                quote = m.group(3)
                start = m.end()
                end = find_close(paragraph, start, quote)
                if end < 0:
                    continue
                rest = paragraph[end + 1:end + 16]
                # '262 "Cannot open file" followed by the quoted placeholder'
                # describes a text instead of quoting it whole.
                if re.match(r"\s*(?:followed by|and then|plus)\b", rest):
                    last_end = end + 1
                    continue
                add(int(m.group(1)), unescape(paragraph[start:end], quote), where)
                last_end = end + 1
                if m.group(2) and paragraph[end + 1:end + 2] == ")":
                    last_end = end + 2
            for m in QUOTE_THEN_NUMBER.finditer(paragraph):
                numbers = [int(n) for n in re.findall(r"\d+", m.group(1))]
                texts = quoted_before(paragraph, m.start(), len(numbers))
                if texts is None:
                    continue
                for number, (text, opener) in zip(numbers, texts):
                    add(number, unescape(text, opener), where)
        # Tables whose first two columns are "number" and "text" list
        # messages row by row: '| 1261 | "Pellam ID for ..." |'.
        header = None
        for line_no, line in enumerate(doc.split("\n")):
            if not line.startswith("|"):
                header = None
                continue
            if header is None:
                header = [c.strip().lower() for c in line.strip().strip("|").split("|")]
                continue
            if header[:2] != ["number", "text"]:
                continue
            m = re.match(r'^\|\s*(\d{1,4})\s*\|\s*"(.*)"(?:\s*followed by two line breaks and (%s))?\s*\|\s*$', line)
            if m:
                text = unescape(m.group(2), '"') + ("\r\n\r\n" + m.group(3) if m.group(3) else "")
                add(int(m.group(1)), text, f"{name} line {line_no + 1}")
    for n in KNOWN_EMPTY:
        add(n, "", "known empty entries")
    for n, text in KEY_NAMES.items():
        add(n, text, "key-name table")
    for n, text in DESCRIBED.items():
        add(n, text, "described texts")
    return found, conflicts


def escape_tsv(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def unescape_tsv(text):
    out = []
    i = 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def valid_number(number):
    return number.isdigit() and (1 <= int(number) <= MAX_NUMBER or OWN_FIRST <= int(number) <= OWN_LAST)


def read_tsv(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            number, sep, text = line.partition("\t")
            if not sep or not valid_number(number):
                sys.exit(f"{path}:{line_no}: expected 'number<TAB>text' with a number from 1 to {MAX_NUMBER} "
                         f"or {OWN_FIRST} to {OWN_LAST}")
            rows.append((int(number), unescape_tsv(text)))
    rows.sort()
    return rows


def read_tsvs(paths):
    rows = sorted(row for path in paths for row in read_tsv(path))
    for a, b in zip(rows, rows[1:]):
        if a[0] == b[0]:
            sys.exit(f"{', '.join(paths)}: message {a[0]} appears twice")
    return rows


def cpp_literal(text):
    parts = []
    for ch in text:
        code = ord(ch)
        if ch == '"':
            parts.append('\\"')
        elif ch == "\\":
            parts.append("\\\\")
        elif ch == "?":
            parts.append("\\?")  # no trigraphs
        elif 32 <= code < 127:
            parts.append(ch)
        elif code < 32 or code == 127:
            parts.append("\\%03o" % code)
        elif code <= 0xFFFF:
            parts.append("\\u%04X" % code)
        else:
            parts.append("\\U%08X" % code)
    return 'u"' + "".join(parts) + '"'


def write_cpp(rows, out_path):
    lines = [
        "// Generated by scripts/extract-messages.py from resources/messages*.tsv; do not edit.",
        '#include "foundation/message_table_data.h"',
        "",
        "const TBuiltinMessage kBuiltinMessages[] = {",
    ]
    for number, text in rows:
        lines.append(f"    {{{number}, {cpp_literal(text)}}},")
    if not rows:
        lines.append("    {0, u\"\"},")
    lines.append("};")
    lines.append(f"const std::size_t kBuiltinMessageCount = {len(rows)};")
    data = "\n".join(lines) + "\n"
    try:
        with open(out_path, encoding="utf-8") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(data)


def find_docs(repo):
    # The shared document folder stands beside the checkout or beside one of
    # its parents.
    folder = repo
    while True:
        candidate = os.path.join(folder, "shared", "spec")
        if os.path.isdir(candidate):
            return candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            return os.path.join(repo, "..", "shared", "spec")
        folder = parent


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("collect")
    c.add_argument("--docs", default=find_docs(repo))
    c.add_argument("--out", default=os.path.join(repo, "resources", "messages.tsv"))
    g = sub.add_parser("cpp")
    g.add_argument("tsv", nargs="+")
    g.add_argument("out")
    args = parser.parse_args()

    if args.command == "collect":
        found, conflicts = collect(args.docs)
        for number, kept, kept_at, other, other_at in conflicts:
            print(f"message {number}: kept {kept!r} ({kept_at}), other {other!r} ({other_at})", file=sys.stderr)
        with open(args.out, "w", encoding="utf-8") as f:
            f.write("# number<TAB>text of the built-in message table; made by scripts/extract-messages.py collect\n")
            for number in sorted(found):
                f.write(f"{number}\t{escape_tsv(found[number])}\n")
        print(f"{len(found)} texts, {len(conflicts)} conflicts", file=sys.stderr)
    else:
        write_cpp(read_tsvs(args.tsv), args.out)


if __name__ == "__main__":
    main()
