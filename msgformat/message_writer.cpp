/*
 * Writes a parsed message out in the form in which it is sent: address lists are expanded and
 * encoded again, private fields are dropped, and files named by a local message are read in and
 * encoded. ComposeMsg creates a TComposer for one run; Run checks the files, picks the sender,
 * writes the header field by field and then chooses one of several body forms. Files for the
 * private lists go into added parts, with a new multipart wrapper if the message has no boundary.
 * DetectTransferEncoding and EncodeTransferEncoding do the content work and also serve other
 * callers.
 */
#include "msgformat/message_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/date_time.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/external_attachments.h"
#include "msgformat/header_names.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

namespace h {
// Fields are recognised by comparing these hashes with FieldHash of the raw field, so both hash
// functions must agree on a name.
constexpr std::uint32_t MimeVersion = HeaderNameHash("MIME-Version");
constexpr std::uint32_t XPellamDelay = HeaderNameHash("X-Pellam-Delay");
constexpr std::uint32_t XPellamDelayEvent = HeaderNameHash("X-Pellam-Delay-Event");
constexpr std::uint32_t Date = HeaderNameHash("Date");
constexpr std::uint32_t To = HeaderNameHash("To");
constexpr std::uint32_t Cc = HeaderNameHash("Cc");
constexpr std::uint32_t Bcc = HeaderNameHash("Bcc");
constexpr std::uint32_t ContentType = HeaderNameHash("Content-Type");
constexpr std::uint32_t ContentTransferEncoding = HeaderNameHash("Content-Transfer-Encoding");
constexpr std::uint32_t ContentDescription = HeaderNameHash("Content-Description");
constexpr std::uint32_t XContentFile = HeaderNameHash("X-Content-File");
constexpr std::uint32_t XPellamFiles = HeaderNameHash("X-Pellam-Files");
constexpr std::uint32_t XPellamMessages = HeaderNameHash("X-Pellam-Messages");
constexpr std::uint32_t XPellamFilesSubst = HeaderNameHash("X-Pellam-Files-Subst");
}  // namespace h

// Read size of the content scan in DetectTransferEncoding.
constexpr std::int64_t kBlock = 4096;
// A FILE address member list is read up to this size.
constexpr std::int64_t kMaxMemberFile = 1 << 20;
// At most this many members are taken from one group or member file.
constexpr int kMaxMembers = 10000;

// An empty text counts as written, so callers can pass optional pieces without testing them first.
bool WriteStr(TStream *O, std::string_view S) {
  if (S.empty()) return true;
  return O->Write(S.data(), static_cast<std::int64_t>(S.size())) == static_cast<std::int64_t>(S.size());
}

// Copies Len bytes at Pos of Src to O; false when fewer were read or written.
bool CopyRange(TStream *Src, std::int64_t Pos, std::int64_t Len, TStream *O, bool *EndsWithLF = nullptr) {
  if (EndsWithLF) *EndsWithLF = false;
  // Zero length succeeds even without a source; a negative length is a failure.
  if (Len <= 0) return Len == 0;
  if (!Src) return false;
  Src->Seek(Pos, soBeginning);
  std::vector<char> b(static_cast<std::size_t>(std::min<std::int64_t>(Len, 65536)));
  while (Len > 0) {
    std::int64_t want = std::min<std::int64_t>(Len, static_cast<std::int64_t>(b.size()));
    std::int64_t got = Src->Read(b.data(), want);
    if (got <= 0) return false;
    if (O->Write(b.data(), got) != got) return false;
    // Set anew for each block, so after the loop it tells about the last byte copied.
    if (EndsWithLF) *EndsWithLF = b[static_cast<std::size_t>(got - 1)] == '\n';
    Len -= got;
  }
  return true;
}

// A string with no characters at all is not a blank line: "\r\n" answers true, "" answers false.
bool IsBlankLine(const std::string &L) {
  if (L.empty()) return false;
  for (char c : L)
    if (c != '\r' && c != '\n') return false;
  return true;
}

