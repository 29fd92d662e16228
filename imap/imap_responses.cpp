/*
 * Turns the characters of an IMAP server response into a tree of tokens. ReadResponse starts
 * ParseList on one response; that calls itself for brackets and hands quoted strings, literals and
 * free text to their own readers. Words become atoms through a hash table, and ResponseKindOf
 * later names the response from its first tokens. All levels of one response share a TParseState,
 * which remembers the last atom and counts what was read and kept. A malformed response mostly
 * yields nullptr, while a broken limit, an unclosed list or a lost connection throws.
 */
#include "imap/imap_responses.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "imap/imap_exceptions.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

namespace {

struct TAtomWord {
  const char *Word;
  TIMAPAtom Atom;
};

// The words must be in upper case, because a lookup compares them with the upper-cased input. A
// section such as BODY[1] is not found here; TTokenAtom recognises it by its prefix.
const TAtomWord kAtomWords[] = {
    {"OK", iaOK}, {"NO", iaNO}, {"BAD", iaBAD}, {"BYE", iaBye}, {"AUTH", iaAuth}, {"APPEND", iaAppend},
    {"AUTHENTICATE", iaAuthenticate}, {"7BIT", ia7bit}, {"8BIT", ia8bit}, {"BINARY", iaBinary},
    {"BASE64", iaBase64}, {"QUOTED-PRINTABLE", iaQuotedPrintable}, {"NIL", iaNIL}, {"CAPABILITY", iaCapability},
    {"LOGIN", iaLogin}, {"LOGOUT", iaLogout}, {"NOOP", iaNoop}, {"CHECK", iaCheck}, {"CLOSE", iaClose},
    {"EXPUNGE", iaExpunge}, {"COPY", iaCopy}, {"CREATE", iaCreate}, {"JAN", ia_Jan}, {"FEB", ia_Feb},
    {"MAR", ia_Mar}, {"APR", ia_Apr}, {"MAY", ia_May}, {"JUN", ia_Jun}, {"JUL", ia_Jul}, {"AUG", ia_Aug},
    {"SEP", ia_Sep}, {"OCT", ia_Oct}, {"NOV", ia_Nov}, {"DEC", ia_Dec}, {"DELETE", iaDelete},
    {"EXAMINE", iaExamine}, {"FETCH", iaFetch}, {"FULL", iaFull}, {"FAST", iaFast}, {"ALL", iaAll},
    {"ENVELOPE", iaEnvelope}, {"FLAGS", iaFlags}, {"INTERNALDATE", iaIntlDate}, {"RFC822", iaRfc822},
    {"RFC822.HEADER", iaRfcHeader}, {"RFC822.SIZE", iaRfcSize}, {"RFC822.TEXT", iaRfcText}, {"BODY", iaBody},
    {"BODYSTRUCTURE", iaBodyStructure}, {"BODY.PEEK", iaBodyPeek}, {"UID", iaUID}, {"\\ANSWERED", iaXAnswered},
    {"\\FLAGGED", iaXFlagged}, {"\\DELETED", iaXDeleted}, {"\\SEEN", iaXSeen}, {"\\DRAFT", iaXDraft},
    {"\\RECENT", iaXRecent}, {"LIST", iaList}, {"LSUB", iaLSub}, {"INBOX", iaInbox}, {"MAILBOX", iaMailbox},
    {"SEARCH", iaSearch}, {"STATUS", iaStatus}, {"\\MARKED", iaXMarked}, {"\\NOINFERIORS", iaXNoinferiors},
    {"\\NOSELECT", iaXNoselect}, {"\\UNMARKED", iaXUnmarked}, {"MESSAGE", iaMessage},
    {"APPLICATION", iaApplication}, {"AUDIO", iaAudio}, {"IMAGE", iaImage}, {"VIDEO", iaVideo},
    {"RENAME", iaRename}, {"PREAUTH", iaPreauth}, {"ALERT", iaAlert}, {"PARSE", iaParse},
    {"PERMANENTFLAGS", iaPermFlags}, {"READ-ONLY", iaReadOnly}, {"READ-WRITE", iaReadWrite},
    {"TRYCREATE", iaTryCreate}, {"UIDVALIDITY", iaUIDValidity}, {"UNSEEN", iaUnseen}, {"SELECT", iaSelect},
    {"MESSAGES", iaMessages}, {"RECENT", iaRecent}, {"UIDNEXT", iaUIDNext}, {"STORE", iaStore},
    {"EXISTS", iaExists}, {"IMAP4", iaIMAP4}, {"IMAP4REV1", iaIMAP4r1}, {"XNUMBER", iaXNumber},
    {"PARALLEL", iaParallel}, {"PLAIN", iaPlain}, {"RICH", iaRich}, {"HTML", iaHtml}, {"PARTIAL", iaPartial},
    {"MIXED", iaMixed}, {"DIGEST", iaDigest}, {"OCTET-STREAM", iaOctetStream}, {"ALTERNATIVE", iaAlternative},
    {"BASIC", iaBasic}, {"MPEG", iaMpeg}, {"GIF", iaGif}, {"JPEG", iaJpeg}, {"TEXT", iaText},
    {"MULTIPART", iaMultipart}, {"CHARSET", iaCharset}, {"NAME", iaName}, {"FILENAME", iaFileName},
    {"XUUE", iaXUUE}, {"XBINHEX", iaXBinhex}, {"HEADER.FIELDS", iaHeaderFields},
    {"HEADER.FIELDS.NOT", iaHeaderFieldsNot},
};

// The order is tied to TImapStdResponse: a word's value is its index plus one, so OK is 1 and
// FETCH is 15. A word added or moved here needs the same change in the enumeration.
const char *const kResponseWords[] = {"OK",     "NO",     "BAD",   "PREAUTH", "BYE",    "CAPABILITY",
                                      "LIST",   "LSUB",   "STATUS", "SEARCH", "FLAGS",  "EXISTS",
                                      "RECENT", "EXPUNGE", "FETCH"};

// Changes ASCII letters only, whatever the locale, so bytes above 127 stay as they were sent.
std::string UpperA(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

// Name hash to word; a hash match is confirmed by the word itself.
template <class V> struct TWordTable {
  // A multimap, so that two words with the same hash can both be kept.
  std::unordered_multimap<std::uint32_t, std::pair<std::string, V>> Map;
  void Add(const char *W, V Value) { Map.emplace(Crc32OfAnsiCI(W), std::make_pair(std::string(W), Value)); }
  // Leaves Value untouched when nothing matches, so callers set their default before the call.
  bool Find(const std::string &Text, V &Value) const {
    auto [b, e] = Map.equal_range(Crc32OfAnsiCI(Text));
    for (auto it = b; it != e; ++it)
      if (it->second.first.size() == Text.size() && UpperA(Text) == it->second.first) {
        Value = it->second.second;
        return true;
      }
    return false;
  }
};

const TWordTable<TIMAPAtom> &AtomTable() {
  // Built on the first call and shared from then on; the language makes this initialisation happen
  // once even with several threads.
  static const TWordTable<TIMAPAtom> table = [] {
    TWordTable<TIMAPAtom> t;
    for (const TAtomWord &w : kAtomWords) t.Add(w.Word, w.Atom);
    return t;
  }();
  return table;
}

const TWordTable<TImapStdResponse> &ResponseTable() {
  static const TWordTable<TImapStdResponse> table = [] {
    TWordTable<TImapStdResponse> t;
    for (int i = 0; i < static_cast<int>(std::size(kResponseWords)); ++i)
      t.Add(kResponseWords[i], static_cast<TImapStdResponse>(i + 1));
    return t;
  }();
  return table;
}

bool IsControl(char c) {
  // Through unsigned char, so that bytes above 127 do not turn negative and pass for control
  // characters. Tab and CR are excepted, while LF and NUL count.
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 32 && u != 9 && u != 13) || u == 127;
}

[[noreturn]] void ParseError(const char *What) { throw EImapUnexpectedImapIrrecoverableErrorParsing(What); }

// The kind of message data a literal after the atom carries; 0 for none.
int LiteralDataKind(TIMAPAtom A) {
  switch (A) {
    case iaRfc822:
    case iaRfcText:
      return 1;
    case iaBodyPart:
      return 2;
    case iaBodyPeek:
      return 3;
    case iaRfcHeader:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

TIMAPAtom LookupImapAtom(const std::string &Text) {
  TIMAPAtom a = iaUnknown;
  AtomTable().Find(Text, a);
  return a;
}

TImapStdResponse ImapStdResponseOf(const std::string &Keyword) {
  TImapStdResponse r = isrUserDefined;
  ResponseTable().Find(Keyword, r);
  return r;
}

// ---- Tokens

std::string TImapAnswerToken::GetSubStringA(int Idx) const {
  TImapAnswerToken *t = GetSubItem(Idx);
  return t ? t->GetTextA() : std::string();
}

std::int64_t TImapAnswerToken::GetSubNumber(int Idx) const {
  // A missing item reads as 0, so the result alone does not tell it from a real zero.
  TImapAnswerToken *t = GetSubItem(Idx);
  return t ? t->GetNumber() : 0;
}

std::u16string TImapAnswerToken::GetTextW() const { return CodePageToUnicode(GetTextA(), CP_ACP); }

std::uint32_t TImapAnswerToken::GetCRC() const { return Crc32OfAnsiCI(GetTextA()); }

std::uint32_t TImapAnswerToken::GetSubCRC(int Idx) const {
  TImapAnswerToken *t = GetSubItem(Idx);
  return t ? t->GetCRC() : 0;
}

std::u16string ImapServerText(const TImapAnswerToken &R) {
  std::string a = TrimA(R.GetStringPartsConcatenatedA());
  if (IsValidUtf8(a)) return Utf8ToUtf16(a);
  std::u16string w;
  DecodeImapUTF7(a, w);
  return w;
}

// Takes direct string items only and skips atoms, numbers and lists. For "OK [ALERT] Disk full"
// that leaves "Disk full", which ReadRestOfLine stored as one string.
std::string TImapAnswerToken::GetStringPartsConcatenatedA() const {
  std::string s;
  bool first = true;
  for (int i = 0; i < GetCount(); ++i) {
    TImapAnswerToken *t = GetSubItem(i);
    if (t->TokenType != ttString) continue;
    if (!first) s += ' ';
    first = false;
    s += t->GetTextA();
  }
  return s;
}

// An index out of range gives nullptr rather than an error; the getters by index and
// ResponseKindOf rely on this for short responses.
TImapAnswerToken *TImapTokenList::GetSubItem(int Idx) const {
  if (Idx < 0 || Idx >= GetCount()) return nullptr;
  return fTokens[static_cast<std::size_t>(Idx)].get();
}

std::string TImapTokenList::GetTextA() const {
  std::string s;
  // Each item gets a space in front, the first one too, so a list of A and B reads " A B".
  for (const auto &t : fTokens) s += " " + t->GetTextA();
  return s;
}

TTokenString::TTokenString(std::string AValue, TTokenType AType)
    : TImapAnswerToken(AType), fValue(std::move(AValue)), fCRC(Crc32OfAnsiCI(fValue)) {}

TTokenAtom::TTokenAtom(std::string AText) : TTokenString(std::move(AText), ttAtom) {
  fAtom = LookupImapAtom(fValue);
  // NIL keeps its atom but loses its text, so code that reads only the text sees an empty string.
  if (fAtom == iaNIL) fValue.clear();
  if (fAtom == iaUnknown) {
    // "AUTH=PLAIN" becomes the atom iaAuth with the text "PLAIN".
    if (fValue.size() >= 5 && UpperA(std::string_view(fValue).substr(0, 5)) == "AUTH=") {
      fAtom = iaAuth;
      fValue.erase(0, 5);
    }
    // "BODY[1.2]<2048>" becomes iaBodyPeek with the text "1.2" and the number 2048; without the
    // part in angle brackets it is iaBodyPart. "BODY[]" leaves an empty text.
    if (fValue.size() >= 5 && UpperA(std::string_view(fValue).substr(0, 5)) == "BODY[") {
      fAtom = iaBodyPart;
      std::size_t close = fValue.find(']');
      // A space ends an atom, so in "BODY[HEADER.FIELDS (FROM)]" the bracket is not closed within
      // this one. It is then iaBodyPart with its text unchanged.
      if (close != std::string::npos) {
        if (fValue.back() == '>' && close + 1 < fValue.size() && fValue[close + 1] == '<') {
          fAtom = iaBodyPeek;
          std::int64_t n = 0;
          std::string_view digits(fValue.data() + close + 2, fValue.size() - close - 3);
          if (!TryDigitsToInt64A(digits, n)) n = 0;
          fNumber = n;
        }
        fValue = UpperA(std::string_view(fValue).substr(5, close - 5));
        if (fValue == "0") fValue = "HEADER";
      }
    }
  }
  // The base constructor hashed the text as it came in; the steps above may have cut or replaced
  // it.
  fCRC = Crc32OfAnsiCI(fValue);
}

TImapStdResponse ResponseKindOf(const TImapAnswerToken &Response) {
  TImapAnswerToken *k = Response.GetSubItem(0);
  // Message data puts its number first: "3 EXISTS" is judged by its second item, "OK done" by its
  // first. An empty response, or a number with no word after it, counts as isrUserDefined.
  if (k && k->TokenType == ttNumber) k = Response.GetSubItem(1);
  if (!k || k->TokenType == ttNumber) return isrUserDefined;
  return ImapStdResponseOf(k->GetTextA());
}

// ---- The reader

struct TImapResponseReader::TParseState {
  // May be null; literals with message data are then read and dropped.
  IImapDataStreamSink *Task = nullptr;
  // Decides what a following literal is taken for. It carries over into and out of nested lists,
  // and a number sets it to iaXNumber.
  TIMAPAtom LastAtom = iaUnknown;
  // True until the first word that is not a number; only that word can be a status word with free
  // text behind it.
  bool FirstKeyword = true;
  // Characters read through Next. Whoever puts a character back must also take one off here, or it
  // is counted twice. The bytes of a literal are not included.
  std::int64_t TextRead = 0;
  std::int64_t KeptLiterals = 0;
  // What the tokens of the response take in memory, roughly: each one's
  // object, its allocation and its place in its list, and its text.
  std::int64_t Held = 0;
};

namespace {

// What keeping a token costs beyond the text of a literal.
template <class T>
std::int64_t TokenCost(std::size_t TextSize) {
  // A text of 20 characters adds 20 + 1 + 16 = 37 bytes to the fixed part, one of 15 or fewer adds
  // nothing.
  constexpr std::size_t kAllocation = 16, kSlot = sizeof(void *);
  // Short texts live inside the string object.
  const std::size_t text = TextSize > 15 ? TextSize + 1 + kAllocation : 0;
  return static_cast<std::int64_t>(sizeof(T) + kAllocation + kSlot + text);
}

}  // namespace

void TImapResponseReader::Keep(TParseState &St, TImapTokenList &List, std::unique_ptr<TImapAnswerToken> T,
                               std::int64_t Cost) {
  // Held runs over the whole response, nested lists included, so many small lists meet the same
  // limit as one long one. It is checked before the token is added.
  St.Held += Cost;
  if (St.Held > kMaxImapResponseMemory) ParseError("Server response holds too many items");
  List.Add(std::move(T));
}

char TImapResponseReader::Next(TParseState &St) {
  if (++St.TextRead > kMaxImapResponseText) ParseError("Server response too long");
  return fSource.ReadChar();
}

std::unique_ptr<TImapTokenList> TImapResponseReader::ReadResponse(IImapDataStreamSink *ATask) {
  TParseState st;
  st.Task = ATask;
  auto list = std::make_unique<TImapTokenList>(ttList);
  // An empty line gives nullptr just like a malformed one. The reader must start behind the tag or
  // "*", since a "*" would itself be taken as the first keyword.
  if (ParseList(st, '\r', *list, 0) && list->GetCount() > 0) return list;
  return nullptr;
}

bool TImapResponseReader::ParseList(TParseState &St, char T, TImapTokenList &List, int Depth) {
  // Each nested list is a further call on the stack, so the depth a server can cause has to be
  // bounded.
  if (Depth > kMaxImapListDepth) ParseError("Server response nested too deeply");
  // Set when a control character follows an atom. Parsing goes on to the end of the list, and only
  // then is the failure reported.
  bool failAtEnd = false;
  for (;;) {
    char c = Next(St);
    if (c == T) {
      // The top level ends with CR LF; a CR followed by something else makes the response
      // malformed.
      if (T == '\r' && Next(St) != '\n') return false;
      return !failAtEnd;
    }
    // The line ends where a list is still open: the response is broken, and
    // reading on would take the next lines (or wait for ones that never
    // come) as part of it. A literal's own CR LF is read with the literal.
    if (c == '\r' && T != '\r') {
      const char n = Next(St);
      if (n == '\n') ParseError("Server response ends inside an unclosed list");
      // A lone CR inside a list is ignored, and the character after it is read again as ordinary
      // input.
      fSource.UngetChar(n);
      --St.TextRead;
      continue;
    }
    // A closing bracket that does not belong to the open list is skipped, so a ']' inside "( )"
    // does no harm to the nesting.
    if (c == ' ' || c == '\t' || c == ')' || c == ']' || c == '\r' || IsControl(c)) continue;
    if (c == '"') {
      std::string s;
      if (!ParseQuoted(St, s)) return false;
      const std::size_t n = s.size();
      Keep(St, List, std::make_unique<TTokenString>(std::move(s)), TokenCost<TTokenString>(n));
      continue;
    }
    if (c == '(' || c == '[') {
      auto sub = std::make_unique<TImapTokenList>(c == '(' ? ttList : ttOptionalList);
      if (!ParseList(St, c == '(' ? ')' : ']', *sub, Depth + 1)) return false;
      Keep(St, List, std::move(sub), TokenCost<TImapTokenList>(0));
      // What follows a bracketed code is free text: "OK [UIDVALIDITY 7] UIDs valid" gives an atom,
      // an optional list and the string "UIDs valid". ReadRestOfLine also takes the CR LF, so the
      // list ends here without meeting its own terminator.
      if (c == '[') {
        ReadRestOfLine(St, List);
        return !failAtEnd;
      }
      continue;
    }
    if (c == '{') {
      // iaBody has no data kind of its own, but its literal still goes the data way, where kind 0
      // means that it is read and dropped.
      bool asData = LiteralDataKind(St.LastAtom) != 0 || St.LastAtom == iaBody;
      if (!ParseLiteral(St, List, asData)) return false;
      continue;
    }
    // An atom or a number.
    std::string w(1, c);
    char d;
    for (;;) {
      d = Next(St);
      // Brackets other than the closing one do not end an atom, which keeps "BODY[1]" in one piece
      // inside a FETCH list.
      if (static_cast<unsigned char>(d) <= ' ' || d == 127 || d == T) break;
      if (static_cast<std::int64_t>(w.size()) >= kMaxImapWordLength) ParseError("Server sent an endless atom");
      w += d;
    }
    // Put back because it may be the terminator of this list, which the top of the loop has to
    // see.
    fSource.UngetChar(d);
    --St.TextRead;
    if (IsControl(d)) failAtEnd = true;
    bool isNumber = std::all_of(w.begin(), w.end(), [](char x) { return x >= '0' && x <= '9'; });
    TIMAPAtom atom = iaXNumber;
    if (isNumber) {
      std::uint64_t v = 0;
      bool fits = true;
      for (char x : w) {
        // Tested before multiplying, so v cannot overflow. 9223372036854775807 still fits; with a
        // last digit of 8 the limit is passed, and the token gets the value 0.
        if (v > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - (x - '0')) / 10) fits = false;
        if (fits) v = v * 10 + static_cast<std::uint64_t>(x - '0');
      }
      Keep(St, List, std::make_unique<TTokenNumber>(fits ? static_cast<std::int64_t>(v) : 0),
           TokenCost<TTokenNumber>(0));
    } else {
      const std::size_t n = w.size();
      auto token = std::make_unique<TTokenAtom>(std::move(w));
      // Read now, because the token is moved away in the next step.
      atom = token->GetAtom();
      Keep(St, List, std::move(token), TokenCost<TTokenAtom>(n));
    }
    St.LastAtom = atom;
    if (St.FirstKeyword && !isNumber) {
      // The text after a status word is for people and must not be split into tokens: in "NO
      // Cannot open (locked" the bracket would open a list that never closes. Only a '[' or '('
      // straight after the word is still parsed.
      if (atom == iaOK || atom == iaNO || atom == iaBAD || atom == iaPreauth) {
        char e;
        do e = Next(St);
        while (e == ' ' || e == '\t');
        fSource.UngetChar(e);
        --St.TextRead;
        if (e == '[' || e == '(') {
          St.FirstKeyword = false;
        } else {
          ReadRestOfLine(St, List);
          return !failAtEnd;
        }
      } else {
        St.FirstKeyword = false;
      }
    }
  }
}

// Starts behind the opening quote and takes the closing one. A backslash makes the next character
// plain text, so \" does not end the string; a control character after it fails the response.
bool TImapResponseReader::ParseQuoted(TParseState &St, std::string &Out) {
  for (;;) {
    char c = Next(St);
    if (c == '"') return true;
    if (c == '\\') {
      c = Next(St);
      if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    } else if (c == '\t') {
      c = ' ';
    }
    if (static_cast<std::int64_t>(Out.size()) >= kMaxImapWordLength) ParseError("Server sent an endless string");
    Out += c;
  }
}

void TImapResponseReader::ReadRestOfLine(TParseState &St, TImapTokenList &List) {
  std::string s;
  for (;;) {
    char c = Next(St);
    if (c == '\r') {
      char n = Next(St);
      if (n == '\n') break;
      // A lone CR stays part of the text; only CR LF ends the line.
      fSource.UngetChar(n);
      --St.TextRead;
    } else if (c == '\t') {
      c = ' ';
    }
    s += c;
  }
  s = TrimA(s);
  // A status word with nothing behind it gets no empty string token.
  if (!s.empty()) {
    const std::size_t n = s.size();
    Keep(St, List, std::make_unique<TTokenString>(std::move(s)), TokenCost<TTokenString>(n));
  }
}

bool TImapResponseReader::ParseLiteral(TParseState &St, TImapTokenList &List, bool AsData) {
  std::string digits;
  bool closed = false;
  // Room for 20 digits and the closing brace. Other characters are passed over, so "{12+}" reads
  // as 12 and "{}" as 0.
  for (int i = 0; i < 21 && !closed; ++i) {
    char c = Next(St);
    if (c == '}')
      closed = true;
    else if (c >= '0' && c <= '9')
      digits += c;
  }
  if (!closed || Next(St) != '\r' || Next(St) != '\n') return false;
  std::uint64_t n = 0;
  for (char x : digits) {
    // An overlong number in a list becomes 0, but here it must throw: without the length, the end
    // of the literal cannot be found.
    if (n > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - (x - '0')) / 10)
      ParseError("Server announced a literal longer than any stream");
    n = n * 10 + static_cast<std::uint64_t>(x - '0');
  }
  const std::int64_t size = static_cast<std::int64_t>(n);

  char chunk[0x8000];
  auto readAll = [&](const std::function<void(const char *, std::int64_t, std::int64_t)> &Put) {
    std::int64_t got = 0;
    while (got < size) {
      // Never asks for more than the literal has left, so the rest of the response stays in the
      // source for Next.
      std::int64_t want = std::min<std::int64_t>(size - got, sizeof chunk);
      std::int64_t r = fSource.ReadRaw(chunk, want);
      if (r <= 0) throw EImapUnexpectedSocketClosedNoError(u"Connection unexpectedly closed");
      got += r;
      Put(chunk, r, got);
    }
  };

  if (AsData) {
    int kind = LiteralDataKind(St.LastAtom);
    // Only a UID that stands before the literal in the same list is found: "(UID 42 BODY[1] {100}"
    // gives 42. Otherwise it stays 0, and no progress is reported.
    std::uint32_t uid = 0;
    for (int i = 0; i + 1 < List.GetCount(); ++i) {
      TImapAnswerToken *t = List.GetSubItem(i);
      TImapAnswerToken *v = List.GetSubItem(i + 1);
      if (t->TokenType == ttAtom && t->GetAtom() == iaUID && v->TokenType == ttNumber) {
        uid = static_cast<std::uint32_t>(v->GetNumber());
        break;
      }
    }
    std::string part;
    if (List.GetCount() > 0) {
      TImapAnswerToken *last = List.GetSubItem(List.GetCount() - 1);
      // The section text is passed on only when the atom directly before the literal is
      // iaBodyPart.
      if (last->TokenType == ttAtom && last->GetAtom() == iaBodyPart) part = last->GetTextA();
    }
    TStream *target = (kind != 0 && St.Task) ? St.Task->GetDataStream(kind, uid, part, size) : nullptr;
    if (!target) {
      // Even when nobody wants the data its bytes must be taken off the connection, or they would
      // be parsed as the next tokens.
      readAll([](const char *, std::int64_t, std::int64_t) {});
      return true;
    }
    readAll([&](const char *B, std::int64_t N, std::int64_t Got) {
      target->WriteBuffer(B, N);
      if (uid != 0) St.Task->GetDataStreamProgress(kind, uid, part, target, Got, size);
    });
    St.Task->DataStreamComplete(kind, uid, part, target);
    // From here the stream belongs to the token and goes away with the response.
    if (target) Keep(St, List, std::make_unique<TTokenStorage>(std::unique_ptr<TStream>(target)), TokenCost<TTokenStorage>(0));
    return true;
  }

  fLiteralBuf.clear();
  readAll([&](const char *B, std::int64_t N, std::int64_t) {
    // Keeps the first kMaxImapKeptLiteral bytes; the rest is still read, so that the source stands
    // behind the literal.
    std::int64_t room = kMaxImapKeptLiteral - static_cast<std::int64_t>(fLiteralBuf.size());
    if (room > 0) fLiteralBuf.append(B, static_cast<std::size_t>(std::min(room, N)));
  });
  St.KeptLiterals += static_cast<std::int64_t>(fLiteralBuf.size());
  if (St.KeptLiterals > kMaxImapKeptLiterals) ParseError("Server response holds too many literals");
  // The literal's text counts among the kept literals above.
  Keep(St, List, std::make_unique<TTokenString>(fLiteralBuf), TokenCost<TTokenString>(0));
  // The buffer is reused between literals, but one that has grown beyond 8 KB is given back.
  if (fLiteralBuf.capacity() > 0x2000) fLiteralBuf = std::string();
  return true;
}

// ---- Transcript source

char TImapBufferSource::ReadChar() {
  // The end of the transcript counts as a closed connection, so a response cut short ends in an
  // exception rather than in nullptr.
  if (fPos >= fData.size()) throw EImapUnexpectedSocketClosedNoError(u"Connection unexpectedly closed");
  return fData[fPos++];
}

void TImapBufferSource::UngetChar(char C) {
  if (fPos == 0) throw EImapUnexpectedImapIrrecoverableErrorParsing(u"No space in buffer to UngetAnsiChar");
  // Writes the character into the data, so the next read returns C itself, whatever stood there
  // before.
  fData[--fPos] = C;
}

std::int64_t TImapBufferSource::ReadRaw(void *Buffer, std::int64_t Count) {
  // May deliver less than asked for, which readAll makes up for by looping. A Count of 0 throws as
  // well; a literal of length 0 never gets here.
  std::int64_t n = std::min<std::int64_t>(Count, static_cast<std::int64_t>(fData.size() - fPos));
  if (n <= 0) throw EImapUnexpectedSocketClosedNoError(u"Connection unexpectedly closed");
  std::memcpy(Buffer, fData.data() + fPos, static_cast<std::size_t>(n));
  fPos += static_cast<std::size_t>(n);
  return n;
}
