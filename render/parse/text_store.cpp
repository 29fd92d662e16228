/*
 * Keeps each text as a part: one row across four parallel lists holding start, length, flags and
 * source pointer. Parts are made through NewSlot and SetPart, and reading goes through view, which
 * checks the range before touching the source. Literals and small records are copied into mstr,
 * filled from the front up to curindex. The normalising methods set a flag first, so that a
 * repeated call does nothing. TMstrSeparator turns a part into word starts and makes new parts
 * over the same source.
 */
#include "render/parse/text_store.h"

#include <algorithm>

#include "render/parse/list_pool.h"

namespace render {

namespace {
bool IsBlank(char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t'; }
bool IsQuote(char C) { return C == '"' || C == '\''; }
}  // namespace

TStringHolder::TStringHolder() {
  mstr.assign(90000, '\0');
  maxlen = static_cast<int>(mstr.size());
  TUniList &U = UniList();
  BeginPart = U.NewList();
  LenPart = U.NewList();
  FlagsPart = U.NewList();
  SourcePart = U.NewList();
  MSeparators = U.NewList();
  U.Add(MSeparators, new TMstrSeparator(this));
}

TStringHolder::~TStringHolder() {
  Destroing = true;
  TUniList &U = UniList();
  // The list holds bare pointers, so the separators are deleted before the list goes.
  for (int i = 0; i < U.GetCount(MSeparators); ++i) delete static_cast<TMstrSeparator *>(U.GetPtr(MSeparators, i));
  U.DeleteListClear(MSeparators);
  U.DeleteListClear(BeginPart);
  U.DeleteListClear(LenPart);
  U.DeleteListClear(FlagsPart);
  U.DeleteListClear(SourcePart);
}

void TStringHolder::Clear() {
  TUniList &U = UniList();
  U.Clear(BeginPart);
  U.Clear(LenPart);
  U.Clear(FlagsPart);
  U.Clear(SourcePart);
  curindex = 1;
  emptychars = 0;
  // With no rows left, a set LastFree would make NewSlot return -1.
  LastFree = false;
}

int TStringHolder::PartCount() const { return UniList().GetCount(BeginPart); }
int TStringHolder::Begin(int Part) const { return static_cast<int>(UniList().GetInt(BeginPart, Part)); }
int TStringHolder::Len(int Part) const { return static_cast<int>(UniList().GetInt(LenPart, Part)); }
std::string *TStringHolder::Source(int Part) const {
  return static_cast<std::string *>(UniList().GetPtr(SourcePart, Part));
}
bool TStringHolder::InOwnBuffer(int Part) const { return Source(Part) == &mstr; }

int TStringHolder::NewSlot() {
  TUniList &U = UniList();
  // The last deleted row is still in the lists, so it is used again instead of adding one.
  // Otherwise all four lists grow together, which keeps one index valid for each of them.
  if (LastFree) {
    LastFree = false;
    return PartCount() - 1;
  }
  U.Add(BeginPart, TUniCell{0});
  U.Add(LenPart, TUniCell{0});
  U.Add(FlagsPart, TUniCell{0});
  return U.Add(SourcePart, TUniCell{0});
}

int TStringHolder::SetPart(int P, std::string *Src, int F, int C) {
  TUniList &U = UniList();
  U.SetInt(BeginPart, P, F);
  U.SetInt(LenPart, P, C);
  // New content has had no normalisation, so flags from the row's earlier use must not carry over.
  U.SetInt(FlagsPart, P, 0);
  U.SetPtr(SourcePart, P, Src);
  return P;
}

int TStringHolder::MakePart(std::string *Src, int F, int C) { return SetPart(NewSlot(), Src, F, C); }

int TStringHolder::CreateText(std::string *Src, int F, int C) {
  // A null source still yields a valid part, an empty one in the own buffer.
  if (!Src) return CreateText(std::string_view());
  if (F <= 0 && C <= 0) {
    F = 1;
    C = static_cast<int>(Src->size());
  }
  return MakePart(Src, F, C);
}

void TStringHolder::Reserve(int Need) {
  if (curindex - 1 + Need <= maxlen) return;
  // Grows by at least 10000: with 90000 bytes, curindex 89991 and a need of 20, 10 are lacking and
  // the size becomes 100000. The resize can move the characters, so addresses from GetData and
  // views into mstr do not outlast it; parts do, as they hold the string's address and a position.
  maxlen += std::max(10000, curindex - 1 + Need - maxlen);
  mstr.resize(static_cast<std::size_t>(maxlen), '\0');
}

int TStringHolder::CreateText(std::string_view Literal) {
  const int C = static_cast<int>(Literal.size());
  Reserve(C);
  const int F = curindex;
  std::copy(Literal.begin(), Literal.end(), mstr.begin() + (F - 1));
  curindex += C;
  return MakePart(&mstr, F, C);
}

int TStringHolder::CreateData(int Length) {
  if (Length < 0) Length = 0;
  Reserve(Length);
  const int F = curindex;
  // The room may have been used before a DelPart or Clear, so old bytes are wiped.
  std::fill(mstr.begin() + (F - 1), mstr.begin() + (F - 1 + Length), '\0');
  curindex += Length;
  return MakePart(&mstr, F, Length);
}

char *TStringHolder::GetData(int Part) { return Source(Part)->data() + (Begin(Part) - 1); }

std::string_view TStringHolder::view(int Part) const {
  if (Part < 0 || Part >= PartCount()) return {};
  const std::string *S = Source(Part);
  const int L = Len(Part), B = Begin(Part);
  if (!S || L < 1 || B < 1 || B - 1 >= static_cast<int>(S->size())) return {};
  // substr cuts a length that runs past the end of the source.
  return std::string_view(*S).substr(static_cast<std::size_t>(B - 1), static_cast<std::size_t>(L));
}

std::string TStringHolder::text(int Part) const { return std::string(view(Part)); }

void TStringHolder::GetPart(int Part, std::string *&Src, int &Start, int &Length) const {
  if (Part < 0 || Part >= PartCount()) {
    Src = nullptr;
    Start = 1;
    Length = 0;
    return;
  }
  // A deleted part gives a null Src but keeps its old start and length.
  Src = Source(Part);
  Start = Begin(Part);
  Length = Len(Part);
}

char TStringHolder::GetChar(int Part, int Offset) const {
  return (*Source(Part))[static_cast<std::size_t>(Begin(Part) - 1 + Offset)];
}

void TStringHolder::SetChar(int Part, int Offset, char C) {
  (*Source(Part))[static_cast<std::size_t>(Begin(Part) - 1 + Offset)] = C;
}

// EndPos is one past the last character: start 7 and EndPos 14 give length 7.
void TStringHolder::SetEnd(int Part, int EndPos) { UniList().SetInt(LenPart, Part, EndPos - Begin(Part)); }

bool TStringHolder::GetFlag(int Part, TFlagsString F) const {
  return (UniList().GetInt(FlagsPart, Part) >> F) & 1;
}

void TStringHolder::SetFlag(int Part, TFlagsString F, bool V) {
  TUniCell Flags = UniList().GetInt(FlagsPart, Part);
  Flags = V ? (Flags | (TUniCell{1} << F)) : (Flags & ~(TUniCell{1} << F));
  UniList().SetInt(FlagsPart, Part, Flags);
}

// 0xF covers bits 0 to 3, so fsChangeESC is set too, while fsCalculate and fsInhereted keep their
// values.
void TStringHolder::SetAllClearFlag(int Part) { UniList().SetInt(FlagsPart, Part, UniList().GetInt(FlagsPart, Part) | 0xF); }

void TStringHolder::DelPart(int Part) {
  if (Part < 0 || Part >= PartCount() || !Source(Part)) return;
  if (Part == PartCount() - 1) {
    // The row stays in the lists and PartCount does not drop; NewSlot hands it out next. An
    // earlier part leaves a hole whose index is not given out again until Clear.
    LastFree = true;
    if (InOwnBuffer(Part)) curindex = Begin(Part);
  } else if (InOwnBuffer(Part)) {
    emptychars += std::max(0, Len(Part));
  }
  UniList().SetPtr(SourcePart, Part, nullptr);
}

int TStringHolder::ChangeText(std::string *Src, int Start, int Part, int Length) {
  if (Part < 0) return CreateText(Src, Start, Length);
  if (Part == PartCount() - 1) {
    DelPart(Part);
    // DelPart returns early for a part already deleted, so the flag is set here as well;
    // CreateText then reuses the same index.
    LastFree = true;
    return CreateText(Src, Start, Length);
  }
  if (InOwnBuffer(Part)) emptychars += std::max(0, Len(Part));
  return SetPart(Part, Src, Start, Length);
}

void TStringHolder::ClearQutesEnds(int Part) {
  // Both flags are needed to skip: after ClearQutes alone the ends still have to be trimmed.
  if (GetFlag(Part, fsClearEnds) && GetFlag(Part, fsClearQutes)) return;
  SetFlag(Part, fsClearEnds, true);
  SetFlag(Part, fsClearQutes, true);
  std::string_view V = view(Part);
  // Blanks and quotes are trimmed in any mixture. A part made only of them ends with L equal to R
  // and length 0.
  std::size_t L = 0, R = V.size();
  while (L < R && (IsBlank(V[L]) || IsQuote(V[L]))) ++L;
  while (R > L && (IsBlank(V[R - 1]) || IsQuote(V[R - 1]))) --R;
  if (V.empty()) return;
  TUniList &U = UniList();
  U.SetInt(BeginPart, Part, Begin(Part) + static_cast<int>(L));
  U.SetInt(LenPart, Part, static_cast<int>(R - L));
}

void TStringHolder::ClearQutes(int Part) {
  if (GetFlag(Part, fsClearQutes)) return;
  SetFlag(Part, fsClearQutes, true);
  std::string_view V = view(Part);
  if (V.empty()) return;
  int B = Begin(Part), L = static_cast<int>(V.size());
  if (IsQuote(V.front())) {
    ++B;
    --L;
  }
  // A part that is a single quote has L at 0 by now; without the test the same character would be
  // dropped twice.
  if (L > 0 && IsQuote(V.back())) --L;
  UniList().SetInt(BeginPart, Part, B);
  UniList().SetInt(LenPart, Part, L);
}

void TStringHolder::ClearDublSpace(int Part) {
  if (GetFlag(Part, fsClearDublSpace)) return;
  SetFlag(Part, fsClearDublSpace, true);
  const int L = static_cast<int>(view(Part).size());
  if (L < 1) return;
  char *P = GetData(Part);
  int W = 0;
  bool InRun = false;
  // W never passes R, so no unread character is overwritten. The characters change in the source
  // itself, and those after the new length stay as they were. A lone tab or line break becomes a
  // space as well.
  for (int R = 0; R < L; ++R) {
    if (IsBlank(P[R])) {
      if (InRun) continue;
      InRun = true;
      P[W++] = ' ';
    } else {
      InRun = false;
      P[W++] = P[R];
    }
  }
  UniList().SetInt(LenPart, Part, W);
}

void TStringHolder::ClearAll(int Part) {
  ClearQutesEnds(Part);
  ClearDublSpace(Part);
}

TMstrSeparator *TStringHolder::GetSeparator(int Part) {
  TUniList &U = UniList();
  TMstrSeparator *S = nullptr;
  for (int i = 0; i < U.GetCount(MSeparators) && !S; ++i) {
    auto *C = static_cast<TMstrSeparator *>(U.GetPtr(MSeparators, i));
    if (C->empty) S = C;
  }
  if (!S) {
    S = new TMstrSeparator(this);
    U.Add(MSeparators, S);
  }
  S->empty = false;
  S->parsing(Part);
  return S;
}

void TMstrSeparator::parsing(int Part) {
  fsource = Part;
  std::string_view V = fStrH->view(Part);
  const int Start = [&] {
    std::string *Src;
    int B, L;
    fStrH->GetPart(Part, Src, B, L);
    return B;
  }();
  fcount = 1;
  WordStarts[0] = Start;
  // Only a space separates words here; a tab or line break does so once ClearDublSpace has made it
  // a space.
  const int N = static_cast<int>(V.size());
  int Cur = 0;  // offset of the current word's start
  while (fcount < 10) {
    int C = Cur;
    // A blank at the current position itself does not end the word.
    if (C < N && V[C] == ' ') ++C;
    int Found = -1;
    for (; C < N; ++C) {
      const char Ch = V[C];
      if (Ch == '"' || Ch == '\'') {
        const std::size_t Close = V.find(Ch, static_cast<std::size_t>(C) + 1);
        // A quote without a partner makes the rest of the text the last word.
        if (Close == std::string_view::npos) break;
        C = static_cast<int>(Close);
      } else if (Ch == ' ') {
        Found = C;
        break;
      }
    }
    // A final blank opens no further word, so "one " stays one word with its blank.
    if (Found < 0 || Found == N - 1) break;
    Cur = Found + 1;
    WordStarts[fcount++] = Start + Cur;
  }
  WordStarts[fcount] = Start + N + 1;
}

int TMstrSeparator::CreatePart(int I) {
  std::string *Src;
  int B, L;
  fStrH->GetPart(fsource, Src, B, L);
  if (I < 0 || I >= fcount) return -1;
  const int S = WordStarts[I];
  // The next start less one is the separating blank. In "x 'y z' w" the starts are 1, 3 and 9, so
  // word 1 runs from 3 up to 8, five characters.
  const int E = I + 1 < fcount ? WordStarts[I + 1] - 1 : B + L;  // one past the word
  return fStrH->CreateText(Src, S, E - S);
}

}  // namespace render