// The header fields in [Start, Start + Size) of the source, each with its
// continuation lines and line ends, without the blank line that ends them.
std::vector<std::string> ReadHeaderFields(TStream *S, std::int64_t Start, std::int64_t Size) {
  std::vector<std::string> out;
  if (!S || Size <= 0) return out;
  // The window ends with the header, so a header without its blank line cannot run on into the
  // body. Offsets in the reader count from Start.
  TPartialStream win(S, Start, Size, false);
  TRFCTextReader r(&win);
  r.Reset(0);
  for (;;) {
    r.ClearLine();
    if (r.NextString(false) == 0) break;
    if (IsBlankLine(r.FBuf)) break;
    if ((r.FBuf[0] == ' ' || r.FBuf[0] == '\t') && !out.empty()) out.back() += r.FBuf;
    else out.push_back(r.FBuf);
  }
  return out;
}

std::uint32_t FieldHash(const std::string &F) {
  return GetBufHeading(F.data(), static_cast<std::int64_t>(F.size()));
}

bool IsMessageType(const TRFCMessagePart *P) { return P->fContentTypeID == mime_hash::MESSAGE; }

std::u16string Widen(const std::string &S) {
  std::u16string w;
  DecodeHeaderW(S, false, w);
  return w;
}

// Members of a FILE address: the lines of a text file, UTF-8 (a byte-order
// mark is passed over) or else the ANSI code page. A file that cannot be read
// gives no members.
void ReadMemberFile(const std::u16string &Path, std::vector<std::u16string> &Lines) {
  auto in = TDosStream::CreateW(Path, foRead | foShareAllowRead, emAfterCreation);
  if (!in || GetDosStreamStatus(*in) < 0) return;
  // Reading stops at the limit; the buffer is then shrunk to the bytes that really arrived.
  std::int64_t size = std::min<std::int64_t>(in->GetSize(), kMaxMemberFile);
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
  std::int64_t got = size > 0 ? in->Read(bytes.data(), size) : 0;
  bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::u16string text = IsValidUtf8(bytes) ? Utf8ToUtf16(bytes) : CodePageToUnicode(bytes, LegacyAnsiCodePage());
  std::size_t i = 0;
  while (i < text.size() && static_cast<int>(Lines.size()) < kMaxMembers) {
    std::size_t e = text.find_first_of(u"\r\n", i);
    if (e == std::u16string::npos) e = text.size();
    std::u16string line = TrimW(text.substr(i, e - i));
    if (!line.empty()) Lines.push_back(line);
    // Steps over one line-end character. In "a@b\r\nc@d" the search then finds the LF at once, and
    // the empty line between CR and LF is skipped.
    i = e + 1;
  }
}

// State of a single composition. It keeps references to the message, target and recipient list
// without owning them, so it must not outlive the call that made it.
struct TComposer {
  TComposer(TRFCMessage &M, TStream *AO, TStringList *ACC, TRFCMsgComposeOptions AOpt)
      : Msg(M), O(AO), CC(ACC), Opt(AOpt), Src(M.Stream()) {}
  TRFCMessage &Msg;
  TStream *O;
  TStringList *CC;
  TRFCMsgComposeOptions Opt;
  TStream *Src;
  // Set by Run from the root's charset before the header is written, because WriteAddressField
  // encodes names with it.
  TAbstractXLAT *Xlat = nullptr;
  TSubstList Subst;
  // Entries may still carry a three-character '?x' prefix, which WriteExtraFile takes off.
  std::vector<std::u16string> Files, Messages;

  // With this option a file that is refused or cannot be opened is left out or sent empty instead
  // of failing the whole composition.
  bool Ignore() const { return Opt.Has(mcoIgnoreErrors); }

