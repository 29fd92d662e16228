/*
 * Cuts a large message into a series of message/partial files, or rebuilds a multipart message
 * from a text whose attachments were saved to disk. Both jobs address the source by offset:
 * ReadRawHeader collects the header fields and finds the body, then CopyRange or a line reader
 * moves the content. Output goes to temporary files from CreateStoreFile, which passes the stream
 * through the store's wrapper when one is set. When a write fails, the stream is destroyed before
 * the files made so far are deleted, so a nullptr or false result leaves no files behind.
 */
#include "msgformat/message_splitting.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_names.h"
#include "msgformat/message_ids.h"
#include "msgformat/message_parser.h"
#include "msgformat/message_writer.h"
#include "msgformat/rfc_message.h"
#include "msgformat/part_items.h"
#include "msgformat/xrfc_parser.h"
#include "platform/utf.h"

namespace {

// A random number below Limit from the system's generator.
std::uint32_t RandomBelow(std::uint32_t Limit) {
  std::uint32_t v = 0;
  // A failed generator throws instead of answering a fixed value, which would make identifiers
  // repeat.
  if (RAND_bytes(reinterpret_cast<unsigned char *>(&v), sizeof v) != 1) throw Exception(u"No random numbers");
  // The remainder keeps the result in 0 to Limit - 1. A Limit of zero answers 0, since the
  // division would be undefined.
  return Limit ? v % Limit : 0;
}

// A new temporary file for writing, wrapped for the message store; nullptr
// when it cannot be made.
std::unique_ptr<TStream> CreateStoreFile(std::u16string &Name) {
  Name = MakeTempFileName();
  if (Name.empty()) return nullptr;
  std::unique_ptr<TStream> S = TDosStream::CreateW(Name, foWrite | foTruncate | foAlways, emAfterCreation);
  // The cast holds only while S is still the plain file stream made above, so this check must come
  // before the wrapping.
  if (!S || static_cast<TDosStream *>(S.get())->Status() != 0) {
    DeleteTempFile(Name);
    return nullptr;
  }
  try {
    // The wrapper is optional; without one the plain file stream is returned. It is given
    // ownership, so S is assigned anew from what it hands back.
    if (XRFCServices().WrapStoreStream) S = XRFCServices().WrapStoreStream(std::move(S));
  } catch (const std::exception &E) {
    // No store key: the message is not written in plain text instead.
    WriteExLog(u"rfc_822", u"5", &E);
    S.reset();
    DeleteTempFile(Name);
    return nullptr;
  }
  return S;
}

bool WriteText(TStream &S, std::string_view T) {
  return S.Write(T.data(), static_cast<std::int64_t>(T.size())) == static_cast<std::int64_t>(T.size());
}

// Copies Len bytes of Source from Pos; false when fewer arrive or go out.
bool CopyRange(TStream &Source, std::int64_t Pos, std::int64_t Len, TStream &Target) {
  Source.SetPosition(Pos);
  std::vector<char> buf(64 * 1024);
  while (Len > 0) {
    const std::int64_t want = std::min<std::int64_t>(Len, static_cast<std::int64_t>(buf.size()));
    const std::int64_t got = Source.Read(buf.data(), want);
    // A source that ends before Len bytes is an error, because callers take Len from the source's
    // own size or line lengths.
    if (got <= 0) return false;
    if (Target.Write(buf.data(), got) != got) return false;
    Len -= got;
  }
  return true;
}

// The header fields of a message as written (each with its continuation
// lines and line end), and the offset of the body.
struct TRawHeader {
  std::vector<std::string> Fields;
  std::int64_t BodyStart = 0;
};

// Adds up the raw line lengths from offset 0, line ends included, so BodyStart lies just past the
// empty line, or where reading stopped if there is none. It moves the position of Source, so
// callers must set it again before they read on.
TRawHeader ReadRawHeader(TStream &Source) {
  TRawHeader H;
  TRFCTextReader R(&Source);
  R.Reset(0);
  std::int64_t pos = 0;
  for (;;) {
    R.ClearLine();
    const std::int64_t n = R.NextString(false);
    if (n <= 0) break;
    pos += n;
    std::string &L = R.FBuf;
    std::size_t content = L.size();
    while (content > 0 && (L[content - 1] == '\r' || L[content - 1] == '\n')) --content;
    if (content == 0) break;  // the empty line that ends the header
    // A line starting with a blank continues the field before it. As the very first line it has no
    // such field and is stored on its own.
    if ((L[0] == ' ' || L[0] == '\t') && !H.Fields.empty())
      H.Fields.back() += L;
    else
      H.Fields.push_back(L);
  }
  H.BodyStart = pos;
  return H;
}

// The name of a header field, and its unfolded value.
std::string FieldName(const std::string &F) { return TrimA(F.substr(0, std::min(F.find(':'), F.size()))); }
std::string FieldValue(const std::string &F) {
  const std::size_t c = F.find(':');
  return c == std::string::npos ? std::string() : UnfoldHeaderValue(F.substr(c + 1));
}

bool StartsWithNoCase(std::string_view S, std::string_view P) {
  if (S.size() < P.size()) return false;
  for (std::size_t i = 0; i < P.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(S[i])) != std::toupper(static_cast<unsigned char>(P[i]))) return false;
  return true;
}

