/*
 * Moves attachments between a mail message and files on disk, and writes copies of a message that
 * fit the result. ExtractFilesW parses the message, lets TExtraction::Walk decode parts and cut
 * uuencoded blocks out of text, then has Rebuild write what remains to a temporary file.
 * ExtractFilesExW runs that pass with RebuildOnly set, parses its result and lets TDetacher swap
 * part bodies for X-Content-File headers. DetachExtraFiles copies a message and leaves out the
 * parts that refer to such files. Untouched parts are copied as raw bytes from the source stream,
 * so that stream has to stay open until the output is written.
 */
#include "msgformat/external_attachments.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "foundation/lists.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "msgformat/encoded_words.h"
#include "msgformat/message_writer.h"
#include "platform/utf.h"
#include "msgformat/header_names.h"
#include "msgformat/rfc822_tokens.h"

namespace {
namespace fs = std::filesystem;
std::u16string DecodeWord(const std::string &S) {
  std::u16string w;
  DecodeHeaderW(S, false, w);
  return w;
}
}  // namespace

// Scans in the order of insertion. The index is good for L as well as Actual, because AddFile
// grows both lists together.
int TSubstList::IndexOfActual(const std::u16string &AFile) const {
  for (std::size_t i = 0; i < Actual.size(); ++i)
    if (CompareTextW(Actual[i], AFile) == 0) return static_cast<int>(i);
  return -1;
}

void TSubstList::AddFile(const std::u16string &RealName, const std::u16string &ActualName) {
  int i = IndexOfActual(ActualName);
  if (i >= 0) {
    L[static_cast<std::size_t>(i)] = RealName;
    return;
  }
  // Both lists have to grow in step: FindRealFile reads L at an index found in Actual without
  // checking the range again.
  L.push_back(RealName);
  Actual.push_back(ActualName);
}

// For the entry "Budget.xls" @ "/att/B2.xls" the text before the @ becomes the display name and
// the text after it the actual name. An entry without an @ is dropped.
void TSubstList::AddFiles(std::string_view AFiles) {
  if (AFiles.empty()) return;
  TRFCTokenList tl;
  bool complete = true;
  TokenizeRFC822(AFiles, tl, complete);
  const int n = tl.Count();
  int i = 0;
  // Each round takes one entry and then the run of separators behind it, so i moves forward and
  // empty entries such as ";;" add nothing.
  while (i < n) {
    std::string display, actual;
    bool sawAt = false;
    // One entry: tokens up to the next ',' or ';'.
    for (; i < n; ++i) {
      TRFC822TokenType t = tl.GetItemType(i);
      if (t == rttSpecial && (tl.IsSpecial(i, ',') || tl.IsSpecial(i, ';'))) break;
      if (t == rttSpecial && tl.IsSpecial(i, '@')) {
        sawAt = true;
        continue;
      }
      if (t == rttWhiteSpace || t == rttComment) continue;
      const std::string_view text = tl.GetItemText(i);
      if (text.empty()) continue;
      // Only the first non-empty token on either side of the @ counts; later ones in the same
      // entry are ignored.
      if (!sawAt && display.empty()) display = text;
      else if (sawAt && actual.empty()) actual = text;
    }
    // The @ and a display name are required, the actual name may be empty. Decoding comes after
    // splitting, so a comma inside an encoded word cannot end an entry.
    if (sawAt && !display.empty()) AddFile(DecodeWord(display), DecodeWord(actual));
    while (i < n && tl.GetItemType(i) == rttSpecial && (tl.IsSpecial(i, ',') || tl.IsSpecial(i, ';'))) ++i;
  }
}

std::u16string TSubstList::FindRealFile(const std::u16string &AFile) const {
  int i = IndexOfActual(AFile);
  return i < 0 ? std::u16string() : L[static_cast<std::size_t>(i)];
}

// An index outside the list gives an empty string, not an error.
std::u16string TSubstList::GetRealFile(int Idx) const {
  if (Idx < 0 || Idx >= Count()) return {};
  return L[static_cast<std::size_t>(Idx)];
}

bool HasExtraFiles(TRFCMessageParser &Parser) {
  TRFCMessage *m = Parser.Parse();
  return m && m->HasExtraFiles();
}