  // Writes the address list Idx as Prefix + encoded list; WriteIt off only
  // collects the addresses.
  bool WriteAddressField(int Idx, const char *Prefix, bool WriteIt) {
    TRFCAddressList *L = Msg.Addresses(Idx);
    if (!L) return true;
    std::u16string text;
    auto add = [&](const std::u16string &Addr, const std::u16string &Text) {
      // The bare address goes to the recipient list even when no header line is written, which is
      // how blind-copy recipients get collected.
      if (CC) CC->Add(Addr);
      if (!text.empty()) text += u", ";
      text += Text;
    };
    for (int i = 0; i < L->Count(); ++i) {
      std::string a = L->GetAddr(i);
      if (TrimA(a).empty()) continue;
      bool expanded = false;
      if (!Opt.Has(mcoIgnoreLists)) {
        // The address LIST is a marker whose display name is the group's name. Its members take
        // the place of the entry; with no lookup hook set, the entry yields nothing.
        if (CompareTextA(a, "LIST") == 0) {
          std::u16string group;
          DecodeHeaderW(L->GetName(i), true, group);
          TStringList members;
          if (GroupLookupHook()) GroupLookupHook()(UnquoteW(group), members);
          for (int k = 0; k < members.Count() && k < kMaxMembers; ++k) {
            std::u16string n, ad;
            SplitAddressW(members.Strings(k), n, ad);
            if (!ad.empty()) add(ad, members.Strings(k));
          }
          expanded = true;
        } else if (CompareTextA(a, "FILE") == 0 && Msg.fLocalOrigin) {
          // Only a message the user made here may make us read a local file;
          // in any other message FILE stays an ordinary address.
          std::u16string path;
          DecodeHeaderW(L->GetName(i), false, path);
          path = UnquoteW(TrimW(path));
          std::vector<std::u16string> lines;
          if (!path.empty()) ReadMemberFile(path, lines);
          for (auto &line : lines) {
            std::u16string n, ad;
            SplitAddressW(line, n, ad);
            if (!ad.empty()) add(ad, line);
          }
          expanded = true;
        }
      }
      if (!expanded) add(L->GetAddrW(i), L->GetNameWithAddrW(i));
    }
    // A list that ends up empty writes no line, so the header gets no "To:" without addresses.
    if (text.empty() || !WriteIt) return true;
    std::string enc;
    EncodeAddressListW(text, Xlat, HeaderEncodingForOptions(Opt), enc, true);
    return WriteStr(O, Prefix) && WriteStr(O, enc) && WriteStr(O, "\r\n");
  }

  // The file of a part that names one, re-encoded; the part header's line
  // end (the empty line) is written here.
  // AddCRLF ends the body with a line end that the next boundary line
  // takes; the body of a single-part message gets none, so that its bytes
  // stay those of the file.
  bool WriteReencodedFile(TRFCMessagePart *P, bool AddCRLF = true) {
    std::u16string fn = P->ContentFileNameW();
    // The part header is still open here, so the empty line is written in any case. The part then
    // goes out without content if errors are ignored; otherwise the composition fails.
    if (fn.empty() || !Msg.CheckPartFile(fn)) return WriteStr(O, "\r\n") && Ignore();
    auto raw = TDosStream::CreateW(fn, foRead | foShareAllowRead, emAfterCreation);
    if (!raw || GetDosStreamStatus(*raw) < 0) return WriteStr(O, "\r\n") && Ignore();
    auto in = NewBufReader(std::move(raw));
    std::uint32_t enc = P->fEncodingID;
    if (IsMessageType(P)) {
      // An attached message is copied byte for byte, and no transfer encoding line is written for
      // it here.
      enc = mime_hash::BIT8;
    } else if (enc == mime_hash::NONE) {
      // Only a part that declares no encoding gets one chosen and written here; a declared one
      // already stands in its header.
      enc = DetectTransferEncoding(in.get());
      if (enc == mime_hash::BINARY) {
        // Binary data needs a real encoding. If the options ask for 8bit, that would pass zero
        // bytes through unchanged, so base64 is taken instead.
        enc = DefaultEncodingForOptions(Opt);
        if (enc != mime_hash::QUOTED_PRINTABLE && enc != mime_hash::BASE64 && enc != mime_hash::UUE)
          enc = mime_hash::BASE64;
      }
      std::string name;
      EncodingNameFromHash(enc, name);
      if (!WriteStr(O, "Content-Transfer-Encoding: " + name + "\r\n")) return false;
    }
    if (!WriteStr(O, "\r\n")) return false;
    in->Seek(0, soBeginning);
    return EncodeTransferEncoding(enc, in.get(), O, AddCRLF, P->GetFileNameW(false, 0)) || Ignore();
  }

  // The header fields of P one by one, without the private fields (and
  // without Content-Transfer-Encoding for a message type).
  bool WriteFilteredPartHeader(TRFCMessagePart *P) {
    for (const std::string &f : ReadHeaderFields(Src, P->GetPos(), P->fHeaderSize)) {
      std::uint32_t hs = FieldHash(f);
      if (hs == h::XPellamDelay || hs == h::XPellamDelayEvent || hs == h::XContentFile || hs == h::XPellamFiles ||
          hs == h::XPellamMessages || hs == h::XPellamFilesSubst)
        continue;
      // WriteReencodedFile sends a message type unencoded, so the encoding the old header declared
      // would no longer be true.
      if (hs == h::ContentTransferEncoding && IsMessageType(P)) continue;
      if (!WriteStr(O, f)) return false;
    }
    return true;
  }

