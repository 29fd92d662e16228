/*
 * Reads a mail message from a stream into a tree of parts that records offsets and sizes; bodies
 * are decoded later, on request. TRFCTextReader cuts the stream into lines, Parse collects them
 * into fields, and ProcessField stores each field in the message or one of its parts.
 * ParseMultipartBody then splits the body at boundary lines, and ParseNested runs a further parser
 * over parts that hold parts or messages themselves. Those parsers share one part budget and pass
 * on a growing depth, which bounds the work for deeply nested input. DecodePart goes back to the
 * stream by the recorded offsets, so the stream has to outlive the message unless the message owns
 * it.
 */
#include "msgformat/message_parser.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"

namespace {

// Upper limit of the reader's buffer. One byte of it holds the closing NUL, so a block brings at
// most 4095 bytes.
constexpr std::int64_t kMaxBlock = 4096;
// Nested windows below this size are copied into memory; larger ones are read
// through a window over the source.
constexpr std::int64_t kCopyWindowBelow = 16385;

// A line of only line-end bytes separates a header from its body. (LF alone
// is a line end too, so "a" LF is no blank line.)
bool IsBlankLine(const std::string &L) {
  // An empty string means that nothing was read, which must not pass for the blank line that ends
  // a header.
  if (L.empty()) return false;
  for (char c : L)
    if (c != '\r' && c != '\n') return false;
  return true;
}

bool StartsWithBlank(const std::string &L) { return !L.empty() && (L[0] == ' ' || L[0] == '\t'); }

// Declared ahead because the two overloads call each other: a message leads to its root part, a
// part to its embedded message.
void SetStreamDeep(TRFCMessagePart *P, TStream *S, int Depth);
// Points M and the messages below it at S. Depth grows with each step to a part as well as to a
// message, about three per embedded message, so the limit is a multiple of the nesting limit.
void SetStreamDeep(TRFCMessage *M, TStream *S, int Depth) {
  // A message read from a decoded body keeps that body as its stream.
  if (!M || M->OwnsStream() || Depth > 4 * kMaxPartNesting + 8) return;
  M->SetStream(S);
  SetStreamDeep(M->Structure(), S, Depth + 1);
}
void SetStreamDeep(TRFCMessagePart *P, TStream *S, int Depth) {
  if (!P) return;
  for (int i = 0; i < P->ChildCount(); ++i) SetStreamDeep(P->Child(i), S, Depth + 1);
  if (P->Embedded()) SetStreamDeep(P->Embedded(), S, Depth + 1);
}

// The size of the window [Start, Start + Size) without the line end that
// precedes the next boundary line.
std::int64_t WithoutBoundaryLineEnd(TStream *S, std::int64_t Start, std::int64_t Size) {
  if (Size <= 0) return Size;
  char tail[2] = {0, 0};
  // The last one or two bytes are read to the right end of tail. With Size 1 the byte lands in
  // tail[1] and tail[0] stays 0, so no CR LF pair is seen. "abc" CR LF gives 3 for 5, "abc" LF
  // gives 3 for 4. The read moves the position of S.
  std::int64_t k = std::min<std::int64_t>(Size, 2);
  S->Seek(Start + Size - k, soBeginning);
  // After a short read the tail cannot be judged, so the window keeps its size.
  if (S->Read(tail + (2 - k), k) != k) return Size;
  if (tail[0] == '\r' && tail[1] == '\n') return Size - 2;
  if (tail[1] == '\n' || tail[1] == '\r') return Size - 1;
  return Size;
}

// Sets the type a part has without a Content-Type field: a message inside a digest, plain text
// elsewhere. Text items and hashes must be set together, since the parser decides by the hashes.
// This has to run before the part's fields are processed, or it would overwrite what they say.
void SetDefaultType(TRFCMessagePart *P, bool Digest) {
  if (Digest) {
    P->SetItem(part_item::MainType, "MESSAGE");
    P->SetItem(part_item::SubType, "RFC822");
    P->fContentTypeID = mime_hash::MESSAGE;
    P->fContentSubTypeID = mime_hash::RFC822;
  } else {
    P->SetItem(part_item::MainType, "TEXT");
    P->SetItem(part_item::SubType, "PLAIN");
    P->fContentTypeID = mime_hash::TEXT;
    P->fContentSubTypeID = mime_hash::PLAIN;
  }
}

// The name of a field: an atom at its start followed by ':'. Answers the
// index of the colon, or npos when the field has no name.
std::size_t FieldNameEnd(const std::string &F, std::size_t &NameLen) {
  // NameLen counts the characters of the name alone. "Subject : x" gives NameLen 7 and answers 8,
  // the index of the colon. Control characters, blanks, DEL and the RFC 822 specials end the name;
  // bytes above 127 are accepted.
  std::size_t i = 0;
  while (i < F.size()) {
    auto c = static_cast<unsigned char>(F[i]);
    if (c <= 32 || c == 127 || IsRFC822Special(c)) break;
    ++i;
  }
  NameLen = i;
  if (i == 0) return std::string::npos;
  // Line ends are skipped as well, because ProcessField passes a whole folded field in which the
  // colon may stand on a later line.
  std::size_t j = i;
  while (j < F.size() && (F[j] == ' ' || F[j] == '\t' || F[j] == '\r' || F[j] == '\n')) ++j;
  if (j < F.size() && F[j] == ':') return j;
  if (j < F.size() && F[j] == '(') {
    // A comment between the name and the colon: let the tokenizer decide.
    TRFCTokenList tl;
    bool complete = true;
    // At most the first 4096 bytes are tokenized, so that a huge field costs no more here than a
    // short one.
    TokenizeRFC822(std::string_view(F).substr(0, std::min<std::size_t>(F.size(), 4096)), tl, complete);
    int np = 0;
    if (tl.NextSpecial(0, np) == ':') {
      std::size_t colon = F.find(':', j);
      return colon;
    }
  }
  return std::string::npos;
}

namespace h {
// Compile-time hashes, so that they can serve as case labels in ProcessField. They must equal what
// Crc32OfAnsiCI gives for the name at run time, or a field would no longer be recognized. Two
// names with the same hash in one switch would not compile.
constexpr std::uint32_t Subject = HeaderNameHash("Subject");
constexpr std::uint32_t Date = HeaderNameHash("Date");
constexpr std::uint32_t Comments = HeaderNameHash("Comments");
constexpr std::uint32_t Comment = HeaderNameHash("Comment");
constexpr std::uint32_t InReplyTo = HeaderNameHash("In-Reply-To");
constexpr std::uint32_t MessageID = HeaderNameHash("Message-ID");
constexpr std::uint32_t Newsgroups = HeaderNameHash("Newsgroups");
constexpr std::uint32_t XMailer = HeaderNameHash("X-Mailer");
constexpr std::uint32_t Mailer = HeaderNameHash("Mailer");
constexpr std::uint32_t UserAgent = HeaderNameHash("User-Agent");
constexpr std::uint32_t Organization = HeaderNameHash("Organization");
constexpr std::uint32_t XPriority = HeaderNameHash("X-Priority");
constexpr std::uint32_t Priority = HeaderNameHash("Priority");
constexpr std::uint32_t XMSMailPriority = HeaderNameHash("X-MSMail-Priority");
constexpr std::uint32_t ContentLocation = HeaderNameHash("Content-Location");
constexpr std::uint32_t References = HeaderNameHash("References");
constexpr std::uint32_t XPellamFiles = HeaderNameHash("X-Pellam-Files");
constexpr std::uint32_t XPellamMessages = HeaderNameHash("X-Pellam-Messages");
constexpr std::uint32_t ReturnPath = HeaderNameHash("Return-Path");
constexpr std::uint32_t DispNotificationTo = HeaderNameHash("Disposition-Notification-To");
constexpr std::uint32_t XConfirmReadingTo = HeaderNameHash("X-Confirm-Reading-To");
constexpr std::uint32_t ReturnReceiptTo = HeaderNameHash("Return-Receipt-To");
constexpr std::uint32_t XPellamFilesSubst = HeaderNameHash("X-Pellam-Files-Subst");
constexpr std::uint32_t ListHelp = HeaderNameHash("List-Help");
constexpr std::uint32_t ListUnsubscribe = HeaderNameHash("List-Unsubscribe");
constexpr std::uint32_t ListSubscribe = HeaderNameHash("List-Subscribe");
constexpr std::uint32_t ListPost = HeaderNameHash("List-Post");
constexpr std::uint32_t ListOwner = HeaderNameHash("List-Owner");
constexpr std::uint32_t ListArchive = HeaderNameHash("List-Archive");
constexpr std::uint32_t From = HeaderNameHash("From");
constexpr std::uint32_t To = HeaderNameHash("To");
constexpr std::uint32_t ApparentlyTo = HeaderNameHash("Apparently-To");
constexpr std::uint32_t Cc = HeaderNameHash("Cc");
constexpr std::uint32_t Bcc = HeaderNameHash("Bcc");
constexpr std::uint32_t ReplyTo = HeaderNameHash("Reply-To");
constexpr std::uint32_t Sender = HeaderNameHash("Sender");
constexpr std::uint32_t ResentFrom = HeaderNameHash("Resent-From");
constexpr std::uint32_t XSender = HeaderNameHash("X-Sender");
constexpr std::uint32_t MailingList = HeaderNameHash("Mailing-List");
constexpr std::uint32_t XMailingList = HeaderNameHash("X-Mailing-List");
constexpr std::uint32_t OriginalRecipient = HeaderNameHash("Original-Recipient");
constexpr std::uint32_t XMozillaStatus = HeaderNameHash("X-Mozilla-Status");
constexpr std::uint32_t XMozillaStatus2 = HeaderNameHash("X-Mozilla-Status2");
constexpr std::uint32_t XPellamDelay = HeaderNameHash("X-Pellam-Delay");
constexpr std::uint32_t XPellamDelayEvent = HeaderNameHash("X-Pellam-Delay-Event");
constexpr std::uint32_t XMessageTags = HeaderNameHash("X-Message-Tags");
constexpr std::uint32_t MessageTags = HeaderNameHash("Message-Tags");
constexpr std::uint32_t XPellamReferred = HeaderNameHash("X-Pellam-Referred-Message");
constexpr std::uint32_t PellamReferred = HeaderNameHash("Pellam-Referred-Message");
constexpr std::uint32_t XRssFeedUrl = HeaderNameHash("X-RSS-Feed-URL");
constexpr std::uint32_t RssFeedUrl = HeaderNameHash("RSS-Feed-URL");
constexpr std::uint32_t XRssItemId = HeaderNameHash("X-RSS-Item-ID");
constexpr std::uint32_t RssItemId = HeaderNameHash("RSS-Item-ID");
constexpr std::uint32_t XRssItemLink = HeaderNameHash("X-RSS-Item-Link");
constexpr std::uint32_t RssItemLink = HeaderNameHash("RSS-Item-Link");
constexpr std::uint32_t MimeVersion = HeaderNameHash("MIME-Version");
constexpr std::uint32_t ContentType = HeaderNameHash("Content-Type");
constexpr std::uint32_t ContentTransferEncoding = HeaderNameHash("Content-Transfer-Encoding");
constexpr std::uint32_t ContentID = HeaderNameHash("Content-ID");
constexpr std::uint32_t ContentMD5 = HeaderNameHash("Content-MD5");
constexpr std::uint32_t ContentDescription = HeaderNameHash("Content-Description");
constexpr std::uint32_t ContentDisposition = HeaderNameHash("Content-Disposition");
constexpr std::uint32_t XContentFile = HeaderNameHash("X-Content-File");
constexpr std::uint32_t XImapSize = HeaderNameHash("X-IMAP-Size");
// Fields known only by their hash.
constexpr std::uint32_t Item81 = 0xE5D94669u;
// The two hashes of a pair lead to the same item, just as two spellings of a field name do
// elsewhere in ProcessField.
constexpr std::uint32_t Item82a = 0x31081C78u, Item82b = 0xC4580D3Bu;
constexpr std::uint32_t Item103a = 0x1E4FB1D7u, Item103b = 0xB201C9BEu;
constexpr std::uint32_t Item104a = 0x97BD6343u, Item104b = 0x8E9CA54Cu;
constexpr std::uint32_t Item105a = 0x44E4133Cu, Item105b = 0xD4422F6Bu;
// Priority words.
constexpr std::uint32_t Highest = HeaderNameHash("Highest");
constexpr std::uint32_t High = HeaderNameHash("High");
constexpr std::uint32_t Urgent = HeaderNameHash("Urgent");
constexpr std::uint32_t Low = HeaderNameHash("Low");
constexpr std::uint32_t Lowest = HeaderNameHash("Lowest");
}  // namespace h

}  // namespace