namespace {

// DetachExtraFiles compares these hashes with GetBufHeading of the fields in the message header
// and drops the fields that match.
constexpr std::uint32_t kXContentFile = HeaderNameHash("X-Content-File");
constexpr std::uint32_t kXPellamFiles = HeaderNameHash("X-Pellam-Files");
constexpr std::uint32_t kXPellamMessages = HeaderNameHash("X-Pellam-Messages");

// Empty text counts as written and a short write as a failure, so callers can chain calls with ||
// and stop at the first one that fails.
bool Put(TStream *O, std::string_view S) {
  return S.empty() || O->Write(S.data(), static_cast<std::int64_t>(S.size())) == static_cast<std::int64_t>(S.size());
}

// Copies Len bytes from Pos in chunks of at most 65536: with full reads, 150000 bytes go as 65536,
// 65536 and 18928. A length of zero succeeds without touching the streams, a negative one fails.
// The position of Src is moved, so callers give an absolute offset.
bool Copy(TStream *Src, std::int64_t Pos, std::int64_t Len, TStream *O) {
  if (Len <= 0) return Len == 0;
  Src->Seek(Pos, soBeginning);
  std::vector<char> b(static_cast<std::size_t>(std::min<std::int64_t>(Len, 65536)));
  while (Len > 0) {
    std::int64_t want = std::min<std::int64_t>(Len, static_cast<std::int64_t>(b.size()));
    std::int64_t got = Src->Read(b.data(), want);
    // A source that ends before Len bytes fails just like a short write, since the copy would be
    // cut off.
    if (got <= 0 || O->Write(b.data(), got) != got) return false;
    Len -= got;
  }
  return true;
}

// Blank means a line holding nothing but its line break, which ends a header. An empty string is
// not blank.
bool IsBlank(const std::string &L) {
  if (L.empty()) return false;
  for (char c : L)
    if (c != '\r' && c != '\n') return false;
  return true;
}

// The header fields of the header at Start, without the blank line.
std::vector<std::string> Fields(TStream *S, std::int64_t Start, std::int64_t Size) {
  std::vector<std::string> out;
  if (Size <= 0) return out;
  // The reader works on a window of Size bytes, so a header that lacks its blank line does not run
  // on into the body.
  TPartialStream win(S, Start, Size, false);
  TRFCTextReader r(&win);
  r.Reset(0);
  for (;;) {
    r.ClearLine();
    if (r.NextString(false) == 0 || IsBlank(r.FBuf)) break;
    // A line that starts with a space or tab continues the field before it. Kept in one string
    // with its line breaks, a folded field can be dropped or moved as a whole and written back
    // unchanged.
    if ((r.FBuf[0] == ' ' || r.FBuf[0] == '\t') && !out.empty()) out.back() += r.FBuf;
    else out.push_back(r.FBuf);
  }
  return out;
}

// True for a part whose content is kept in outside files. Items 39 and 40 are also where Rebuild
// stores the lists of files and messages it has placed. DetachChildren leaves such parts out.
bool HasExtra(TRFCMessagePart *P) {
  return !P->GetItem(39).empty() || !P->GetItem(40).empty() || !P->GetItem(part_item::ContentFile).empty();
}

// Declared ahead because DetachPart and DetachChildren call each other for nested multiparts.
bool DetachChildren(TRFCMessage &Msg, TRFCMessagePart *P, TStream *O, int Depth);

// Writes one part, whose boundary line is already out, in one of three ways: a multipart from its
// children, an embedded message with external files through DetachExtraFiles, and the rest byte
// for byte. Once Depth reaches kMaxPartNesting the part is copied whole, whatever it contains.
bool DetachPart(TRFCMessage &Msg, TRFCMessagePart *C, TStream *O, int Depth) {
  TStream *S = Msg.Stream();
  if (C->IsMultipart() && !C->GetItem(part_item::Boundary).empty() && C->ChildCount() > 0 && Depth < kMaxPartNesting) {
    // The header goes out unchanged with its blank line, so the boundary it declares matches the
    // lines DetachChildren writes next.
    if (!Copy(S, C->GetPos(), C->fHeaderSize, O)) return false;
    return DetachChildren(Msg, C, O, Depth + 1);
  }
  // A message sent encoded is copied as it stands: its parts lie in its
  // decoded body, not in S.
  TRFCMessage *E = C->HoldsEncodedMessage() ? nullptr : C->Embedded();
  if (E && E->HasExtraFiles() && Depth < kMaxPartNesting) {
    if (!Copy(S, C->GetPos(), C->fHeaderSize, O)) return false;
    // The embedded message is written from its own stream, so the line break ahead of the next
    // boundary has to be added here.
    return DetachExtraFiles(*E, O) && Put(O, "\r\n");
  }
  // fSize takes in the line break before the next boundary, which is why boundary lines are
  // written without a leading one.
  return Copy(S, C->GetPos(), C->fSize, O);
}

// Writes the children of P between boundary lines made from its own Boundary item. The closing
// line is written even when no child is kept, so the multipart stays well formed.
bool DetachChildren(TRFCMessage &Msg, TRFCMessagePart *P, TStream *O, int Depth) {
  const std::string B = "--" + P->GetItem(part_item::Boundary);
  for (int i = 0; i < P->ChildCount(); ++i) {
    TRFCMessagePart *c = P->Child(i);
    // Two bytes hold no more than a line break, so such a part counts as empty. The test comes
    // before the boundary line is written, otherwise a skipped part would leave an empty one
    // behind.
    if (c->fSize <= 2 || HasExtra(c)) continue;
    if (!Put(O, B + "\r\n") || !DetachPart(Msg, c, O, Depth)) return false;
  }
  return Put(O, B + "--\r\n");
}

}  // namespace