  // Writes the part after boundary line B in one of three ways: a multipart child by child, a part
  // with a local content file from that file, and otherwise an exact copy of the source bytes.
  bool WritePart(TRFCMessagePart *P, const std::string &B, int Depth) {
    // An empty part is left out together with its boundary line.
    if (P->fSize <= 0) return true;
    if (!WriteStr(O, B) || !WriteStr(O, "\r\n")) return false;
    const std::string boundary = P->GetItem(part_item::Boundary);
    // Below the nesting limit the children are visited one by one; a deeper multipart is copied
    // whole by the last line.
    if (P->IsMultipart() && !boundary.empty() && Depth < kMaxPartNesting) {
      // The header can be copied as it stands because the same boundary is used again. Text that
      // lies in none of the children is not carried over.
      if (!CopyRange(Src, P->GetPos(), P->fHeaderSize, O)) return false;
      const std::string nb = "--" + boundary;
      for (int i = 0; i < P->ChildCount(); ++i)
        if (!WritePart(P->Child(i), nb, Depth + 1)) return false;
      return WriteStr(O, nb + "--\r\n\r\n");
    }
    if (!P->GetContentFileNameMimeEncoded().empty() && Msg.fLocalOrigin) {
      return WriteFilteredPartHeader(P) && WriteReencodedFile(P);
    }
    return CopyRange(Src, P->GetPos(), P->fSize, O);
  }

  // One file of the private lists as a new part after the line B.
  bool WriteExtraFile(std::u16string Name, const std::string &B) {
    std::uint32_t enc = DefaultEncodingForOptions(Opt);
    // In "?Q:/tmp/a.txt" the letter selects quoted-printable and three characters are cut, leaving
    // "/tmp/a.txt". An unknown letter keeps the default encoding, but the prefix is cut all the
    // same.
    if (!Name.empty() && Name[0] == u'?') {
      char16_t c = Name.size() > 1 ? Name[1] : 0;
      if (c == u'B' || c == u'b' || c == u'M' || c == u'm') enc = mime_hash::BASE64;
      else if (c == u'Q' || c == u'q') enc = mime_hash::QUOTED_PRINTABLE;
      else if (c == u'U' || c == u'u') enc = mime_hash::UUE;
      Name.erase(0, std::min<std::size_t>(3, Name.size()));
    }
    auto raw = TDosStream::CreateW(Name, foRead | foShareAllowRead, emAfterCreation);
    if (!raw || GetDosStreamStatus(*raw) < 0) return Ignore();
    auto in = NewBufReader(std::move(raw));
    std::uint32_t kind = DetectTransferEncoding(in.get());
    // The content overrides the prefix: a pure 7-bit file goes out as 7bit even after "?B", and
    // 8-bit text goes unencoded only if the options allow it. Binary data keeps the encoding
    // chosen above.
    if (kind == mime_hash::BIT7) enc = mime_hash::BIT7;
    else if (kind == mime_hash::BIT8 && Opt.Has(mcoAllow8bit)) enc = mime_hash::BIT8;
    // The name the recipient sees comes from the substitution list if it has an entry, else from
    // the path itself. It also supplies the extension for the content type.
    std::u16string R = Subst.FindRealFile(Name);
    if (R.empty()) R = ExtractSafeFileName(Name);
    std::string N;
    EncodeHeaderWordB(R, N);
    // A quoted string cannot hold a bare quote or backslash.
    std::string q = "\"";
    for (char c : N) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    q += '"';
    std::size_t dot = R.rfind(u'.');
    std::u16string type = dot == std::u16string::npos ? std::u16string() : ExtToContentType(R.substr(dot + 1));
    // The fallback type follows what the file holds, so that binary data
    // sent as 8bit is not labelled as text.
    std::string t = type.empty() ? (kind != mime_hash::BINARY ? "text/plain" : "application/octet-stream")
                                 : Utf16ToUtf8(type);
    std::string encName;
    EncodingNameFromHash(enc, encName);
    // The name is given in both Content-Type and Content-Disposition, since mail readers differ in
    // which one they use.
    std::string head = B + "\r\nContent-Type: " + t + ";\r\n name=" + q + "\r\nContent-Disposition: attachment;\r\n filename=" +
                       q + "\r\nContent-Transfer-Encoding: " + encName + "\r\n\r\n";
    if (!WriteStr(O, head)) return false;
    in->Seek(0, soBeginning);
    return EncodeTransferEncoding(enc, in.get(), O, true, R);
  }