// ============================================================================
// Header values

std::string UnfoldHeaderValue(std::string_view V) {
  // Trims the ends and turns each line break, with the white space after it, into one blank: " a"
  // CR LF TAB "b " becomes "a b". Blanks before a break are kept, and blanks inside a line are not
  // collapsed.
  auto isWs = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = V.size();
  while (b < e && (V[b] == ' ' || V[b] == '\t')) ++b;
  while (e > b && isWs(V[e - 1])) --e;
  std::string r;
  r.reserve(e - b);
  for (std::size_t i = b; i < e;) {
    char c = V[i];
    if (c == '\r' || c == '\n') {
      while (i < e && isWs(V[i])) ++i;
      // A value that starts with a fold, such as CR LF " x", gives "x" without a leading blank.
      if (!r.empty()) r += ' ';
      continue;
    }
    r += c == '\t' ? ' ' : c;
    ++i;
  }
  return r;
}

// The first token that is neither white space nor a comment decides, and the result lies between 1
// and 5. "1 (Highest)" gives 1 by its number and "Urgent" gives 2 by its hash; an empty value or
// an unknown word gives 3.
int NormalizePriority(std::string_view Value) {
  TRFCTokenList tl;
  bool complete = true;
  TokenizeRFC822(Value, tl, complete);
  for (int i = 0; i < tl.Count(); ++i) {
    const TRFCToken &t = tl.GetToken(i);
    if (t.fType == rttWhiteSpace || t.fType == rttComment) continue;
    if (t.fText == "1" || t.fCRC == h::Highest) return 1;
    if (t.fText == "2" || t.fCRC == h::High || t.fCRC == h::Urgent) return 2;
    if (t.fText == "4" || t.fCRC == h::Low) return 4;
    if (t.fText == "5" || t.fCRC == h::Lowest) return 5;
    return 3;
  }
  return 3;
}

