/*
 * Compares, copies and hashes the style records and interns them in a collection. AddStyle looks a
 * candidate up by ValueKey, lets SameStyle confirm the match, and stores a copy only when none is
 * found. The methods of a class must therefore agree on its fields: Assign has to copy what
 * SameStyle compares, and ValueKey may hash fewer fields than SameStyle compares but no others.
 */
#include "render/style/style_records.h"

#include <cmath>
#include <typeinfo>

#include "render/parse/list_pool.h"

namespace render {

namespace {
// A new record of R's class in R's collection, not standard, with R's values.
template <typename T>
TStyleInfo *CopyOf(const T &R) {
  // T is the static class of R, which is why each class overrides CreateCopy: an inherited one
  // would create a record of the base class and lose the added fields. The caller owns the result.
  auto *C = new T(R.fCollection, false);
  C->Assign(&R);
  return C;
}

// Shifting H makes the result depend on the order of the values. Collisions do no harm, since
// SameStyle has the last word.
std::size_t Mix(std::size_t H, std::size_t V) { return H ^ (V + 0x9E3779B97F4A7C15ULL + (H << 6) + (H >> 2)); }
std::size_t Mix(std::size_t H, const TSide &S) {
  return Mix(Mix(Mix(Mix(H, static_cast<std::uint32_t>(S.Left)), static_cast<std::uint32_t>(S.Top)),
                 static_cast<std::uint32_t>(S.Right)),
             static_cast<std::uint32_t>(S.Bottom));
}
}  // namespace

TStyleInfo *TStyleInfo::CreateCopy() const { return CopyOf(*this); }

// The cast also accepts derived classes, so an inline record can equal a text record but not the
// reverse. A null candidate fails the cast and gives false.
bool TInLineStyleInfo::SameStyle(TStyleInfo *Other) {
  auto *O = dynamic_cast<TInLineStyleInfo *>(Other);
  return O && TStyleInfo::SameStyle(Other) && VAlign == O->VAlign && lang == O->lang && WSpace == O->WSpace &&
         cursor == O->cursor;
}

// A source of another class fills only the levels both share; the remaining fields keep their
// values. Id, collection and the standard flag are not copied at any level.
void TInLineStyleInfo::Assign(const TStyleInfo *Source) {
  TStyleInfo::Assign(Source);
  if (const auto *S = dynamic_cast<const TInLineStyleInfo *>(Source)) {
    VAlign = S->VAlign;
    lang = S->lang;
    WSpace = S->WSpace;
    cursor = S->cursor;
  }
}

TStyleInfo *TInLineStyleInfo::CreateCopy() const { return CopyOf(*this); }

std::size_t TInLineStyleInfo::ValueKey() const {
  return Mix(Mix(Mix(Mix(1, VAlign), lang), WSpace), cursor);
}

// Fonts are compared by address, so two font records with equal contents make different styles. A
// field added to the class belongs here, in Assign and, if it is to narrow the lookup, in
// ValueKey.
bool TTextStyleInfo::SameStyle(TStyleInfo *Other) {
  auto *O = dynamic_cast<TTextStyleInfo *>(Other);
  return O && TInLineStyleInfo::SameStyle(Other) && color == O->color && ColorBkg == O->ColorBkg &&
         PDtdFont == O->PDtdFont && float_ == O->float_ && colorSel == O->colorSel && ColorBkgSel == O->ColorBkgSel &&
         Hidden == O->Hidden && LineHeight == O->LineHeight && LineFactor == O->LineFactor &&
         SizeKeyword == O->SizeKeyword && SizeAbsolute == O->SizeAbsolute && MonospaceOnly == O->MonospaceOnly;
}

void TTextStyleInfo::Assign(const TStyleInfo *Source) {
  TInLineStyleInfo::Assign(Source);
  if (const auto *S = dynamic_cast<const TTextStyleInfo *>(Source)) {
    color = S->color;
    ColorBkg = S->ColorBkg;
    colorSel = S->colorSel;
    ColorBkgSel = S->ColorBkgSel;
    PDtdFont = S->PDtdFont;
    float_ = S->float_;
    Hidden = S->Hidden;
    LineHeight = S->LineHeight;
    LineFactor = S->LineFactor;
    SizeKeyword = S->SizeKeyword;
    SizeAbsolute = S->SizeAbsolute;
    MonospaceOnly = S->MonospaceOnly;
  }
}

TStyleInfo *TTextStyleInfo::CreateCopy() const { return CopyOf(*this); }

// The font's address goes into the key, so keys hold only within one run and must not be stored.
std::size_t TTextStyleInfo::ValueKey() const {
  std::size_t H = Mix(TInLineStyleInfo::ValueKey(), static_cast<std::uint32_t>(color));
  H = Mix(Mix(Mix(H, static_cast<std::uint32_t>(ColorBkg)), static_cast<std::uint32_t>(colorSel)),
          static_cast<std::uint32_t>(ColorBkgSel));
  H = Mix(Mix(Mix(H, reinterpret_cast<std::uintptr_t>(PDtdFont)), static_cast<std::uint32_t>(float_)),
          static_cast<std::uint32_t>(Hidden));
  H = Mix(Mix(H, static_cast<std::uint32_t>(LineHeight)), static_cast<std::uint32_t>(LineFactor));
  H = Mix(H, static_cast<std::uint32_t>(SizeKeyword));
  return Mix(Mix(H, static_cast<std::uint32_t>(SizeAbsolute)), static_cast<std::uint32_t>(MonospaceOnly));
}

TBkData *TBoxStyleInfo::BkData() {
  if (!fBkData) {
    fBkData = std::make_unique<TBkData>();
    fBkData->Assign(nullptr);
  }
  return fBkData.get();
}

// An existing background object is refilled, not replaced, so pointers from BkData stay valid
// until nil is passed.
void TBoxStyleInfo::SetBkData(const TBkData *Source) {
  if (!Source) {
    fBkData.reset();
    return;
  }
  BkData()->Assign(Source);
}

bool TBoxStyleInfo::SameStyle(TStyleInfo *Other) {
  auto *O = dynamic_cast<TBoxStyleInfo *>(Other);
  if (!O || !TStyleInfo::SameStyle(Other) || TAlign != O->TAlign || !(Margin == O->Margin) ||
      !(Padding == O->Padding) || !(border == O->border) || !(brderCol == O->brderCol) ||
      !(brderStyle == O->brderStyle) || !(MarginPercent == O->MarginPercent) ||
      !(PaddingPercent == O->PaddingPercent))
    return false;
  if (!fBkData && !O->fBkData) return true;
  // When one side has no background, BkData creates an empty one for it, so that missing and empty
  // compare equal. Comparing can thus change HasBkData of either record.
  return BkData()->Equals(O->BkData());
}

void TBoxStyleInfo::Assign(const TStyleInfo *Source) {
  TStyleInfo::Assign(Source);
  if (const auto *S = dynamic_cast<const TBoxStyleInfo *>(Source)) {
    TAlign = S->TAlign;
    Margin = S->Margin;
    Padding = S->Padding;
    border = S->border;
    brderCol = S->brderCol;
    brderStyle = S->brderStyle;
    MarginPercent = S->MarginPercent;
    PaddingPercent = S->PaddingPercent;
    // Reads the member directly, because a missing background must stay missing: the null frees
    // the one held here.
    SetBkData(S->fBkData.get());
  }
}

TStyleInfo *TBoxStyleInfo::CreateCopy() const { return CopyOf(*this); }

std::size_t TBoxStyleInfo::ValueKey() const {
  return Mix(Mix(Mix(Mix(Mix(Mix(Mix(Mix(2, static_cast<std::uint32_t>(TAlign)), Margin), Padding), border), brderCol),
                     brderStyle),
                 MarginPercent),
             PaddingPercent);
}

// Percentages are hundredths: 5000 of a Base of 640 gives 320 pixels, and 3333 of 200 gives 66.66,
// rounded to 67. The percentages are kept, so a later call with another width starts afresh. Top
// and bottom are also taken from the width.
void ApplyPercentSides(TBoxStyleInfo &S, int Base) {
  const auto Side = [Base](std::int32_t &Px, std::int32_t Percent) {
    if (Percent != 0) Px = static_cast<std::int32_t>(std::lround(static_cast<double>(Base) * Percent / 10000.0));
  };
  Side(S.Margin.Left, S.MarginPercent.Left);
  Side(S.Margin.Top, S.MarginPercent.Top);
  Side(S.Margin.Right, S.MarginPercent.Right);
  Side(S.Margin.Bottom, S.MarginPercent.Bottom);
  Side(S.Padding.Left, S.PaddingPercent.Left);
  Side(S.Padding.Top, S.PaddingPercent.Top);
  Side(S.Padding.Right, S.PaddingPercent.Right);
  Side(S.Padding.Bottom, S.PaddingPercent.Bottom);
}

TStyleCollection::TStyleCollection() : FItems(UniList().NewList()) {}

// The records go with the list, so no pointer from AddStyle may outlive the collection.
TStyleCollection::~TStyleCollection() { FreeUniListAndObjects(FItems); }

int TStyleCollection::Count() const { return UniList().GetCount(FItems); }

TStyleInfo *TStyleCollection::GetItem(int Index) const { return static_cast<TStyleInfo *>(UniList().GetObj(FItems, Index)); }

// Compares exact classes, since a derived class could equal records whose keys differ. Inline
// records are left out because they equal text records of another key. R must not be null.
bool TStyleCollection::Keyed(const TStyleInfo *R) {
  return typeid(*R) == typeid(TTextStyleInfo) || typeid(*R) == typeid(TBoxStyleInfo);
}

int TStyleCollection::FindStyleIdx(TStyleInfo *Candidate) const {
  if (fAllKeyed && Candidate && Keyed(Candidate)) {
    // Only records of an equal key can be the same style; they stand in order.
    const auto It = fByKey.find(Candidate->ValueKey());
    if (It == fByKey.end()) return -1;
    // Positions were appended in rising order, so the first match is the one the full scan would
    // find.
    for (const int i : It->second)
      if (GetItem(i)->SameStyle(Candidate)) return i;
    return -1;
  }
  // The stored record is asked, not the candidate, and the direction matters when their classes
  // differ.
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->SameStyle(Candidate)) return i;
  return -1;
}

TStyleInfo *TStyleCollection::AddStyle(TStyleInfo *Candidate) {
  const int Found = FindStyleIdx(Candidate);
  if (Found >= 0) return GetItem(Found);
  TStyleInfo *Copy = Candidate->CreateCopy();
  // The copy was created with the candidate's collection, which may be another one.
  Copy->fCollection = this;
  Copy->fId = FNextID++;
  Copy->Assign(Candidate);
  const int At = UniList().Add(FItems, Copy);
  if (fAllKeyed && Keyed(Copy))
    fByKey[Copy->ValueKey()].push_back(At);
  else {
    // One unkeyed record turns the index off for good: it may equal candidates whose key is not
    // its own, which a lookup would miss. From here on each search scans the list.
    fAllKeyed = false;
    fByKey.clear();
  }
  return Copy;
}

}  // namespace render