  bool WriteExtraFiles(const std::string &B) {
    for (auto &f : Files)
      if (!WriteExtraFile(f, B)) return false;
    for (auto &m : Messages)
      if (!WriteExtraFile(m, B)) return false;
    return true;
  }

  // Collects the names of the private list (8-bit header text) that pass the
  // file check, stopping at the first that does not.
  bool CollectList(const std::string &Field, std::vector<std::u16string> &Out) {
    TAnsiStringList names;
    SplitListSimple(Field, names);
    for (int i = 0; i < names.Count(); ++i) {
      std::string n = TrimA(names.Strings(i));
      if (n.empty()) continue;
      std::u16string w;
      DecodeHeaderW(n, false, w);
      // A '?x' prefix chooses the encoding; the file is the rest.
      std::u16string check = (!w.empty() && w[0] == u'?') ? w.substr(std::min<std::size_t>(3, w.size())) : w;
      if (!Msg.CheckPartFile(check)) return false;
      // Joined again from the prefix and the name that passed the check, so WriteExtraFile can
      // still read the encoding letter.
      if (!w.empty() && w[0] == u'?') w = w.substr(0, std::min<std::size_t>(3, w.size())) + check;
      else w = check;
      Out.push_back(w);
    }
    return true;
  }

  // Goes through the whole tree before any output, so a refused file stops the composition while
  // the target is still untouched. WriteReencodedFile checks each file again when it opens it.
  bool CheckContentFiles(TRFCMessagePart *P, int Depth) {
    if (Depth > kMaxPartNesting * 4) return true;
    if (!P->GetContentFileNameMimeEncoded().empty()) {
      std::u16string fn = P->ContentFileNameW();
      if (!Msg.CheckPartFile(fn)) return false;
    }
    for (int i = 0; i < P->ChildCount(); ++i)
      if (!CheckContentFiles(P->Child(i), Depth + 1)) return false;
    return true;
  }

  bool Run(std::u16string *AFromAddr);
};