// ============================================================================
// TRFCTextReader

TRFCTextReader::TRFCTextReader(TStream *aStream) : F(aStream) { Reset(0); }

// Moves the reader to AStart and loads the first block. The answer is false without a stream and
// also when there is nothing to read there, so false is no proof of an error.
bool TRFCTextReader::Reset(std::int64_t AStart) {
  FBuf.clear();
  BCurSize = BPtr = 0;
  x_EOF = true;
  if (!F) return false;
  if (AStart < 0) AStart = 0;
  F_Size = F->GetSize();
  F->Seek(AStart, soBeginning);
  // From here on fBlockEnd is the stream offset just behind the bytes loaded so far; ReadNext
  // advances it by what it really got.
  fBlockEnd = AStart;
  // The extra byte is for the NUL. A stream of 100 bytes gets a buffer of 101 and is loaded in one
  // read, one of 10000 gets 4096. The lower limit keeps the size positive when AStart lies behind
  // the end.
  BSize = std::clamp<std::int64_t>(F_Size - AStart + 1, 16, kMaxBlock);
  Buf.assign(static_cast<std::size_t>(BSize), 0);
  x_EOF = false;
  return ReadNext();
}

// Replaces the buffer by the next block and sets BPtr back to 0, so pointers into the old block
// are void. It reads on from where F stands, without a seek: nobody may move F while lines are
// still being read.
bool TRFCTextReader::ReadNext() {
  BPtr = 0;
  BCurSize = 0;
  if (!F || Buf.empty()) {
    x_EOF = true;
    return false;
  }
  std::int64_t n = F->Read(Buf.data(), BSize - 1);
  if (n < 0) n = 0;
  // NUL bytes read as blanks, so that line and field texts never end early.
  char *p = Buf.data();
  // The search goes on behind each replaced byte and ends when memchr finds no more, at the latest
  // with a length of 0.
  for (char *z = p, *end = p + n; (z = static_cast<char *>(std::memchr(z, 0, static_cast<std::size_t>(end - z))));)
    *z++ = ' ';
  p[n] = 0;
  BCurSize = n;
  fBlockEnd += n;
  // Set as soon as the last block is loaded, while its bytes are still unread. Readers therefore
  // have to compare BPtr with BCurSize before they look at this flag.
  x_EOF = n == 0 || fBlockEnd >= F_Size;
  return n > 0;
}

// Looks at the next character without consuming it; callers advance BPtr themselves. It may load a
// new block. The answer 0 means the end without doubt, since ReadNext has turned NUL bytes into
// blanks.
char TRFCTextReader::NextChar() {
  if (BPtr >= BCurSize) {
    if (x_EOF) return 0;
    ReadNext();
    if (BPtr >= BCurSize) return 0;
  }
  return Buf[static_cast<std::size_t>(BPtr)];
}

// Appends one line with its line end to FBuf and answers the number of bytes taken, 0 at the end
// of input. FBuf is not cleared here, so callers clear it first unless they want to join lines.
// With CRLF set, a lone LF is ordinary text. A last line without a line end is returned as it is.
std::int64_t TRFCTextReader::NextString(bool CRLF) {
  std::int64_t consumed = 0;
  for (;;) {
    if (BPtr >= BCurSize) {
      if (x_EOF || !ReadNext()) return consumed;
    }
    const char *p = Buf.data() + BPtr;
    std::size_t len = static_cast<std::size_t>(BCurSize - BPtr);
    // The first CR or LF ends the line, wherever the other kind occurs.
    const char *e = static_cast<const char *>(std::memchr(p, '\r', len));
    if (!CRLF) {
      // The LF is searched just up to the CR found before, so the nearer of the two wins and the
      // search does not run past the line.
      const char *lf = static_cast<const char *>(std::memchr(p, '\n', e ? static_cast<std::size_t>(e - p) : len));
      if (lf) e = lf;
    }
    // Copied now, because NextChar below may load another block over the buffer that e points
    // into.
    const char E = e ? *e : '\r';
    // No line end in this block: the rest is kept and the line goes on in the next block, so a
    // line may be longer than the buffer.
    if (!e) {
      FBuf.append(p, len);
      consumed += static_cast<std::int64_t>(len);
      BPtr = BCurSize;
      continue;
    }
    std::size_t n = static_cast<std::size_t>(e - p) + 1;
    FBuf.append(p, n);
    consumed += static_cast<std::int64_t>(n);
    BPtr += static_cast<std::int64_t>(n);
    // NextChar looks across the block border, so a CR at the end of one block and the LF at the
    // start of the next still form one line end. A lone CR ends a line too.
    if (E == '\r') {
      // "\r\r\n" ends one line.
      while (NextChar() == '\r') {
        FBuf += '\r';
        ++BPtr;
        ++consumed;
      }
      if (NextChar() == '\n') {
        FBuf += '\n';
        ++BPtr;
        ++consumed;
      }
    }
    // An LF ends exactly one line, so that the blank line after a header
    // of an LF-only message is seen.
    return consumed;
  }
}

// Recognizes "begin 644 name" in the current line, in any case and with leading blanks. FN stays
// empty when the answer is false. The mode needs at least one hexadecimal digit with a blank
// behind it, so "begin with" is refused at the "w".
bool TRFCTextReader::IsUUEStart(std::u16string &FN) {
  FN.clear();
  std::size_t i = 0;
  const std::string &L = FBuf;
  while (i < L.size() && (L[i] == ' ' || L[i] == '\t')) ++i;
  if (L.size() - i < 6 || LowerCaseAsciiA(std::string_view(L).substr(i, 6)) != "begin ") return false;
  i += 6;
  while (i < L.size() && (L[i] == ' ' || L[i] == '\t')) ++i;
  std::size_t hexStart = i;
  while (i < L.size() && std::isxdigit(static_cast<unsigned char>(L[i]))) ++i;
  if (i == hexStart || i >= L.size() || (L[i] != ' ' && L[i] != '\t')) return false;
  while (i < L.size() && (L[i] == ' ' || L[i] == '\t')) ++i;
  std::string name;
  if (i < L.size() && L[i] == '"') {
    ++i;
    while (i < L.size() && L[i] != '"') {
      auto c = static_cast<unsigned char>(L[i]);
      // Control characters end the name, which also keeps the line end out of it.
      if (c < 32) break;
      // Inside quotes a backslash takes the next character literally, so an escaped quote does not
      // end the name.
      if (c == '\\' && i + 1 < L.size()) c = static_cast<unsigned char>(L[++i]);
      name += static_cast<char>(c);
      ++i;
    }
  } else {
    while (i < L.size()) {
      auto c = static_cast<unsigned char>(L[i]);
      if (c < 32) break;
      // A name that does not start with a quote may not contain one; such a line is taken for
      // ordinary text.
      if (c == '"') return false;
      name += static_cast<char>(c);
      ++i;
    }
  }
  for (char &c : name)
    if (c == '*' || c == '<' || c == '>' || c == '?' || c == '|') c = '_';
  // Only a safe single name, never a path.
  FN = MakeSafeFileName(ExtractSafeFileName(DecodeUtf8OrAnsi(name)));
  return true;
}