// Output is not rolled back: after a failure AFile may hold the beginning of the message, and the
// caller has to discard it.
bool DetachExtraFiles(TRFCMessage &Msg, TStream *AFile) {
  if (!AFile || !Msg.Stream() || !Msg.HasExtraFiles()) return false;
  try {
    TStream *S = Msg.Stream();
    TRFCMessagePart *root = Msg.Structure();
    for (const std::string &f : Fields(S, root->fStart, root->fHeaderSize)) {
      std::uint32_t hs = GetBufHeading(f.data(), static_cast<std::int64_t>(f.size()));
      if (hs == kXContentFile || hs == kXPellamFiles || hs == kXPellamMessages) continue;
      if (!Put(AFile, f)) return false;
    }
    // Fields stops before the blank line, so it is put back here to end the header.
    if (!Put(AFile, "\r\n")) return false;
    const std::int64_t bodyStart = root->fStart + root->fHeaderSize;
    if (root->IsMultipart() && !root->GetItem(part_item::Boundary).empty()) return DetachChildren(Msg, root, AFile, 1);
    // A message that is not multipart can have a single child standing for its body. When that
    // body is an embedded message with external files, the same work goes on inside it.
    TRFCMessagePart *only = root->ChildCount() == 1 ? root->Child(0) : nullptr;
    TRFCMessage *E = only && !only->HoldsEncodedMessage() ? only->Embedded() : nullptr;
    if (root->fContentTypeID == mime_hash::MESSAGE && E && E->HasExtraFiles()) return DetachExtraFiles(*E, AFile);
    return Copy(S, bodyStart, root->fSize - bodyStart, AFile);
  } catch (const std::exception &e) {
    // The exception is logged and becomes a plain false, the same answer as for a write that falls
    // short.
    WriteExLog(u"rfc_822", u"5", &e);
    return false;
  }
}

bool DetachExtraFiles(TRFCMessageParser &Parser, TStream *AFile) {
  TRFCMessage *m = Parser.Parse();
  return m && DetachExtraFiles(*m, AFile);
}

// ---- Extraction