bool TComposer::Run(std::u16string *AFromAddr) {
  TRFCMessagePart *root = Msg.Structure();
  // Files named by private fields are honoured only in local messages.
  if (Msg.fLocalOrigin) {
    // The first refused name ends the collecting, and a refusal in the first list means the second
    // is not read. With errors ignored, the names accepted up to then are still attached.
    bool ok = CollectList(Msg.GetItem(39), Files) && CollectList(Msg.GetItem(40), Messages);
    if (ok) ok = CheckContentFiles(root, 0);
    if (!ok && !Ignore()) return false;
  }

  const std::vector<std::string> fields = ReadHeaderFields(Src, root->fStart, root->fHeaderSize);
  bool refresh = false;
  // Scanned ahead of the main loop because the Date field may stand before the delay field that
  // calls for a new date.
  if (Opt.Has(mcoCheckOutDate)) {
    for (auto &f : fields) {
      std::uint32_t hs = FieldHash(f);
      if (hs == h::XPellamDelay || hs == h::XPellamDelayEvent) refresh = true;
    }
  }
  std::string boundary = root->GetItem(part_item::Boundary);
  // Extra files need a multipart to live in. If the message has no boundary, its old body becomes
  // the first part of a new one.
  const bool wrap = (!Files.empty() || !Messages.empty()) && boundary.empty();

  if (AFromAddr) {
    AFromAddr->clear();
    auto firstOf = [&](int Idx) {
      TRFCAddressList *L = Msg.Addresses(Idx);
      if (!L) return false;
      for (int i = 0; i < L->Count(); ++i) {
        std::u16string a = L->GetAddrW(i);
        if (!a.empty()) {
          *AFromAddr = a;
          return true;
        }
      }
      return false;
    };
    // The order of preference is the sender list, the address in item 41, the From list and at
    // last Reply-To. If none holds an address, AFromAddr stays empty.
    if (!firstOf(TRFCMessage::alSender)) {
      std::u16string rp = ExtractAddressW(Widen(Msg.GetItem(41)));
      if (!rp.empty()) *AFromAddr = rp;
      else if (!firstOf(TRFCMessage::alFrom)) firstOf(TRFCMessage::alReplyTo);
    }
  }

  // Must be filled before the body is written, since WriteExtraFile looks up the shown names in
  // it.
  Subst.AddFiles(Msg.GetItem(51));
  Xlat = GetXlatByName(root->FindCharsetA());

  std::string multipartCT;
  if (wrap) {
    boundary = MakeMimeBoundaryA();
    root->SetItem(part_item::Boundary, boundary);
    multipartCT = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"";
  }
  // WriteAddressField writes from the parsed list and not from the field's text, so a second To,
  // Cc or Bcc field would repeat the same addresses. These flags let only the first one through.
  bool sawMime = false, sawCT = false, sawTo = false, sawCc = false, sawBcc = false;
  std::string keptCT, keptCTE, keptCD;
  for (const std::string &f : fields) {
    const std::uint32_t hs = FieldHash(f);
    bool ok = true;
    if (hs == h::MimeVersion) {
      sawMime = true;
      ok = WriteStr(O, f);
    } else if (hs == h::XPellamDelay || hs == h::XPellamDelayEvent) {
      refresh = true;
    } else if (hs == h::Date) {
      ok = refresh ? WriteStr(O, "Date: " + DateTimeToRfc822Local(NowLocal()) + "\r\n") : WriteStr(O, f);
    } else if (hs == h::To) {
      if (!sawTo) ok = WriteAddressField(TRFCMessage::alTo, "To: ", true);
      sawTo = true;
    } else if (hs == h::Cc) {
      if (!sawCc) ok = WriteAddressField(TRFCMessage::alCc, "CC: ", true);
      sawCc = true;
    } else if (hs == h::Bcc) {
      // Without mcoSaveBCC the addresses still reach the recipient list, but the line is not
      // written, so other recipients cannot see them.
      if (!sawBcc) ok = WriteAddressField(TRFCMessage::alBcc, "BCC: ", Opt.Has(mcoSaveBCC));
      sawBcc = true;
    } else if (hs == h::ContentType) {
      // When wrapping, the content fields describe the old body and no longer the message. They
      // are kept back for the inner part, and the multipart type takes the place of the first
      // Content-Type.
      if (wrap) {
        if (!sawCT) {
          keptCT = f;
          WriteFoldedHeader(multipartCT, *O);
        }
      } else {
        ok = WriteStr(O, f);
      }
      sawCT = true;
    } else if (hs == h::ContentTransferEncoding) {
      if (wrap) keptCTE += f;
      else ok = WriteStr(O, f);
    } else if (hs == h::ContentDescription) {
      if (wrap) keptCD += f;
      else ok = WriteStr(O, f);
    } else if (hs == h::XContentFile || hs == h::XPellamFiles || hs == h::XPellamMessages ||
               hs == h::XPellamFilesSubst) {
      // private fields never leave the program
    } else {
      ok = WriteStr(O, f);
    }
    if (!ok) return false;
  }
  if (wrap) {
    // A source without these fields would otherwise leave the new parts undeclared, and readers
    // would show the whole body as plain text.
    if (!sawMime) WriteFoldedHeader("MIME-Version: 1.0", *O);
    if (!sawCT) WriteFoldedHeader(multipartCT, *O);
  }

  const std::int64_t bodyStart = root->fStart + root->fHeaderSize;
  const std::int64_t bodyLen = std::max<std::int64_t>(0, root->fSize - bodyStart);
  // A signature covers the exact bytes of the signed part, so this body is copied unchanged and no
  // extra files are added to it.
  if (root->IsMultipart() && root->fContentSubTypeID == mime_hash::SIGNED) {
    return WriteStr(O, "\r\n") && CopyRange(Src, bodyStart, bodyLen, O);
  }
  const std::string B = "--" + boundary;
  if (wrap) {
    // Starts as true so that an empty body gets no additional line end before the boundary.
    bool endsLF = true;
    // The first inner part opens with the fields kept back above; any of them may be empty, and
    // the empty line then follows directly.
    if (!WriteStr(O, "\r\n") || !WriteStr(O, B + "\r\n") || !WriteStr(O, keptCT) || !WriteStr(O, keptCTE) ||
        !WriteStr(O, keptCD) || !WriteStr(O, "\r\n"))
      return false;
    if (bodyLen > 0 && !CopyRange(Src, bodyStart, bodyLen, O, &endsLF)) return false;
    // The boundary must start a line of its own.
    if (bodyLen > 0 && !endsLF && !WriteStr(O, "\r\n")) return false;
    if (!WriteExtraFiles(B)) return false;
    return WriteStr(O, B + "--\r\n");
  }
  // The children are written one by one so that their content files can be read in; extra files
  // follow as further parts before the closing line.
  if (!boundary.empty() && root->IsMultipart()) {
    if (!WriteStr(O, "\r\n")) return false;
    for (int i = 0; i < root->ChildCount(); ++i)
      if (!WritePart(root->Child(i), B, 1)) return false;
    if (!WriteExtraFiles(B)) return false;
    return WriteStr(O, B + "--\r\n");
  }
  if (!root->GetContentFileNameMimeEncoded().empty() && Msg.fLocalOrigin) return WriteReencodedFile(root, false);
  return WriteStr(O, "\r\n") && CopyRange(Src, bodyStart, bodyLen, O);
}

}  // namespace