namespace {
// The characters of a uuencoded data line: the count N and the text needed.
bool UULine(const std::string &L, int &N, std::size_t &Need) {
  if (L.empty()) return false;
  auto c = static_cast<unsigned char>(L[0]);
  if (c <= 31) return false;
  N = (c == '`') ? 0 : ((c - 32) & 63);
  // Three bytes take four characters, and the text is rounded up to whole groups of four. "M" is
  // 77, so N is 45 and Need is (182 / 3 + 3) / 4 * 4 = 60; for N = 1 it is 4. The count character
  // itself is not included.
  Need = ((static_cast<std::size_t>(N) * 4 + 2) / 3 + 3) / 4 * 4;
  return true;
}
std::string UUChars(const std::string &L, std::size_t Need) {
  // Skips the count character. Callers have checked that Need characters follow it.
  std::string s = L.substr(1, Need);
  for (char &ch : s)
    if (static_cast<unsigned char>(ch) < 32) ch = ' ';
  return s;
}
std::string StripLineEnd(const std::string &L) {
  std::size_t e = L.size();
  while (e > 0 && (L[e - 1] == '\r' || L[e - 1] == '\n')) --e;
  return L.substr(0, e);
}
}  // namespace

// Tells whether the current line can be uuencoded data: long enough for its count, with each
// needed character valid for the coder. Ordinary words tend to fail on the length: "Hello" starts
// with "H", which means 40 bytes and 56 characters. Characters beyond the needed ones are not
// looked at.
bool TRFCTextReader::IsUUEStr() {
  std::string L = StripLineEnd(FBuf);
  int n = 0;
  std::size_t need = 0;
  if (!UULine(L, n, need) || n > 64) return false;
  if (L.size() < need + 1) return false;
  const std::uint8_t *x = UUCoder().XChars();
  for (char ch : UUChars(L, need))
    if (x[static_cast<unsigned char>(ch)] >= 64) return false;
  return true;
}

// Decodes data lines into FS up to the line with count 0. True needs a following "end" line, or
// the end of input right after the zero line, and a successful flush. On the false returns inside
// the loop, what was decoded before still reaches FS if it can be written, because the writer's
// destructor flushes.
bool TRFCTextReader::UUDecode(TStream *FS) {
  if (!FS) return false;
  TStreamBufWriter w(FS);
  bool first = IsUUEStr();  // a data line already read is decoded first
  std::string out;
  for (;;) {
    if (!first) {
      if (Eof()) return false;
      FBuf.clear();
      if (NextString(false) == 0) return false;
    }
    first = false;
    std::string L = StripLineEnd(FBuf);
    // Empty lines between data lines are skipped. The test also rules out the inputs UULine
    // refuses, which is why its result is not checked below.
    if (L.empty() || static_cast<unsigned char>(L[0]) < 32) continue;
    int n = 0;
    std::size_t need = 0;
    UULine(L, n, need);
    if (n == 0) {
      if (Eof()) return w.Flush();
      FBuf.clear();
      NextString(false);
      std::string e = TrimA(FBuf);
      return w.Flush() && LowerCaseAsciiA(e.substr(0, 3)) == "end";
    }
    if (L.size() < need + 1) return false;
    // Room for the whole groups of four: their bytes may exceed the count. A line for one byte has
    // four characters, which stand for three bytes, and just n of them are written.
    out.assign(need + 4, '\0');
    int got = UUCoder().Decode(UUChars(L, need), out.data());
    if (got < n) return false;
    if (!w.Write(out.data(), n)) return false;
  }
}

// Decodes all of F from its start, wherever the reader stands, while DecodeQP begins at the
// current line position.
bool TRFCTextReader::Decode64(TStream *FS) {
  if (!FS) return true;
  if (!F) return false;
  F->Seek(0, soBeginning);
  return Base64Coder().DecodeStream(*F, *FS);
}

bool TRFCTextReader::DecodeQP(TStream *FS) {
  if (!FS || !F) return false;
  // F itself has been read ahead by a block, so it is set back to the position the reader has
  // really reached.
  F->Seek(CurPos(), soBeginning);
  bool ok = DecodeQuotedPrintableStream(*F, *FS);
  // Puts the reader at the end: the decoder has moved F, and the buffered block no longer fits its
  // position.
  Reset(F_Size);
  return ok;
}

// Decides how a header line goes on from the one before. PrevLength is the length of that line
// without its line end, 0 before the first. A line of blanks and a line end counts as a
// continuation, so it does not end the header. Callers test for a blank line first, since here it
// would come out as Other.
THeaderLine ClassifyHeaderLine(const std::string &Line, std::size_t PrevLength) {
  if (StartsWithBlank(Line)) return THeaderLine::Continuation;
  std::size_t nameLen = 0;
  if (FieldNameEnd(Line, nameLen) != std::string::npos) return THeaderLine::Field;
  // Some gateways cut long values at a fixed width and forget the blank
  // that folds the rest: a run without blanks after a line that long is the
  // rest of that field, not the first line of the body.
  constexpr std::size_t kCutWidth = 76;
  if (PrevLength >= kCutWidth && Line.find_first_of(" \t") == std::string::npos && !IsBlankLine(Line))
    return THeaderLine::Continuation;
  return THeaderLine::Other;
}

std::size_t LineLengthWithoutEnd(const std::string &Line) {
  std::size_t n = Line.size();
  while (n > 0 && (Line[n - 1] == '\r' || Line[n - 1] == '\n')) --n;
  return n;
}

// With B = "xy", "--xy" opens a part and "--xy--" closes the list, while "--xyz" and "--xy-" are
// neither. The check of the character behind B matters when one boundary is the beginning of
// another. Text after a blank is tolerated. B must not be empty, which Parse ensures.
bool IsBoundaryLine(const std::string &L, const std::string &B, bool &Closing) {
  Closing = false;
  if (L.size() < B.size() + 2 || L[0] != '-' || L[1] != '-') return false;
  if (std::memcmp(L.data() + 2, B.data(), B.size()) != 0) return false;
  const std::size_t i = B.size() + 2;
  if (i == L.size() || L[i] == '\r' || L[i] == '\n' || L[i] == ' ' || L[i] == '\t') return true;
  if (L.compare(i, 2, "--") == 0) {
    Closing = true;
    return true;
  }
  return false;
}

// ============================================================================
// TStreamBufWriter

TStreamBufWriter::TStreamBufWriter(TStream *AFS) : FS(AFS), BB(16384) {}

// A destructor must not raise: it runs while a stream's error unwinds the
// decoder, and a second error there would end the program. What a failed
// write left unwritten is dropped; the raised error already says so.
TStreamBufWriter::~TStreamBufWriter() {
  try {
    Flush();
  } catch (...) {
  }
}

// Answers true when nothing was pending, and false on a short write or without a stream. The
// buffer counts as empty afterwards in either case.
bool TStreamBufWriter::Flush() {
  if (BPs == 0) return true;
  // Emptied before the write: a write that raises is not tried again.
  const std::int64_t pending = BPs;
  BPs = 0;
  std::int64_t n = FS ? FS->Write(BB.data(), pending) : 0;
  return n == pending;
}

