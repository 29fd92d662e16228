#include "msgformat/external_attachments.h"

#include <algorithm>
#include <vector>

#include "foundation/lists.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_names.h"
#include "msgformat/rfc822_tokens.h"

namespace {
std::u16string DecodeWord(const std::string &S) {
  std::u16string w;
  DecodeHeaderW(S, false, w);
  return w;
}
}  // namespace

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
  L.push_back(RealName);
  Actual.push_back(ActualName);
}

void TSubstList::AddFiles(std::string_view AFiles) {
  if (AFiles.empty()) return;
  TRFCTokenList tl;
  bool complete = true;
  TokenizeRFC822(AFiles, tl, complete);
  const int n = tl.Count();
  int i = 0;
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
      const std::string &text = tl.GetItemText(i);
      if (text.empty()) continue;
      if (!sawAt && display.empty()) display = text;
      else if (sawAt && actual.empty()) actual = text;
    }
    if (sawAt && !display.empty()) AddFile(DecodeWord(display), DecodeWord(actual));
    while (i < n && tl.GetItemType(i) == rttSpecial && (tl.IsSpecial(i, ',') || tl.IsSpecial(i, ';'))) ++i;
  }
}

std::u16string TSubstList::FindRealFile(const std::u16string &AFile) const {
  int i = IndexOfActual(AFile);
  return i < 0 ? std::u16string() : L[static_cast<std::size_t>(i)];
}

std::u16string TSubstList::GetRealFile(int Idx) const {
  if (Idx < 0 || Idx >= Count()) return {};
  return L[static_cast<std::size_t>(Idx)];
}

bool HasExtraFiles(TRFCMessageParser &Parser) {
  TRFCMessage *m = Parser.Parse();
  return m && m->HasExtraFiles();
}

namespace {

constexpr std::uint32_t kXContentFile = HeaderNameHash("X-Content-File");
constexpr std::uint32_t kXPellamFiles = HeaderNameHash("X-Pellam-Files");
constexpr std::uint32_t kXPellamMessages = HeaderNameHash("X-Pellam-Messages");

bool Put(TStream *O, std::string_view S) {
  return S.empty() || O->Write(S.data(), static_cast<std::int64_t>(S.size())) == static_cast<std::int64_t>(S.size());
}

bool Copy(TStream *Src, std::int64_t Pos, std::int64_t Len, TStream *O) {
  if (Len <= 0) return Len == 0;
  Src->Seek(Pos, soBeginning);
  std::vector<char> b(static_cast<std::size_t>(std::min<std::int64_t>(Len, 65536)));
  while (Len > 0) {
    std::int64_t want = std::min<std::int64_t>(Len, static_cast<std::int64_t>(b.size()));
    std::int64_t got = Src->Read(b.data(), want);
    if (got <= 0 || O->Write(b.data(), got) != got) return false;
    Len -= got;
  }
  return true;
}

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
  TPartialStream win(S, Start, Size, false);
  TRFCTextReader r(&win);
  r.Reset(0);
  for (;;) {
    r.ClearLine();
    if (r.NextString(false) == 0 || IsBlank(r.FBuf)) break;
    if ((r.FBuf[0] == ' ' || r.FBuf[0] == '\t') && !out.empty()) out.back() += r.FBuf;
    else out.push_back(r.FBuf);
  }
  return out;
}

bool HasExtra(TRFCMessagePart *P) {
  return !P->GetItem(39).empty() || !P->GetItem(40).empty() || !P->GetItem(54).empty();
}

bool DetachChildren(TRFCMessage &Msg, TRFCMessagePart *P, TStream *O, int Depth);

bool DetachPart(TRFCMessage &Msg, TRFCMessagePart *C, TStream *O, int Depth) {
  TStream *S = Msg.Stream();
  if (C->IsMultipart() && !C->GetItem(19).empty() && C->ChildCount() > 0 && Depth < kMaxPartNesting) {
    if (!Copy(S, C->GetPos(), C->fHeaderSize, O)) return false;
    return DetachChildren(Msg, C, O, Depth + 1);
  }
  TRFCMessage *E = C->Embedded();
  if (E && E->HasExtraFiles() && Depth < kMaxPartNesting) {
    if (!Copy(S, C->GetPos(), C->fHeaderSize, O)) return false;
    return DetachExtraFiles(*E, O) && Put(O, "\r\n");
  }
  return Copy(S, C->GetPos(), C->fSize, O);
}

bool DetachChildren(TRFCMessage &Msg, TRFCMessagePart *P, TStream *O, int Depth) {
  const std::string B = "--" + P->GetItem(19);
  for (int i = 0; i < P->ChildCount(); ++i) {
    TRFCMessagePart *c = P->Child(i);
    if (c->fSize <= 2 || HasExtra(c)) continue;
    if (!Put(O, B + "\r\n") || !DetachPart(Msg, c, O, Depth)) return false;
  }
  return Put(O, B + "--\r\n");
}

}  // namespace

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
    if (!Put(AFile, "\r\n")) return false;
    const std::int64_t bodyStart = root->fStart + root->fHeaderSize;
    if (root->IsMultipart() && !root->GetItem(19).empty()) return DetachChildren(Msg, root, AFile, 1);
    TRFCMessagePart *only = root->ChildCount() == 1 ? root->Child(0) : nullptr;
    TRFCMessage *E = only ? only->Embedded() : nullptr;
    if (root->fContentTypeID == mime_hash::MESSAGE && E && E->HasExtraFiles()) return DetachExtraFiles(*E, AFile);
    return Copy(S, bodyStart, root->fSize - bodyStart, AFile);
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"5", &e);
    return false;
  }
}

bool DetachExtraFiles(TRFCMessageParser &Parser, TStream *AFile) {
  TRFCMessage *m = Parser.Parse();
  return m && DetachExtraFiles(*m, AFile);
}