// The first matching option wins, so UUE beats quoted-printable and that beats 8bit. Base64 needs
// no test because it is the fallback.
std::uint32_t DefaultEncodingForOptions(TRFCMsgComposeOptions Options) {
  if (Options.Has(mcoEncodeUUE)) return mime_hash::UUE;
  if (Options.Has(mcoEncodeQP)) return mime_hash::QUOTED_PRINTABLE;
  if (Options.Has(mcoEncode8bit)) return mime_hash::BIT8;
  return mime_hash::BASE64;
}

THeaderEncodingMode HeaderEncodingForOptions(TRFCMsgComposeOptions Options) {
  if (Options.Has(mcoEncodeQP)) return hemQuotedPrintable;
  if (Options.Has(mcoEncode64)) return hemBase64;
  if (Options.Has(mco8bitHeader)) return hemConversionOnly;
  return hemAuto;
}

// Encodes Source from its current position. Any hash other than quoted-printable, UUE or base64
// leads to a plain copy, and a null stream counts as success with nothing written. Exceptions from
// the coders are logged and become false.
bool EncodeTransferEncoding(std::uint32_t EncodingHash, TStream *Source, TStream *Target, bool AddCRLF,
                            const std::u16string &Name) {
  if (!Source || !Target) return true;
  try {
    if (EncodingHash == mime_hash::QUOTED_PRINTABLE) return EncodeQuotedPrintableStream(*Source, *Target, AddCRLF);
    if (IsUUEncodingHash(EncodingHash)) {
      // Without a name only the encoded lines are written, with neither the "begin" line nor the
      // "end" line around them.
      if (!Name.empty()) {
        std::string n;
        EncodeHeaderWordB(Name, n);
        if (!WriteStr(Target, "begin 644 " + n + "\r\n")) return false;
      }
      if (!UUCoder().EncodeStream(*Source, *Target, true)) return false;
      // The backquote is uuencode's line of length zero, which must stand before "end".
      if (!Name.empty() && !WriteStr(Target, AddCRLF ? "`\r\nend\r\n" : "`\r\nend")) return false;
      return true;
    }
    if (EncodingHash == mime_hash::BASE64) return Base64Coder().EncodeStream(*Source, *Target, AddCRLF);
    std::vector<char> b(65536);
    // An empty source adds no line end even with AddCRLF set.
    bool any = false;
    for (;;) {
      std::int64_t n = Source->Read(b.data(), static_cast<std::int64_t>(b.size()));
      if (n <= 0) break;
      if (Target->Write(b.data(), n) != n) return false;
      any = true;
    }
    if (any && AddCRLF) return WriteStr(Target, "\r\n");
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"3", &e);
    return false;
  }
}