bool TStreamBufWriter::Write(const void *B, std::int64_t Sz) {
  if (Sz <= 0) return true;
  const auto bsz = static_cast<std::int64_t>(BB.size());
  // What is buffered has to go out first to keep the order of the bytes. A piece of at least the
  // buffer's size is then written directly: with 100 bytes pending, a piece of 20000 causes two
  // writes and no copy.
  if (Sz + BPs > bsz) {
    if (!Flush()) return false;
    if (Sz >= bsz) return FS && FS->Write(B, Sz) == Sz;
  }
  std::memcpy(BB.data() + BPs, B, static_cast<std::size_t>(Sz));
  BPs += Sz;
  if (BPs == bsz) return Flush();
  return true;
}

// ============================================================================
// TRFCMessageParser

TRFCFileCheckEvent &GlobalFileCheckHandler() {
  // Made on first use and shared by the parsers and messages that have no handler of their own.
  static TRFCFileCheckEvent handler;
  return handler;
}

// What must be remembered from one field to the next within a header; it starts afresh for each
// part. The positions in Seen are the values ProcessField gives to firstOnly.
struct TRFCMessageParser::THeaderState {
  // First occurrences of Content-Type, Content-Transfer-Encoding,
  // Content-Location, MIME-Version, Message-ID, Date and Subject.
  bool Seen[7] = {};
  // Items that repeated fields append to (address fields, all References,
  // the kept-file lists), collected here and stored once at the end of the
  // header: storing the growing text for every field would make a header of
  // many such fields take quadratic time.
  std::map<std::int32_t, std::string> Appended;
};

TRFCMessageParser::TRFCMessageParser(TStream *aStream) : TRFCTextReader(aStream) {}

TRFCMessageParser::~TRFCMessageParser() = default;

// The length is cut to that of the line, so a short line is not read past its end.
std::uint32_t TRFCMessageParser::GetFBufHeading(std::int64_t ALen) const {
  return GetBufHeading(FBuf.data(), std::min<std::int64_t>(ALen, static_cast<std::int64_t>(FBuf.size())));
}

std::uint32_t TRFCMessageParser::GetFBufHeadingEx(std::int64_t ALen, char StopChar) const {
  return GetBufHeadingEx(FBuf.data(), std::min<std::int64_t>(ALen, static_cast<std::int64_t>(FBuf.size())),
                         StopChar);
}

// Hands the message over to the caller. Its pointer to the parser is cleared because the message
// may live longer. Afterwards the parser has no message, and its DecodePart does nothing.
std::unique_ptr<TRFCMessage> TRFCMessageParser::TakeMessage() {
  if (fMsg) fMsg->fParser = nullptr;
  return std::move(fMsg);
}

// Stores one complete field, folds included, and empties Field to release its memory. In a part's
// header the known fields go to Part and the others to its list of unparsed fields. In a message
// header most known fields are stored and listed there as well.
void TRFCMessageParser::ProcessField(std::string &Field, TRFCMessagePart *Part, bool IsMessageHeader,
                                     THeaderState &St) {
  std::size_t nameLen = 0;
  std::size_t colon = FieldNameEnd(Field, nameLen);
  // A field without a name is dropped, such as the mbox envelope line or a continuation with
  // nothing before it.
  if (colon == std::string::npos) return;
  std::string name = Field.substr(0, nameLen);
  std::uint32_t hash = Crc32OfAnsiCI(name);
  // This view points into Field and is valid until Field is emptied below; name and value are
  // copies.
  std::string_view rest = std::string_view(Field).substr(colon + 1);
  std::string value = UnfoldHeaderValue(rest);
  // The raw field is not needed any more: a huge one costs its size once less.
  Field = std::string();

  // The tokens are cut only as far as the field's reader needs them.
  TRFCTokenList tokens;
  bool tokenized = false;
  // Attaches the tokens on first use and at most once, so fields stored as plain text skip that
  // work. value must not change after that.
  auto toks = [&]() -> const TRFCTokenList & {
    if (!tokenized) {
      tokens.Attach(value);
      tokenized = true;
    }
    return tokens;
  };
  // Stores the first MIME parameter of the value. For the transfer encoding the hash is kept as
  // well, because DecodeBodyWindow chooses its decoder by it and not by the text.
  auto simple = [&](std::int32_t Item) {
    std::string p;
    toks().GetMimeParam(0, p);
    if (Item == part_item::TransferEncoding) {
      p = UpperCaseAsciiA(p);
      Part->fEncodingID = Crc32OfAnsiCI(p);
    }
    Part->SetItem(Item, p);
  };

  TRFCMessage *M = fMsg.get();
  if (!IsMessageHeader) {
    bool acted = true;
    switch (hash) {
      case h::ContentType: Part->GetContent(toks(), 0); break;
      case h::ContentTransferEncoding: simple(part_item::TransferEncoding); break;
      case h::ContentID: simple(part_item::ContentID); break;
      case h::ContentMD5: simple(part_item::ContentMD5); break;
      case h::ContentLocation: Part->SetItem(part_item::ContentLocation, value); break;
      case h::ContentDescription: Part->SetItem(part_item::Description, value); break;
      case h::ContentDisposition: Part->ParseDisposition(toks(), 0); break;
      case h::XContentFile:
        // DecodePart takes the named file in place of the part's body, so the name is accepted for
        // messages of local origin; in others the field is just kept as unparsed text.
        if (LocalOrigin) Part->SetItem(part_item::ContentFile, value);
        else acted = false;
        break;
      case h::XImapSize: Part->SetItem(part_item::RemoteSize, value); break;
      case h::Item81: Part->SetItem(part_item::HashOnlyField, value); break;
      default: acted = false;
    }
    if (!acted) Part->AddUnparsed(name, value);
    return;
  }

  // Keeps the addresses twice: as text, where two To fields "a" and "b" become "a, b", and as
  // entries of the address list. To and Apparently-To share both. The text reaches its item when
  // Parse has read the whole header.
  auto address = [&](std::int32_t Item, int List) {
    std::string &all = St.Appended[Item];
    std::string v = TrimA(value);
    if (!all.empty() && !v.empty()) all.append(", ").append(v);
    else if (all.empty()) all = std::move(v);
    M->EnsureAddresses(List)->AddFromList(toks(), 0);
  };
  auto appendComma = [&](std::int32_t Item) {
    std::string &all = St.Appended[Item];
    if (all.empty()) all = value;
    else all.append(",").append(value);
  };
  // An index into St.Seen for fields of which just the first is listed as unparsed, or -1 for
  // fields listed each time. To, Cc and Bcc clear the unparsed flag and are not listed at all.
  int firstOnly = -1;
  bool unparsed = true;
  switch (hash) {
    case h::Subject: M->SetItem(1, value); firstOnly = 6; break;
    case h::Date:
      M->SetItem(2, value);
      toks().GetDate(0, &M->fDate, &M->fDateEx);
      firstOnly = 5;
      break;
    case h::Comments: case h::Comment: M->SetItem(3, value); break;
    case h::InReplyTo: M->SetItem(4, value); break;
    case h::MessageID: M->SetItem(5, value); firstOnly = 4; break;
    case h::Newsgroups: M->SetItem(6, value); break;
    case h::XMailer: case h::Mailer: M->SetItem(7, value); break;
    case h::UserAgent:
      // X-Mailer and Mailer have priority in either order: they overwrite the item, while
      // User-Agent fills it just when it is empty.
      if (M->GetItem(7).empty()) M->SetItem(7, value);
      break;
    case h::Organization: M->SetItem(11, value); break;
    case h::XPriority: case h::Priority: case h::XMSMailPriority:
      M->SetItem(14, std::to_string(NormalizePriority(value)));
      break;
    case h::ContentLocation: M->SetItem(16, value); firstOnly = 2; break;
    case h::References: {
      // Item 24 gets the value of this field alone; item 57 gathers all References fields, joined
      // by blanks.
      M->SetItem(24, value);
      std::string &all = St.Appended[57];
      if (all.empty()) all = value;
      else all.append(" ").append(value);
      break;
    }
    case h::XPellamFiles:
      if (LocalOrigin) appendComma(39);
      break;
    case h::XPellamMessages:
      if (LocalOrigin) appendComma(40);
      break;
    case h::ReturnPath: M->SetItem(41, value); break;
    case h::DispNotificationTo: case h::XConfirmReadingTo: M->SetItem(49, value); break;
    case h::ReturnReceiptTo: M->SetItem(50, value); break;
    case h::XPellamFilesSubst:
      if (LocalOrigin) M->SetItem(51, value);
      break;
    case h::ListHelp: M->SetItem(64, value); break;
    case h::ListUnsubscribe: M->SetItem(65, value); break;
    case h::ListSubscribe: M->SetItem(66, value); break;
    case h::ListPost: M->SetItem(67, value); break;
    case h::ListOwner: M->SetItem(68, value); break;
    case h::ListArchive: M->SetItem(69, value); break;
    case h::From: address(74, TRFCMessage::alFrom); break;
    case h::To: address(75, TRFCMessage::alTo); unparsed = false; break;
    case h::ApparentlyTo: address(75, TRFCMessage::alTo); break;
    case h::Cc: address(76, TRFCMessage::alCc); unparsed = false; break;
    case h::Bcc: address(77, TRFCMessage::alBcc); unparsed = false; break;
    case h::ReplyTo: address(78, TRFCMessage::alReplyTo); break;
    case h::Sender: case h::ResentFrom: address(79, TRFCMessage::alSender); break;
    case h::XSender: address(80, TRFCMessage::alXSender); break;
    case h::MailingList: case h::XMailingList: M->SetItem(83, value); break;
    case h::OriginalRecipient: M->SetItem(93, value); break;
    case h::XMozillaStatus: M->SetItem(106, value); break;
    case h::XMozillaStatus2: M->SetItem(107, value); break;
    case h::XPellamDelay: M->SetItem(108, value); break;
    case h::XPellamDelayEvent: M->SetItem(109, value); break;
    case h::XMessageTags: case h::MessageTags: M->SetItem(112, value); break;
    case h::XPellamReferred: case h::PellamReferred: M->SetItem(113, value); break;
    case h::XRssFeedUrl: case h::RssFeedUrl: M->SetItem(118, value); break;
    case h::XRssItemId: case h::RssItemId: M->SetItem(119, value); break;
    case h::XRssItemLink: case h::RssItemLink: M->SetItem(120, value); break;
    case h::MimeVersion: firstOnly = 3; break;
    case h::ContentType: Part->GetContent(toks(), 0); firstOnly = 0; break;
    case h::ContentTransferEncoding: simple(part_item::TransferEncoding); firstOnly = 1; break;
    case h::ContentID: simple(part_item::ContentID); break;
    case h::ContentMD5: simple(part_item::ContentMD5); break;
    case h::ContentDescription: Part->SetItem(part_item::Description, value); break;
    case h::ContentDisposition: Part->ParseDisposition(toks(), 0); break;
    case h::XContentFile:
      if (LocalOrigin) Part->SetItem(part_item::ContentFile, value);
      break;
    case h::XImapSize: Part->SetItem(part_item::RemoteSize, value); break;
    case h::Item81: M->SetItem(81, value); break;
    case h::Item82a: case h::Item82b: M->SetItem(82, value); break;
    case h::Item103a: case h::Item103b: M->SetItem(103, value); break;
    case h::Item104a: case h::Item104b: M->SetItem(104, value); break;
    case h::Item105a: case h::Item105b: M->SetItem(105, value); break;
    default: break;
  }
  if (!unparsed) return;
  if (firstOnly >= 0) {
    if (St.Seen[firstOnly]) return;
    St.Seen[firstOnly] = true;
  }
  Part->AddUnparsed(name, value);
}