namespace {

std::string ToUtf8Path(const std::u16string &P) { return Utf16ToUtf8(P); }

bool IsAllDigits(const std::u16string &S) {
  if (S.empty()) return false;
  for (char16_t c : S)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// The highest N of the files in Dir named Base + N + Ext (N a number, the
// names compared without case), plus one; 1 when none.
int NextFreeNumber(const std::u16string &Dir, const std::u16string &Base, const std::u16string &Ext) {
  // With report as base and .txt as extension, a folder with report.txt and report3.txt gives 4:
  // the first name has no number and the second counts as 3. Gaps below the highest number are not
  // filled.
  std::int64_t best = 0;
  std::error_code ec;
  // Errors arrive in ec and do not throw. A folder that cannot be opened ends the loop at once,
  // and the result is 1.
  for (fs::directory_iterator it(ToUtf8Path(Dir.empty() ? u"." : Dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::u16string n = Utf8ToUtf16(it->path().filename().string());
    // At least one character has to be left between Base and Ext. This also keeps the substr calls
    // below in range.
    if (n.size() <= Base.size() + Ext.size()) continue;
    if (CompareTextW(n.substr(0, Base.size()), Base) != 0) continue;
    if (CompareTextW(n.substr(n.size() - Ext.size()), Ext) != 0) continue;
    std::u16string mid = n.substr(Base.size(), n.size() - Base.size() - Ext.size());
    // Nine digits limit the value to 999999999, so that best + 1 still fits an int.
    if (!IsAllDigits(mid) || mid.size() > 9) continue;
    std::int64_t v = 0;
    for (char16_t c : mid) v = v * 10 + (c - u'0');
    best = std::max(best, v);
  }
  return static_cast<int>(best + 1);
}

// An empty folder stands for the current one and becomes "./". The result ends in a slash, so a
// file name can be appended directly.
std::u16string WithSlash(std::u16string D) {
  if (D.empty()) D = u".";
  if (D.back() != u'/') D += u'/';
  return D;
}

// With EightDigits 8 becomes 00000008. A number that already has eight digits or more is not cut.
std::u16string Num(int N, bool EightDigits) {
  std::string s = std::to_string(N);
  if (EightDigits && s.size() < 8) s.insert(0, 8 - s.size(), '0');
  return Utf8ToUtf16(s);
}

}  // namespace

// Moves the temporary file into the folder under the wanted name or, if that is taken, a numbered
// one, and returns the full path. An empty result means nothing was placed, and deleting TempName
// is then left to the caller.
std::u16string PlaceExtractedFile(const std::u16string &TempName, const std::u16string &AttDir,
                                  const std::u16string &Wanted, bool OverrideExists, bool IgnoreExists) {
  const std::u16string dir = WithSlash(AttDir);
  // Only a single safe name inside the folder, whatever the message said.
  std::u16string name = MakeSafeFileName(ExtractSafeFileName(Wanted));
  std::size_t dot = name.rfind(u'.');
  std::u16string base = dot == std::u16string::npos ? name : name.substr(0, dot);
  std::u16string ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
  // Clearing the base of a numeric message name makes later attempts join the folder's eight-digit
  // numbering: if 1.EML is taken and 00000007.EML exists, the next try is 00000008.EML. A base of
  // zeros only is kept.
  if (IsAllDigits(base) && base.find_first_not_of(u'0') != std::u16string::npos &&
      (CompareTextW(ext, u".MSG") == 0 || CompareTextW(ext, u".EML") == 0))
    base.clear();
  // The first attempt uses the name as wanted. A numbered name goes through the same existence
  // test, and after 101 attempts the function gives up.
  for (int attempt = 0; attempt < 101; ++attempt) {
    const std::u16string target = dir + name;
    if (!IsExistingFile(target)) {
      if (MoveFileExDyn(TempName, target, MOVEFILE_COPY_ALLOWED)) return target;
      return {};
    }
    // OverrideExists is looked at before IgnoreExists. After the delete the same name is tried
    // again, and if the file is still there, IgnoreExists or the numbering decides.
    if (OverrideExists) {
      FileDelete(target);
      OverrideExists = false;  // once: a file that cannot go is not fought over
      continue;
    }
    if (IgnoreExists) return {};
    int n = NextFreeNumber(dir, base, ext);
    name = base.empty() ? Num(n, true) + ext : base + Num(n, false) + ext;
  }
  return {};
}

namespace {

// State of one extraction. Walk fills the lists and Rebuild reads them, so Walk has to run first.
// The lists hold pointers into the structure of Msg, which therefore has to outlive this object.
struct TExtraction {
  TExtraction(TRFCMessage &M, bool R, const std::u16string &D, bool O, bool I)
      : Msg(M), RebuildOnly(R), AttDir(D), OverrideExists(O), IgnoreExists(I) {}
  TRFCMessage &Msg;
  bool RebuildOnly;
  std::u16string AttDir;
  bool OverrideExists, IgnoreExists;
  // Parts whose content now lies in the folder; Rebuild leaves them out of the new message.
  std::vector<TRFCMessagePart *> Extracted;
  // Full paths of the placed files. FileNames also takes the uuencoded blocks, MessageNames the
  // embedded messages, and each list becomes a header line of its own.
  std::vector<std::u16string> FileNames, MessageNames;
  // Decoded blocks waiting to be written as parts of their own, filled only with RebuildOnly. The
  // files belong to this object until WriteTempFileParts has used them.
  std::vector<TRFCTempFileW> TempFiles;
  // New bodies for text parts that had blocks cut out, found again by the part pointer.
  std::vector<std::unique_ptr<TRFCReplacePartObject>> Replaced;

  // Deletes what is left when Rebuild was not reached or failed; after WriteTempFileParts succeeds
  // the list is empty.
  ~TExtraction() {
    for (auto &t : TempFiles) FileDelete(t.TNameW);
  }

  bool IsExtracted(TRFCMessagePart *P) const {
    return std::find(Extracted.begin(), Extracted.end(), P) != Extracted.end();
  }
  TRFCReplacePartObject *ReplacementOf(TRFCMessagePart *P) const {
    for (auto &r : Replaced)
      if (r->P == P) return r.get();
    return nullptr;
  }

  // Decodes P into a temporary file and places it.
  void Extract(TRFCMessagePart *P, bool AsMessage) {
    std::u16string tmp = MakeTempFileName();
    if (tmp.empty()) return;
    {
      // The stream lives in this inner block so that the file is closed before PlaceExtractedFile
      // moves it.
      auto out = TDosStream::CreateW(tmp, foWrite | foTruncate, emAfterCreation);
      if (!out || GetDosStreamStatus(*out) < 0) {
        FileDelete(tmp);
        return;
      }
      Msg.DecodePart(P, out.get());
      // The status is read again after decoding to catch a failed write. The partial file is
      // deleted and, as P is not listed in Extracted, the part stays in the message.
      if (GetDosStreamStatus(*out) < 0) {
        out.reset();
        FileDelete(tmp);
        return;
      }
    }
    std::u16string wanted = P->GetFileNameW(false, 0);
    // An unnamed message asks for a numeric name, which makes PlaceExtractedFile continue the
    // numbering of the folder.
    if (wanted.empty() && AsMessage) wanted = u"1.EML";
    std::u16string placed = PlaceExtractedFile(tmp, AttDir, wanted, OverrideExists, IgnoreExists);
    if (placed.empty()) {
      FileDelete(tmp);
      return;
    }
    // Recorded only once the file is in place, so a part that could not be placed is still copied
    // by Rebuild.
    Extracted.push_back(P);
    (AsMessage ? MessageNames : FileNames).push_back(placed);
  }

  // Cuts the uuencoded blocks out of a text/plain part.
  int CutUUEBlocks(TRFCMessagePart *P) {
    TMemoryStream body;
    Msg.DecodePart(P, &body);
    const std::string text = body.DataString();
    TMemoryStream src(text);
    TRFCTextReader r(&src);
    r.Reset(0);
    std::string kept;
    std::int64_t keptUpTo = 0;
    int found = 0;
    while (!r.Eof()) {
      // Noted before the line is read, because the cut has to begin at the block's opening line.
      std::int64_t lineStart = r.CurPos();
      r.ClearLine();
      if (r.NextString(false) == 0) break;
      std::u16string fn;
      if (!r.IsUUEStart(fn)) continue;
      std::u16string tmp = MakeTempFileName();
      if (tmp.empty()) continue;
      bool ok;
      try {
        auto out = TDosStream::CreateW(tmp, foWrite | foTruncate, emAfterCreation);
        ok = out && GetDosStreamStatus(*out) >= 0;
        r.ClearLine();
        ok = ok && r.UUDecode(out.get()) && GetDosStreamStatus(*out) >= 0;
      } catch (...) {
        // A write that failed (a full disk) ends the extraction with its
        // error; the partial file goes first.
        FileDelete(tmp);
        throw;
      }
      std::u16string placed;
      if (ok) {
        if (fn.empty()) fn = u"FILE.DAT";
        if (RebuildOnly) {
          // The file passes to TempFiles and must not be deleted here; WriteTempFileParts or the
          // destructor does that.
          TempFiles.push_back({fn, tmp});
        } else {
          placed = PlaceExtractedFile(tmp, AttDir, fn, OverrideExists, IgnoreExists);
          ok = !placed.empty();
        }
      }
      // A block that could not be decoded or placed stays in the text, since keptUpTo has not
      // moved past it.
      if (!ok) {
        FileDelete(tmp);
        continue;
      }
      if (!placed.empty()) FileNames.push_back(placed);
      kept.append(text, static_cast<std::size_t>(keptUpTo), static_cast<std::size_t>(lineStart - keptUpTo));
      keptUpTo = r.CurPos();
      ++found;
    }
    if (found > 0) {
      // The limit matters because append throws when its start lies beyond the end of the string.
      kept.append(text, static_cast<std::size_t>(std::min<std::int64_t>(keptUpTo, static_cast<std::int64_t>(text.size()))),
                  std::string::npos);
      TMemoryStream m(kept);
      const bool inMultipart = P->Owner() && P->Owner()->IsMultipart() && !P->Owner()->GetItem(part_item::Boundary).empty();
      Replaced.push_back(std::make_unique<TRFCReplacePartObject>(P, &m, inMultipart));
    }
    return found;
  }

  static bool HasName(TRFCMessagePart *P) { return !P->GetItem(part_item::Name).empty() || !P->GetItem(part_item::DispositionName).empty(); }

  // Looks at the direct children of the root only. The result is the number of parts placed plus
  // the number of blocks cut, so with RebuildOnly it counts blocks alone.
  int Walk(bool ExtractText) {
    TRFCMessagePart *root = Msg.Structure();
    int uueFiles = 0;
    for (int i = 0; i < root->ChildCount(); ++i) {
      TRFCMessagePart *c = root->Child(i);
      if (c->fSize <= 0) continue;
      if (c->fContentTypeID == mime_hash::TEXT) {
        // With ExtractText off or RebuildOnly set, a named text part falls through to the search
        // for uuencoded blocks, provided it is plain text.
        if (ExtractText && !RebuildOnly && HasName(c)) Extract(c, false);
        else if (c->fContentSubTypeID == mime_hash::PLAIN) uueFiles += CutUUEBlocks(c);
      } else if (c->fContentTypeID == mime_hash::MESSAGE && c->fContentSubTypeID == mime_hash::RFC822) {
        if (!RebuildOnly) Extract(c, true);
      } else if (HasName(c) && !c->IsMultipart()) {
        if (!RebuildOnly) Extract(c, false);
      }
    }
    return static_cast<int>(Extracted.size()) + uueFiles;
  }

  // Builds the comma-separated list for the header lines. A name such as "a,b.txt" goes as an
  // encoded word, as its comma would otherwise split it in two.
  static std::string JoinNames(const std::vector<std::u16string> &L) {
    std::string r;
    for (const auto &n : L) {
      std::string a;
      // A name the list separators or the ANSI code page cannot carry goes
      // as an encoded word.
      bool plain = n.find_first_of(u",;\"") == std::u16string::npos;
      if (plain) {
        // The name is converted to the ANSI code page and back; a difference shows that a
        // character was lost on the way.
        a = UnicodeToCodePage(n, LegacyAnsiCodePage());
        plain = CodePageToUnicode(a, LegacyAnsiCodePage()) == n;
      }
      if (!plain) EncodeHeaderWordB(n, a);
      r += (r.empty() ? "" : ",") + a;
    }
    return r;
  }

  // Writes the stored blocks as attachment parts, uuencoded again. B is the boundary with its
  // leading dashes but no line break, and the output has to stand at the start of a line.
  bool WriteTempFileParts(TStream *O, const std::string &B) {
    for (auto &t : TempFiles) {
      std::string n;
      EncodeHeaderWordB(t.FileNameW, n);
      if (!Put(O, B + "\r\nContent-Type: application/octet-stream;\r\n name=\"" + n +
                      "\"\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"))
        return false;
      auto in = TDosStream::CreateW(t.TNameW, foRead, emAfterCreation);
      if (!in || GetDosStreamStatus(*in) < 0) return false;
      if (!EncodeTransferEncoding(mime_hash::UUE, in.get(), O, true, t.FileNameW)) return false;
      // The stream is closed before its file is deleted.
      in.reset();
      FileDelete(t.TNameW);
    }
    TempFiles.clear();
    return true;
  }

  bool WriteBody(TRFCMessagePart *P, TStream *O) {
    if (TRFCReplacePartObject *r = ReplacementOf(P)) {
      r->M->Seek(0, soBeginning);
      return Copy(r->M.get(), 0, r->M->GetSize(), O);
    }
    return true;
  }

  // Writes the new list headers first, then the message in one of three forms: a multipart without
  // its extracted parts, a single part wrapped in a new multipart when decoded blocks need parts
  // of their own, or a single part whose body is replaced, dropped or copied.
  bool Rebuild(TStream *O) {
    TStream *S = Msg.Stream();
    TRFCMessagePart *root = Msg.Structure();
    if (!FileNames.empty()) {
      std::string j = JoinNames(FileNames);
      if (!Put(O, "X-PELLAM-FILES: " + j + "\r\n")) return false;
      std::string old = Msg.GetItem(39);
      // The parsed message is brought in line with the new header too, with names from an earlier
      // extraction kept in front.
      Msg.SetItem(39, old.empty() ? j : old + "," + j);
    }
    if (!MessageNames.empty()) {
      std::string j = JoinNames(MessageNames);
      if (!Put(O, "X-PELLAM-MESSAGES: " + j + "\r\n")) return false;
      std::string old = Msg.GetItem(40);
      Msg.SetItem(40, old.empty() ? j : old + "," + j);
    }
    const bool multipart = root->IsMultipart() && !root->GetItem(part_item::Boundary).empty();
    std::string B;
    // The original header can stay as it is unless a single part has to be wrapped to make room
    // for the decoded blocks.
    if (multipart || TempFiles.empty()) {
      if (!Copy(S, root->fStart, root->fHeaderSize, O)) return false;
      B = "--" + root->GetItem(part_item::Boundary);
    } else {
      // The single part becomes the first part of a new multipart/mixed.
      const std::string boundary = MakeMimeBoundaryA();
      B = "--" + boundary;
      const std::string ct = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
      // Collects the fields that describe the old body, such as Content-Transfer-Encoding: 7bit.
      // They move to the first part, because on top they would apply to the whole multipart.
      std::string aside;
      bool sawMime = false, sawCT = false;
      auto fields = Fields(S, root->fStart, root->fHeaderSize);
      // A pass of its own, because MIME-Version may stand after Content-Type and must be known
      // before the new Content-Type is written.
      for (const auto &f : fields)
        if (GetBufHeading(f.data(), static_cast<std::int64_t>(f.size())) == HeaderNameHash("MIME-Version"))
          sawMime = true;
      std::string head;
      for (const auto &f : fields) {
        const std::uint32_t hs = GetBufHeading(f.data(), static_cast<std::int64_t>(f.size()));
        if (hs == HeaderNameHash("Content-Type")) {
          aside += f;
          // The new type takes the place of the first old one; a repeated Content-Type field goes
          // to aside without adding another.
          if (!sawCT) head += (sawMime ? "" : "MIME-Version: 1.0\r\n") + ct;
          sawCT = true;
        } else if (hs == HeaderNameHash("Content-Disposition") || hs == HeaderNameHash("Content-ID") ||
                   hs == HeaderNameHash("Content-Description") || hs == HeaderNameHash("Content-Transfer-Encoding")) {
          aside += f;
        } else {
          head += f;
        }
      }
      if (!sawCT) head += (sawMime ? "" : "MIME-Version: 1.0\r\n") + ct;
      if (!Put(O, head + "\r\n" + B + "\r\n" + aside + "\r\n")) return false;
      const std::int64_t bodyStart = root->fStart + root->fHeaderSize;
      TRFCMessagePart *only = root->ChildCount() == 1 ? root->Child(0) : root;
      if (ReplacementOf(only)) {
        if (!WriteBody(only, O)) return false;
      } else if (!IsExtracted(only)) {
        if (!Copy(S, bodyStart, root->fSize - bodyStart, O)) return false;
      }
      if (!Put(O, "\r\n") || !WriteTempFileParts(O, B)) return false;
      return Put(O, B + "--\r\n");
    }
    if (multipart) {
      for (int i = 0; i < root->ChildCount(); ++i) {
        TRFCMessagePart *c = root->Child(i);
        // An extracted part disappears together with its boundary line; its name in the list
        // headers is the trace that remains.
        if (IsExtracted(c)) continue;
        if (ReplacementOf(c)) {
          if (!Put(O, B + "\r\n") || !Copy(S, c->GetPos(), c->fHeaderSize, O) || !WriteBody(c, O)) return false;
        } else if (c->fSize > 0) {
          if (!Put(O, B + "\r\n") || !Copy(S, c->GetPos(), c->fSize, O)) return false;
        }
      }
      if (!WriteTempFileParts(O, B)) return false;
      return Put(O, B + "--\r\n");
    }
    TRFCMessagePart *only = root->ChildCount() == 1 ? root->Child(0) : root;
    const std::int64_t bodyStart = root->fStart + root->fHeaderSize;
    if (ReplacementOf(only)) return WriteBody(only, O);
    // The body is in the folder now, so the new message consists of its header alone.
    if (IsExtracted(only)) return true;
    return Copy(S, bodyStart, root->fSize - bodyStart, O);
  }
};

}  // namespace

// Returns the number of files extracted or blocks cut, or -1 when there is no parsed message with
// a stream. FN names the rebuilt message, a temporary file the caller has to delete, and stays
// empty when there was nothing to rebuild or rebuilding failed.
int ExtractFilesW(TRFCMessageParser &Parser, const std::u16string &AttDir, std::u16string &FN, bool RebuildOnly,
                  bool OverrideExists, bool IgnoreExists, bool ExtractText) {
  FN.clear();
  TRFCMessage *m = Parser.Parse();
  if (!m || !m->Stream()) return -1;
  TExtraction x(*m, RebuildOnly, AttDir, OverrideExists, IgnoreExists);
  int n = 0;
  try {
    n = x.Walk(ExtractText);
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"6", &e);
  }
  // After an exception in Walk n is still 0, and Replaced tells whether a text part had been
  // finished by then.
  if (n <= 0 && x.Replaced.empty()) return n;
  std::u16string tmp = MakeTempFileName();
  if (tmp.empty()) return n;
  bool ok = false;
  try {
    auto out = TDosStream::CreateW(tmp, foWrite | foTruncate, emAfterCreation);
    if (out && GetDosStreamStatus(*out) >= 0) {
      ok = x.Rebuild(out.get()) && GetDosStreamStatus(*out) >= 0;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"6", &e);
    ok = false;
  }
  // FN is set only after the final status check, so the caller does not get the name of a partly
  // written file.
  if (ok) FN = tmp;
  else FileDelete(tmp);
  return n;
}

namespace {

// Rewrites a message so that detached parts keep their headers but lose their bodies. Dir has to
// end in a slash, since DetachToFile appends the file name directly.
struct TDetacher {
  TDetacher(TRFCMessage &M, const std::u16string &D, bool O, bool I)
      : Msg(M), Dir(D), OverrideExists(O), IgnoreExists(I) {}
  TRFCMessage &Msg;
  std::u16string Dir;
  bool OverrideExists, IgnoreExists;
  // Changed by ShouldDetach, so a walk over the parts has to start with false and visit them in
  // the same order to get the same answers.
  bool SawText = false;
  std::vector<std::u16string> Detached;  // files made so far

  // Not a pure test: a text part sets SawText, which affects the answer for later ones. A part
  // that already refers to an outside file is not detached again, and PKCS7 parts stay in the
  // message.
  bool ShouldDetach(TRFCMessagePart *P) {
    const bool external = !P->GetItem(part_item::ContentFile).empty() || !P->GetContentFileNameMimeEncoded().empty();
    const std::uint32_t t = P->fContentTypeID, s = P->fContentSubTypeID;
    if (t == mime_hash::TEXT) {
      bool first = !SawText;
      SawText = true;
      TRFCMessagePart *o = P->Owner();
      bool inAlternative = o && o->IsMultipart() && o->fContentSubTypeID == mime_hash::ALTERNATIVE;
      return first && !external && !inAlternative && (!P->GetItem(part_item::Name).empty() || !P->GetItem(part_item::DispositionName).empty());
    }
    if (t == mime_hash::APPLICATION)
      return !external && s != mime_hash::PKCS7_MIME && s != mime_hash::PKCS7_SIGNATURE &&
             s != mime_hash::X_PKCS7_MIME && s != mime_hash::X_PKCS7_SIGNATURE;
    if (t == mime_hash::MESSAGE) return s == mime_hash::RFC822 && !external;
    return !P->IsMultipart() && !external;
  }

  // Decodes P into a new file of the folder; the file's path, or empty when
  // the part stays in the message.
  std::u16string DetachToFile(TRFCMessagePart *P) {
    const bool isMessage = P->fContentTypeID == mime_hash::MESSAGE;
    std::u16string wanted = P->GetFileNameW(false, 0);
    std::u16string base, ext;
    bool eight = false;
    int n = 0;
    if (wanted.empty() && isMessage) {
      ext = u".EML";
      eight = true;
      // An unnamed message continues the numbering: with 00000003.EML in the folder it becomes
      // 00000004.EML.
      n = NextFreeNumber(Dir, u"", ext);
    } else {
      std::u16string name = MakeSafeFileName(ExtractSafeFileName(wanted));
      std::size_t dot = name.rfind(u'.');
      base = dot == std::u16string::npos ? name : name.substr(0, dot);
      ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
    }
    // n starts at 0 for a named part, which gives doc.pdf, then doc1.pdf, doc2.pdf and so on. A
    // name that cannot be opened also leads to the next number.
    for (int attempt = 0; attempt < 1000; ++attempt, ++n) {
      std::u16string target = Dir + (eight ? Num(n, true) : (n == 0 ? base : base + Num(n, false))) + ext;
      bool exists = IsExistingFile(target);
      // IgnoreExists is tested before OverrideExists here, while PlaceExtractedFile does it the
      // other way round.
      if (exists && IgnoreExists) return {};
      std::unique_ptr<TDosStream> out;
      if (!exists) {
        out = TDosStream::CreateW(target, foWrite | foNew | foFailExist, emAfterCreation);
      } else if (OverrideExists && GetFileSize64(target) > 0) {
        out = TDosStream::CreateW(target, foWrite | foTruncate, emAfterCreation);
      } else {
        continue;
      }
      if (!out || GetDosStreamStatus(*out) < 0) continue;
      Msg.DecodePart(P, out.get());
      bool ok = GetDosStreamStatus(*out) >= 0;
      // Closes the file before it is deleted or its path handed on.
      out.reset();
      if (!ok) {
        FileDelete(target);
        return {};
      }
      // Recorded so that the caller can count the files and delete them if writing the message
      // fails later.
      Detached.push_back(target);
      return target;
    }
    return {};
  }

  bool WriteChildren(TRFCMessagePart *P, TStream *O, int Depth) {
    TStream *S = Msg.Stream();
    const std::string B = "--" + P->GetItem(part_item::Boundary);
    for (int i = 0; i < P->ChildCount(); ++i) {
      TRFCMessagePart *c = P->Child(i);
      if (c->fSize <= 0) continue;
      if (!Put(O, B + "\r\n")) return false;
      if (c->IsMultipart() && !c->GetItem(part_item::Boundary).empty() && c->ChildCount() > 0 && Depth < kMaxPartNesting) {
        if (!Copy(S, c->GetPos(), c->fHeaderSize, O) || !WriteChildren(c, O, Depth + 1)) return false;
        continue;
      }
      std::u16string file = ShouldDetach(c) ? DetachToFile(c) : std::u16string();
      if (file.empty()) {
        if (!Copy(S, c->GetPos(), c->fSize, O)) return false;
        continue;
      }
      std::string enc;
      EncodeHeaderWordB(file, enc);
      // The reference goes ahead of the original header because that copy ends with the blank
      // line. The last line break stands for the empty body and puts the next boundary on a line
      // of its own.
      if (!Put(O, "X-Content-File: " + enc + "\r\n") || !Copy(S, c->GetPos(), c->fHeaderSize, O) || !Put(O, "\r\n"))
        return false;
    }
    return Put(O, B + "--\r\n");
  }

  // Writes the rebuilt message; false on a write error.
  bool Write(TStream *O) {
    TRFCMessagePart *root = Msg.Structure();
    TStream *S = Msg.Stream();
    if (!Copy(S, root->fStart, root->fHeaderSize, O)) return false;
    if (root->IsMultipart() && !root->GetItem(part_item::Boundary).empty()) return WriteChildren(root, O, 1);
    const std::int64_t bodyStart = root->fStart + root->fHeaderSize;
    return Copy(S, bodyStart, root->fSize - bodyStart, O);
  }

  // Dry run of WriteChildren without files or output. Its conditions have to match those of
  // WriteChildren, or the count would not tell whether a copy is worth making.
  int CountDetachable(TRFCMessagePart *P, int Depth) {
    int n = 0;
    for (int i = 0; i < P->ChildCount(); ++i) {
      TRFCMessagePart *c = P->Child(i);
      if (c->fSize <= 0) continue;
      if (c->IsMultipart() && !c->GetItem(part_item::Boundary).empty() && c->ChildCount() > 0 && Depth < kMaxPartNesting)
        n += CountDetachable(c, Depth + 1);
      else if (ShouldDetach(c))
        ++n;
    }
    return n;
  }
};

}  // namespace

// Works in two passes: the first turns uuencoded blocks into parts without touching the folder,
// the second detaches parts to files. A multipart with one block in its text and a PDF gives 1 in
// the first pass and 2 as the result. When nothing is detached, the count and file of the first
// pass are returned.
int ExtractFilesExW(TRFCMessageParser &Parser, const std::u16string &AttDir, std::u16string &FN, bool RebuildOnly,
                    bool OverrideExists, bool IgnoreExists, bool ExtractText) {
  std::u16string first;
  int r = ExtractFilesW(Parser, AttDir, first, true, OverrideExists, IgnoreExists, ExtractText);
  FN.clear();
  if (RebuildOnly || r < 0) {
    FN = first;
    return r;
  }
  // Declared before the message that reads from it, so that it is destroyed after that message.
  std::unique_ptr<TDosStream> firstStream;
  std::unique_ptr<TRFCMessage> reparsed;
  TRFCMessage *m = Parser.Parse();
  if (!first.empty()) {
    firstStream = TDosStream::CreateW(first, foRead, emAfterCreation);
    if (firstStream && GetDosStreamStatus(*firstStream) >= 0) {
      reparsed = ParseRFCMessageFromStream(firstStream.get(), Parser.LocalOrigin);
      // From here on the rebuilt text is the source. If it could not be opened, m still points to
      // the original message.
      m = reparsed.get();
    }
  }
  int detached = 0;
  std::u16string copy;
  if (m && m->Stream()) {
    TDetacher d(*m, WithSlash(AttDir), OverrideExists, IgnoreExists);
    // Only multiparts have parts to detach; the structure is walked once to
    // see whether any part qualifies before a copy is made.
    TRFCMessagePart *root = m->Structure();
    bool any = root->IsMultipart() && !root->GetItem(part_item::Boundary).empty() && d.CountDetachable(root, 1) > 0;
    d.SawText = false;
    if (any) {
      copy = MakeTempFileName();
      bool ok = !copy.empty();
      try {
        if (ok) {
          auto out = TDosStream::CreateW(copy, foWrite | foTruncate, emAfterCreation);
          ok = out && GetDosStreamStatus(*out) >= 0 && d.Write(out.get()) && GetDosStreamStatus(*out) >= 0;
        }
      } catch (const std::exception &e) {
        WriteExLog(u"rfc_822", u"6", &e);
        ok = false;
      }
      if (!ok) {
        // Without a complete copy no message refers to these files, so they are removed and the
        // result of the first pass stands.
        for (auto &f : d.Detached) FileDelete(f);
        if (!copy.empty()) FileDelete(copy);
        copy.clear();
        d.Detached.clear();
      }
      detached = static_cast<int>(d.Detached.size());
      // Parts that qualified may still have stayed in the message, for instance because of
      // IgnoreExists; the copy then has nothing to offer over its source.
      if (detached == 0 && !copy.empty()) {
        FileDelete(copy);
        copy.clear();
      }
    }
  }
  if (detached == 0) {
    FN = first;
    return r;
  }
  // The message goes before the stream it reads from, and both before the file under them is
  // deleted.
  reparsed.reset();
  firstStream.reset();
  if (!first.empty()) FileDelete(first);
  FN = copy;
  return detached;
}