// Reads the whole stream from its start and leaves it rewound, so a caller can encode it right
// afterwards.
std::uint32_t DetectTransferEncoding(TStream *Stream) {
  if (!Stream) return mime_hash::BIT7;
  std::uint32_t r = mime_hash::BIT7;
  Stream->Seek(0, soBeginning);
  std::vector<unsigned char> b(kBlock);
  for (;;) {
    std::int64_t n = Stream->Read(b.data(), kBlock);
    if (n <= 0) break;
    for (std::int64_t i = 0; i < n; ++i) {
      unsigned char c = b[static_cast<std::size_t>(i)];
      if (c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 127)) continue;
      if (c >= 128) {
        // The scan goes on, because a later control byte still changes the answer: the bytes C3 A9
        // are 8bit, but C3 A9 00 are binary.
        r = mime_hash::BIT8;
        continue;
      }
      // Control characters other than tab, LF and CR make the data binary at once, since no later
      // byte can change that.
      Stream->Seek(0, soBeginning);
      return mime_hash::BINARY;
    }
  }
  Stream->Seek(0, soBeginning);
  return r;
}

// Folds before a blank, which stays as the first character of the next line, so unfolding restores
// the text. With 100 characters and the only blank at 70, the lines are 70 and 30 long.
void WriteFoldedHeader(std::string_view Text, TStream &Target) {
  while (!Text.empty() && (Text.back() == '\r' || Text.back() == '\n')) Text.remove_suffix(1);
  std::string out;
  std::size_t a = 0;
  auto blank = [&](std::size_t i) { return Text[i] == ' ' || Text[i] == '\t'; };
  while (Text.size() - a > 76) {
    std::size_t brk = std::string_view::npos;
    // Looks back from the limit for the last usable blank. The search stops at a + 2, so the blank
    // that opens a continuation line is not chosen again and each round moves forward.
    for (std::size_t i = a + 76; i >= a + 2; --i)
      if (blank(i)) {
        brk = i;
        break;
      }
    if (brk == std::string_view::npos) {
      // A word with no blank within the limit is not cut; the line runs on to the next blank, or
      // to the end of the text.
      brk = Text.size();
      for (std::size_t i = a + 77; i < Text.size(); ++i)
        if (blank(i)) {
          brk = i;
          break;
        }
    }
    out.append(Text.substr(a, brk - a));
    out += "\r\n";
    a = brk;
    if (a >= Text.size()) break;
  }
  if (a < Text.size()) out.append(Text.substr(a));
  // When the loop has used up the text, its last line already ended in CRLF, and a second one
  // would close the header. An empty text gives just one line end.
  if (a < Text.size() || Text.empty()) out += "\r\n";
  WriteStr(&Target, out);
}

TRFCReplacePartObject::TRFCReplacePartObject(TRFCMessagePart *AP, TMemoryStream *AM, bool AddCRLF) : P(AP) {
  DoEncode(AM, AddCRLF);
}

// Without AM the result is an empty stream, and without a part the data is copied as it is. The
// empty name means that UUE data gets no begin and end lines.
void TRFCReplacePartObject::DoEncode(TMemoryStream *AM, bool AddCRLF) {
  M = std::make_unique<TMemoryStream>();
  if (!AM) return;
  AM->Seek(0, soBeginning);
  EncodeTransferEncoding(P ? P->fEncodingID : mime_hash::NONE, AM, M.get(), AddCRLF, std::u16string());
}

TGroupLookupHook &GroupLookupHook() {
  // Created on first use and shared by the whole program; callers set it through the returned
  // reference.
  static TGroupLookupHook hook;
  return hook;
}

bool ComposeMsg(TRFCMessage &Msg, TStream *O, TStringList *CC, std::u16string *AFromAddr,
                TRFCMsgComposeOptions AOptions) {
  // A message without structure or stream is refused here, so TComposer can use both without
  // further tests.
  if (!O || !Msg.Structure() || !Msg.Stream()) return false;
  try {
    TComposer c(Msg, O, CC, AOptions);
    return c.Run(AFromAddr);
  } catch (const std::exception &e) {
    // Exceptions end here as false. Part of the message may already be in O by then, so after a
    // false result its content must not be used.
    WriteExLog(u"rfc_822", u"3", &e);
    return false;
  }
}

bool ComposeMsg(TRFCMessageParser &Parser, TStream *O, TStringList *CC, std::u16string *AFromAddr,
                TRFCMsgComposeOptions AOptions) {
  // The message returned by Parse is only used here and not deleted.
  TRFCMessage *m = Parser.Parse();
  if (!m) return false;
  return ComposeMsg(*m, O, CC, AFromAddr, AOptions);
}