// Reads the header first, then the body, and opens nested parts last. The returned message still
// belongs to the parser until TakeMessage is called.
TRFCMessage *TRFCMessageParser::Parse() {
  fMsg = std::make_unique<TRFCMessage>(F);
  fMsg->fParser = this;
  fMsg->OnFindLost = OnFindLost;
  fMsg->fLocalOrigin = LocalOrigin;
  // A reader that has just been made stands at the start already.
  if (CurPos() != 0 || fBlockEnd != BCurSize || !FBuf.empty() || F_Size != (F ? F->GetSize() : 0)) Reset(0);
  TRFCMessagePart *root = fMsg->Structure();
  THeaderState st;
  // An outermost parser counts with its own budget and fills it again for each run. A nested one
  // gets the pointer of its parent, so the limit covers the whole tree and not each level.
  if (!PartBudget || PartBudget == &fOwnBudget) {
    fOwnBudget = kMaxPartsPerMessage;
    PartBudget = &fOwnBudget;
  }

  // The header ends at the first blank line, which belongs to it, or before
  // the first line that is neither a field nor the continuation of one: that
  // line starts the body. A message that begins with a blank line has an
  // empty header.
  std::string field;
  // Stays -1 when the input ends inside the header; the header then covers the whole stream.
  std::int64_t headerEnd = -1;
  std::size_t prevLength = 0;
  for (bool first = true;; first = false) {
    FBuf.clear();
    // Taken before the line is read, since a line that turns out to be body text must not be
    // counted to the header.
    std::int64_t lineStart = CurPos();
    if (NextString(false) == 0) break;
    if (IsBlankLine(FBuf)) {
      ++root->fHeaderLines;
      headerEnd = CurPos();
      break;
    }
    const THeaderLine kind = ClassifyHeaderLine(FBuf, prevLength);
    // A first line "From ..." without a colon is an mbox envelope line: it
    // stays in the header and is no field.
    if (kind == THeaderLine::Other && !(first && FBuf.compare(0, 5, "From ") == 0)) {
      headerEnd = lineStart;
      break;
    }
    // The length of the last line and not of the joined field, as the rule for cut lines in
    // ClassifyHeaderLine looks at a single line.
    prevLength = LineLengthWithoutEnd(FBuf);
    const bool continuation = kind == THeaderLine::Continuation;
    ++root->fHeaderLines;
    if (continuation && !field.empty()) {
      field += FBuf;
    } else {
      if (!field.empty()) ProcessField(field, root, true, st);
      // A field is known to be complete when the next one starts, so the previous one is processed
      // first. The swap moves the text without copying; what FBuf gets in return is cleared at the
      // top of the loop.
      field.swap(FBuf);
    }
  }
  // No further line pushes out the last field, so it is processed here. This has to come before
  // the collected texts are stored.
  if (!field.empty()) ProcessField(field, root, true, st);
  field = std::string();
  for (auto &[item, text] : st.Appended) {
    fMsg->SetItem(item, text);
    text = std::string();
  }
  FBuf.clear();
  if (headerEnd < 0) headerEnd = F_Size;
  root->fStart = 0;
  // The header size is a 32-bit field, so larger values are capped instead of wrapping to a
  // negative size.
  root->fHeaderSize = static_cast<std::int32_t>(std::min<std::int64_t>(headerEnd - root->fStart, INT32_MAX));
  fMsg->fSize = F_Size;
  root->fSize = F_Size;
  root->fLines = root->fHeaderLines;

  // A multipart type without a boundary cannot be split and is handled like a single body.
  if (root->IsMultipart() && !root->GetItem(part_item::Boundary).empty()) {
    ParseMultipartBody(root);
  } else {
    // A message with a single body gets one child with the fields of the root. The loop below can
    // then open it like a part of a multipart message, for example when the message itself is of
    // type message/rfc822.
    auto copy = std::make_unique<TRFCMessagePart>(root);
    copy->Assign(root);
    // The copy sits where the root does.
    copy->fStart = 0;
    root->AddPart(copy.release());
  }
  // At the nesting limit the parts stay in the tree unopened. Nested parts wait until the body has
  // been scanned, because ParseNested moves F while the line reader counts on its position.
  if (Depth < kMaxPartNesting) {
    for (int i = 0; i < root->ChildCount(); ++i) {
      TRFCMessagePart *c = root->Child(i);
      if (c->fSize <= 0) continue;
      bool nest = (c->IsMultipart() && !c->GetItem(part_item::Boundary).empty()) ||
                  (c->fContentTypeID == mime_hash::MESSAGE &&
                   (c->fContentSubTypeID == mime_hash::RFC822 || c->fContentSubTypeID == mime_hash::GLOBAL ||
                    c->fContentSubTypeID == mime_hash::EXTERNAL_BODY));
      if (nest) ParseNested(c);
    }
  }
  fMsg->Pack();
  return fMsg.get();
}

