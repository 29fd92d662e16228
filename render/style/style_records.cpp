#include "render/style/style_records.h"

#include "render/parse/list_pool.h"

namespace render {

namespace {
// A new record of R's class in R's collection, not standard, with R's values.
template <typename T>
TStyleInfo *CopyOf(const T &R) {
  auto *C = new T(R.fCollection, false);
  C->Assign(&R);
  return C;
}
}  // namespace

TStyleInfo *TStyleInfo::CreateCopy() const { return CopyOf(*this); }

bool TInLineStyleInfo::SameStyle(TStyleInfo *Other) {
  auto *O = dynamic_cast<TInLineStyleInfo *>(Other);
  return O && TStyleInfo::SameStyle(Other) && VAlign == O->VAlign && lang == O->lang && WSpace == O->WSpace &&
         cursor == O->cursor;
}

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

bool TTextStyleInfo::SameStyle(TStyleInfo *Other) {
  auto *O = dynamic_cast<TTextStyleInfo *>(Other);
  return O && TInLineStyleInfo::SameStyle(Other) && color == O->color && ColorBkg == O->ColorBkg &&
         PDtdFont == O->PDtdFont && float_ == O->float_ && colorSel == O->colorSel && ColorBkgSel == O->ColorBkgSel;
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
  }
}

TStyleInfo *TTextStyleInfo::CreateCopy() const { return CopyOf(*this); }

TBkData *TBoxStyleInfo::BkData() {
  if (!fBkData) {
    fBkData = std::make_unique<TBkData>();
    fBkData->Assign(nullptr);
  }
  return fBkData.get();
}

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
      !(Padding == O->Padding) || !(border == O->border) || !(brderCol == O->brderCol))
    return false;
  if (!fBkData && !O->fBkData) return true;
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
    SetBkData(S->fBkData.get());
  }
}

TStyleInfo *TBoxStyleInfo::CreateCopy() const { return CopyOf(*this); }

TStyleCollection::TStyleCollection() : FItems(UniList().NewList()) {}

TStyleCollection::~TStyleCollection() { FreeUniListAndObjects(FItems); }

int TStyleCollection::Count() const { return UniList().GetCount(FItems); }

TStyleInfo *TStyleCollection::GetItem(int Index) const { return static_cast<TStyleInfo *>(UniList().GetObj(FItems, Index)); }

int TStyleCollection::FindStyleIdx(TStyleInfo *Candidate) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->SameStyle(Candidate)) return i;
  return -1;
}

TStyleInfo *TStyleCollection::AddStyle(TStyleInfo *Candidate) {
  const int Found = FindStyleIdx(Candidate);
  if (Found >= 0) return GetItem(Found);
  TStyleInfo *Copy = Candidate->CreateCopy();
  Copy->fCollection = this;
  Copy->fId = FNextID++;
  Copy->Assign(Candidate);
  UniList().Add(FItems, Copy);
  return Copy;
}

}  // namespace render