void DeleteAll(const TStringList &L) {
  for (int i = 0; i < L.Count(); ++i) DeleteTempFile(L.Strings(i));
}

}  // namespace

// With the random value 0x1a2b, "<abc@host>" loses its angle brackets and becomes
// "split@1a2babc@host". The random part keeps two series cut from the same message apart.
std::string MakeSplitIdentifier(const std::string &MessageIDField) {
  std::string id = TrimA(ExtractMsgID(MessageIDField));
  char buf[64];
  // An id of two characters or fewer, such as "<>", has nothing between its brackets and takes the
  // made-up branch.
  if (id.size() > 2) {
    if (id.front() == '<') id.erase(0, 1);
    if (!id.empty() && id.back() == '>') id.pop_back();
    std::snprintf(buf, sizeof buf, "split@%4.4x", static_cast<unsigned>(RandomBelow(0xFFFF)));
    id = buf + id;
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    std::snprintf(buf, sizeof buf, "%u%u.%04d%02d%02d%02d%02d%02d@", static_cast<unsigned>(RandomBelow(200)),
                  static_cast<unsigned>(RandomBelow(10737418)), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    id = std::string(buf) + kSplitPlaceholderDomain;
  }
  // The identifier is written inside a quoted id parameter, where a bare quote would end the value
  // early: "a b"@c turns into 0a b0@c.
  std::replace(id.begin(), id.end(), '"', '0');
  return id;
}

std::unique_ptr<TStringList> SplitW(TStream &Source, std::int64_t MaxSize) {
  const std::int64_t size = Source.GetSize();
  auto Result = std::make_unique<TStringList>();
  if (size <= MaxSize) {
    std::u16string name;
    {
      // The inner block destroys the stream before the name goes into the list, so the caller
      // never gets a file that is still being written.
      std::unique_ptr<TStream> out = CreateStoreFile(name);
      if (!out) return nullptr;
      if (!CopyRange(Source, 0, size, *out)) {
        out.reset();
        DeleteTempFile(name);
        return nullptr;
      }
    }
    Result->Add(name);
    return Result;
  }

  // The outer header: every field but the ones each piece writes itself.
  const TRawHeader H = ReadRawHeader(Source);
  std::string outer, subject, messageID;
  for (const std::string &F : H.Fields) {
    const std::string name = FieldName(F);
    const std::uint32_t h = HeaderNameHash(name);
    if (h == HeaderNameHash("SUBJECT")) {
      subject = FieldValue(F);
      continue;
    }
    if (h == HeaderNameHash("MESSAGE-ID")) {
      messageID = FieldValue(F);
      continue;
    }
    // These fields describe the complete body, and each piece declares its own type instead.
    // Nothing is lost, because the source header also travels as content at the start of the first
    // piece.
    if (h == HeaderNameHash("MIME-VERSION") || h == HeaderNameHash("ENCRYPTED") ||
        HeaderNameHash(std::string_view(name).substr(0, std::min<std::size_t>(8, name.size()))) == kHashContentPrefix)
      continue;
    outer += F;
    // A field that ended in a bare LF or had no line end is brought to CRLF, so the fields written
    // after it start on their own line.
    if (outer.size() < 2 || outer.compare(outer.size() - 2, 2, "\r\n") != 0) {
      while (!outer.empty() && (outer.back() == '\r' || outer.back() == '\n')) outer.pop_back();
      outer += "\r\n";
    }
  }
  // One identifier serves the whole series, as the receiver joins pieces by equal id. It is made
  // before the first file, so a throw here has nothing to clean up.
  const std::string id = MakeSplitIdentifier(messageID);

  // Pieces of whole lines.
  std::vector<TSplitPart> parts;
  {
    TRFCTextReader R(&Source);
    R.Reset(0);
    // Upper estimate of a piece's header: the id occurs twice, in Message-ID and in the id
    // parameter, and the subject once. The literal text with one-digit numbers takes 124 bytes, so
    // 180 leaves room for long part numbers.
    const std::int64_t fixed =
        static_cast<std::int64_t>(outer.size() + 2 * id.size() + subject.size()) + 180;
    std::int64_t pos = 0;
    for (;;) {
      R.ClearLine();
      const std::int64_t n = R.NextString(true);
      if (n <= 0) break;
      // A line that would push the current piece over MaxSize starts a new one. A single line
      // longer than the limit still becomes a piece by itself, which then exceeds MaxSize.
      if (parts.empty() || MaxSize < fixed + n + parts.back().Len)
        parts.push_back({pos, n});
      else
        parts.back().Len += n;
      pos += n;
    }
    if (pos < size) {  // the reader stopped early: the rest is one more piece
      if (parts.empty()) parts.push_back({pos, 0});
      parts.back().Len += size - pos;
    }
  }

  const int total = static_cast<int>(parts.size());
  for (int n = 1; n <= total; ++n) {
    std::u16string name;
    std::unique_ptr<TStream> out = CreateStoreFile(name);
    if (!out) {
      DeleteAll(*Result);
      return nullptr;
    }
    // The name is listed before anything is written, so that DeleteAll also removes this file if
    // the write fails.
    Result->Add(name);
    char fields[512];
    std::snprintf(fields, sizeof fields, " (part %d of %d)\r\n", n, total);
    std::string head = outer + "Subject: " + subject + fields;
    // The piece number makes each Message-ID distinct, as in <p#2split@1a2babc@host>, while the id
    // parameter stays the same in all pieces.
    head += "Message-ID: <p#" + std::to_string(n) + id + ">\r\nMIME-Version: 1.0\r\nContent-Type: message/partial; id=\"" +
            id + "\";\r\n\tnumber=" + std::to_string(n) + "; total=" + std::to_string(total) + "\r\n\r\n";
    const TSplitPart &P = parts[static_cast<std::size_t>(n - 1)];
    if (!WriteText(*out, head) || !CopyRange(Source, P.Pos, P.Len, *out)) {
      out.reset();
      DeleteAll(*Result);
      return nullptr;
    }
  }
  return Result;
}

bool RebuildEudora(TStream &Source, const std::u16string &AttachmentDir, std::u16string &FNW) {
  FNW.clear();
  std::unique_ptr<TRFCMessage> M = ParseRFCMessageFromStream(&Source);
  if (!M || !M->Structure()) return false;
  TRFCMessagePart *Root = M->Structure();
  const std::string B = Root->GetItem(part_item::Boundary);
  if (B.empty()) return false;
  // A first part with content means the message is a real multipart and needs no rebuilding.
  if (Root->ChildCount() > 0 && Root->Child(0)->fSize > 0) return false;

  std::u16string name;
  std::unique_ptr<TStream> out = CreateStoreFile(name);
  if (!out) return false;
  const std::string dirCanon = AttachmentDir.empty() ? std::string() : CanonicalPath(AttachmentDir);
  try {
    const TRawHeader H = ReadRawHeader(Source);
    std::string head;
    for (const std::string &F : H.Fields) head += F;
    while (!head.empty() && (head.back() == '\r' || head.back() == '\n')) head.pop_back();
    // The text after the empty line is a preamble, which MIME readers pass over. The old body
    // becomes the first part after the boundary line.
    head += "\r\n\r\nThis is a MIME multipart message\r\n--" + B + "\r\nContent-Type: text/plain\r\n";
    // The body text is not decoded, so its part must declare the transfer encoding that the
    // message header gave for it.
    const std::string cte = Root->GetItem(part_item::TransferEncoding);
    head += cte.empty() ? std::string("\r\n") : "Content-Transfer-Encoding: " + cte + "\r\n\r\n";
    if (!WriteText(*out, head)) throw Exception(u"Cannot write the rebuilt message");

    // The set attaches a file once even if several lines name it, and orders the parts by path
    // instead of by line.
    std::set<std::u16string> files;
    const std::int64_t bodyLen = Source.GetSize() - H.BodyStart;
    Source.SetPosition(H.BodyStart);
    std::unique_ptr<TTextReader> R = bodyLen > 0 ? NewTextReaderRange(&Source, bodyLen) : nullptr;
    if (R) {
      static constexpr std::string_view kPrefix = "ATTACHMENT CONVERTED: \"";
      std::string line;
      while (!R->Eof) {
        R->GetStr(line);
        if (R->Eof && line.empty()) break;
        if (StartsWithNoCase(line, kPrefix)) {
          std::string rest = TrimA(line.substr(kPrefix.size()));
          if (!rest.empty() && rest.back() == '"') rest.pop_back();
          const std::u16string path = DecodeUtf8OrAnsi(rest);
          if (!IsExistingFile(path)) continue;  // a file that is gone leaves no trace
          const std::string canon = CanonicalPath(path);
          // Both paths are compared in canonical form. With an empty AttachmentDir nothing counts
          // as inside, and lines naming existing files stay in the text.
          if (!dirCanon.empty() && !canon.empty() && IsPathInside(canon, dirCanon)) {
            files.insert(Utf8ToUtf16(canon));
            continue;
          }
          // Any other path stays text: a message never pulls in a local file.
        }
        if (!WriteText(*out, line) || !WriteText(*out, "\r\n")) throw Exception(u"Cannot write the rebuilt message");
      }
    } else if (bodyLen > 0 && !CopyRange(Source, H.BodyStart, bodyLen, *out)) {
      throw Exception(u"Cannot write the rebuilt message");
    }

    for (const std::u16string &path : files) {
      auto F = TDosStream::CreateW(path, foRead | foShareAllowRead, emAfterCreation);
      if (!F || F->Status() != 0) continue;
      std::uint32_t enc = DetectTransferEncoding(F.get());
      // Pure 7-bit files go out as they are and others as base64, so that a PDF holding zero bytes
      // survives transport.
      if (enc != HeaderNameHash("7BIT")) enc = HeaderNameHash("BASE64");
      const std::u16string safe = MakeSafeFileName(path);
      std::u16string dir, stem, ext;
      SplitFileNameW(path, dir, stem, ext);
      std::string type = TrimA(Utf16ToUtf8(ExtToContentType(ext)));
      if (type.empty()) type = "application/octet-stream";
      std::string word, encName;
      EncodeHeaderWordB(safe, word);
      EncodingNameFromHash(enc, encName);
      const std::string part = "--" + B + "\r\nContent-Type: " + type + ";\r\n name=\"" + word +
                               "\"\r\nContent-Transfer-Encoding: " + encName + "\r\n\r\n";
      if (!WriteText(*out, part)) throw Exception(u"Cannot write the rebuilt message");
      F->SetPosition(0);
      // The added line end lets the next boundary line start at the beginning of a line.
      if (!EncodeTransferEncoding(enc, F.get(), out.get(), true, safe))
        throw Exception(u"Cannot write the rebuilt message");
    }
    if (!WriteText(*out, "--" + B + "--\r\n")) throw Exception(u"Cannot write the rebuilt message");
  } catch (const std::exception &E) {
    WriteExLog(u"rfc_822", u"4", &E);
    out.reset();
    DeleteTempFile(name);
    return false;
  }
  // The stream is destroyed before FNW is set, so the caller can open the file at once. On the
  // failure paths FNW stays empty.
  out.reset();
  FNW = name;
  return true;
}