// Splits the body that follows the current position into children of Root. cur is the open part,
// null in the preamble and after the closing boundary; inHeader tells whether its header is still
// being read. Offsets of children are relative to the position of Root.
void TRFCMessageParser::ParseMultipartBody(TRFCMessagePart *Root) {
  const std::string boundary = Root->GetItem(part_item::Boundary);
  const bool digest = Root->fContentSubTypeID == mime_hash::DIGEST;
  const std::int64_t rootPos = Root->GetPos();
  TRFCMessagePart *cur = nullptr;
  bool inHeader = false, closed = false;
  std::size_t prevLength = 0;  // of the part header's last line
  std::string field;
  THeaderState st;
  auto endHeader = [&]() {
    if (!field.empty()) ProcessField(field, cur, false, st);
    field.clear();
  };
  for (;;) {
    FBuf.clear();
    std::int64_t lineStart = CurPos();
    if (NextString(false) == 0) break;
    ++Root->fLines;
    // Behind the closing boundary lines are read just to be counted, and boundary lines there no
    // longer open parts.
    if (closed) continue;
    bool closing = false;
    // FBuf has at least one character here, as NextString answered more than 0. With the budget
    // used up, an opening boundary counts as text of the current part, so no bytes are lost; a
    // closing one still ends it.
    if (FBuf[0] == '-' && IsBoundaryLine(FBuf, boundary, closing) && (closing || *PartBudget > 0)) {
      if (cur) {
        // A part at absolute offset 200 before a boundary line at 350 gets size 150. That includes
        // its header and the line end before the boundary, which WithoutBoundaryLineEnd takes off
        // when the body is used.
        cur->fSize = lineStart - (rootPos + cur->fStart);
        // The boundary came before a blank line: the part is all header and has no body.
        if (inHeader) {
          endHeader();
          cur->fHeaderSize = static_cast<std::int32_t>(std::min<std::int64_t>(cur->fSize, INT32_MAX));
          cur->fLines = cur->fHeaderLines;
          inHeader = false;
        }
      }
      cur = nullptr;
      if (closing) {
        closed = true;
        continue;
      }
      --*PartBudget;
      auto np = std::make_unique<TRFCMessagePart>(Root);
      SetDefaultType(np.get(), digest);
      std::int64_t after = CurPos();
      np->fStart = after - rootPos;
      // Provisional: the part reaches to the end of the stream until a later boundary corrects it.
      // A last part without a closing boundary keeps this size.
      np->fSize = F_Size - after;
      cur = np.get();
      // Root owns the part from here on; cur just refers to it.
      Root->AddPart(np.release());
      inHeader = true;
      prevLength = 0;
      st = THeaderState();
      continue;
    }
    if (!cur) continue;  // the preamble
    ++cur->fLines;
    if (!inHeader) continue;
    const bool blank = IsBlankLine(FBuf);
    // For a blank line the kind is a placeholder that keeps it out of the branch for body text; it
    // is handled by its own test below.
    const THeaderLine kind = blank ? THeaderLine::Field : ClassifyHeaderLine(FBuf, prevLength);
    if (kind == THeaderLine::Other) {
      // A line that is no field ends the part's header and starts its body.
      endHeader();
      // The header ends before this line, which is already counted in fLines but not in
      // fHeaderLines.
      cur->fHeaderSize =
          static_cast<std::int32_t>(std::min<std::int64_t>(lineStart - (rootPos + cur->fStart), INT32_MAX));
      inHeader = false;
      continue;
    }
    prevLength = LineLengthWithoutEnd(FBuf);
    ++cur->fHeaderLines;
    if (blank) {
      endHeader();
      // CurPos stands behind the blank line, so that line belongs to the header and the body
      // starts right after it.
      cur->fHeaderSize =
          static_cast<std::int32_t>(std::min<std::int64_t>(CurPos() - (rootPos + cur->fStart), INT32_MAX));
      inHeader = false;
    } else if (kind == THeaderLine::Continuation && !field.empty()) {
      field += FBuf;
    } else {
      endHeader();
      field.swap(FBuf);
    }
  }
  // The input ended inside a part's header, so the last field is still open and the whole part
  // counts as header.
  if (cur && inHeader) {
    endHeader();
    cur->fHeaderSize = static_cast<std::int32_t>(std::min<std::int64_t>(cur->fSize, INT32_MAX));
  }
  FBuf.clear();
}

namespace {

// Decodes the body window [Start, Start + Size) of Src by the transfer
// encoding Enc into FS: quoted-printable, base64, uuencode, or as it is.
void DecodeBodyWindow(TStream *Src, std::int64_t Start, std::int64_t Size, std::uint32_t Enc, TStream *FS) {
  // The window makes the body start at 0, as Decode64 expects. The results of the decoders are not
  // passed on, so what they managed to write stays in FS.
  TPartialStream win(Src, Start, Size, false);
  TRFCTextReader r(&win);
  if (Enc == mime_hash::QUOTED_PRINTABLE) {
    r.DecodeQP(FS);
  } else if (Enc == mime_hash::BASE64) {
    r.Decode64(FS);
  } else if (IsUUEncodingHash(Enc)) {
    // Text before the encoded data is skipped, and decoding stops after the first encoded block.
    while (!r.Eof()) {
      r.ClearLine();
      if (r.NextString(false) == 0) break;
      std::u16string fn;
      if (r.IsUUEStart(fn)) {
        r.ClearLine();
        // Loads the first data line, which UUDecode then finds in the line buffer and decodes
        // before it reads on.
        r.NextString(false);
        r.UUDecode(FS);
        break;
      }
      // Without a "begin" line the first line that looks like data starts the block.
      if (r.IsUUEStr()) {
        r.UUDecode(FS);
        break;
      }
    }
  } else {
    win.Seek(0, soBeginning);
    std::vector<char> b(65536);
    for (;;) {
      std::int64_t n = win.Read(b.data(), static_cast<std::int64_t>(b.size()));
      if (n <= 0 || FS->Write(b.data(), n) != n) break;
    }
  }
}

}  // namespace

// Parses a child as a message of its own. A message part keeps the result as its embedded message;
// a multipart child takes over the parts found and the message around them is discarded. Errors
// are logged and leave the child unopened, so the rest of the tree survives.
void TRFCMessageParser::ParseNested(TRFCMessagePart *Child) {
  const bool isMessage = Child->fContentTypeID == mime_hash::MESSAGE;
  std::int64_t ws = Child->GetPos(), wl = Child->fSize;
  // An embedded message begins behind the part's header. A multipart child keeps its header in the
  // window, because the nested parser learns the boundary from it.
  if (isMessage) {
    ws += Child->fHeaderSize;
    wl -= Child->fHeaderSize;
  }
  if (ws >= F_Size) return;
  // A truncated stream may end before the recorded size, so the window is cut to what is there.
  wl = std::min(wl, F_Size - ws);
  if (Child->Owner() && Child->Owner()->IsMultipart()) wl = WithoutBoundaryLineEnd(F, ws, wl);
  if (wl <= 0) return;
  std::unique_ptr<TStream> window;
  // A message sent base64 or quoted-printable encoded (RFC 2046 forbids it,
  // but it is common) is parsed from its decoded body, which the embedded
  // message then keeps as its own stream.
  const bool decoded = isMessage && Child->HoldsEncodedMessage();
  try {
    if (decoded) {
      auto body = std::make_unique<TMemoryStream>();
      DecodeBodyWindow(F, ws, wl, Child->fEncodingID, body.get());
      body->Seek(0, soBeginning);
      window = std::move(body);
    } else if (wl < kCopyWindowBelow) {
      std::string data(static_cast<std::size_t>(wl), '\0');
      F->Seek(ws, soBeginning);
      std::int64_t got = F->Read(data.data(), wl);
      // A short read shrinks the copy, so the nested parser sees no filler bytes.
      data.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
      window = std::make_unique<TMemoryStream>(std::move(data));
    } else {
      window = std::make_unique<TPartialStream>(F, ws, wl, false);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"MessageLoader", &e);
    return;
  }
  try {
    // The message refers to the window, which goes away when this function ends. It must therefore
    // take over the window or be pointed at F before that.
    std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(window.get(), LocalOrigin, Depth + 1, PartBudget);
    if (decoded) {
      m->SetOwnedStream(std::shared_ptr<TStream>(std::move(window)));
    } else {
      // Positions inside are reached through the part that holds them, so
      // the nested message reads from the same source as this one.
      SetStreamDeep(m.get(), F, 0);
    }
    if (isMessage) {
      Child->SetEmbedded(std::move(m));
    } else {
      TRFCMessagePart *r = m->Structure();
      std::int64_t shift = r->fStart;
      // The children are moved with their ownership. Their offsets count from r, which covers the
      // same window as Child, so they need no more than the offset of r itself.
      for (auto &k : r->TakeChildren()) {
        k->fStart += shift;
        Child->AddPart(k.release());
      }
    }
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"2", &e);
  }
}

std::unique_ptr<TRFCMessage> ParseRFCMessageFromStream(TStream *ASourceStream, bool LocalOrigin, int Depth,
                                                       int *PartBudget) {
  TRFCMessageParser p(ASourceStream);
  p.LocalOrigin = LocalOrigin;
  p.Depth = Depth;
  p.PartBudget = PartBudget;
  p.Parse();
  // Taken out before p is destroyed; the caller owns the message but has to keep the source stream
  // alive for later decoding.
  return p.TakeMessage();
}

void TRFCMessageParser::DecodePart(TRFCMessagePart *P, TStream *FS) {
  if (fMsg) fMsg->DecodePart(P, FS);
}

namespace {
// Answers whether FN exists, after giving a handler one chance to correct the name of a missing
// file. An own handler excludes the global one. The handler's word is not enough: the name it
// leaves in FN is tested again.
bool CheckFile(std::u16string &FN, const TRFCFileCheckEvent &Own, TObject *Sender) {
  if (IsExistingFile(FN)) return true;
  if (Own) Own(Sender, FN);
  else if (GlobalFileCheckHandler()) GlobalFileCheckHandler()(Sender, FN);
  else return false;
  return IsExistingFile(FN);
}
}  // namespace

bool TRFCMessageParser::CheckPartFile(std::u16string &FN) { return CheckFile(FN, OnFindLost, nullptr); }

bool TRFCMessage::CheckPartFile(std::u16string &FN) { return CheckFile(FN, OnFindLost, this); }

// Writes the decoded body of P to FS, or nothing when P has no body. For messages of local origin
// an existing content file replaces the stored body and is copied as it is, without transfer
// decoding.
void TRFCMessage::DecodePart(TRFCMessagePart *P, TStream *FS) {
  if (!P || !FS || P->fSize <= P->fHeaderSize) return;
  if (fLocalOrigin) {
    std::u16string fn = P->ContentFileNameW();
    if (!fn.empty() && CheckPartFile(fn)) {
      auto in = TDosStream::CreateW(fn, foRead | foShareAllowRead, emAfterCreation);
      if (in && GetDosStreamStatus(*in) >= 0) {
        std::vector<char> b(65536);
        for (;;) {
          std::int64_t n = in->Read(b.data(), static_cast<std::int64_t>(b.size()));
          if (n <= 0 || FS->Write(b.data(), n) != n) break;
        }
      }
      return;
    }
  }
  // A part inside a message that was sent encoded lies in the decoded body of
  // the part that holds that message: in the embedded message's own stream,
  // or, when the message was loaded without it, in the host decoded again.
  TStream *src = fStream;
  // Declared at this level because src may point to it until the decoding at the end.
  TMemoryStream hostBody;
  if (const TRFCMessagePart *host = P->EncodedMessageHost()) {
    TRFCMessage *inner = host->Embedded();
    if (inner && inner->OwnsStream()) {
      src = inner->Stream();
    } else {
      // The host may lie in another encoded message itself; the recursion then decodes from the
      // outside in.
      DecodePart(const_cast<TRFCMessagePart *>(host), &hostBody);
      src = &hostBody;
    }
  }
  if (!src) return;
  // The position counts within src, which for a part of an encoded message is the decoded body and
  // not the outer stream.
  std::int64_t start = P->GetPos() + P->fHeaderSize;
  std::int64_t size = P->fSize - P->fHeaderSize;
  std::int64_t total = src->GetSize();
  // A part that starts behind the end of a truncated stream gives no output; one that starts
  // before it is decoded as far as the data goes.
  if (start >= total || size <= 0) return;
  size = std::min(size, total - start);
  // The line end before the boundary is not part of the body.
  if (P->Owner() && P->Owner()->IsMultipart()) size = WithoutBoundaryLineEnd(src, start, size);
  if (size <= 0) return;
  DecodeBodyWindow(src, start, size, P->fEncodingID, FS);
}
