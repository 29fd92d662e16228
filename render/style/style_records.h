#pragma once
// The computed style records of the layout objects and their interning:
// thousands of layout objects share a few dozen distinct styles, so each
// holds a pointer to a record of the display surface's TStyleCollection and
// styles are compared by pointer. An interned record never changes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "msgformat/viewer_charsets.h"
#include "platform/object.h"
#include "render/parse/vocabulary.h"

namespace render {

class TStyleCollection;
class TDtdFontWin;  // the font manager's shared font record

class TStyleInfo : public TObject {
public:
  TStyleInfo(TStyleCollection *Collection, bool Standart) : fCollection(Collection), fStandart(Standart) {}
  // Value comparison; the stored record is asked with the candidate.
  virtual bool SameStyle(TStyleInfo *Other) { return Other != nullptr; }
  // Copies the values of this level and the levels above it.
  virtual void Assign(const TStyleInfo *) {}
  // A new record of the same class in the same collection, with these values.
  virtual TStyleInfo *CreateCopy() const;
  // A hash of values SameStyle compares: records of different keys are never the same style.
  virtual std::size_t ValueKey() const { return 0; }

  std::int32_t fId = 0;
  TStyleCollection *fCollection;
  bool fStandart;
};

class TInLineStyleInfo : public TStyleInfo {
public:
  using TStyleInfo::TStyleInfo;
  bool SameStyle(TStyleInfo *Other) override;
  void Assign(const TStyleInfo *Source) override;
  TStyleInfo *CreateCopy() const override;
  std::size_t ValueKey() const override;

  TVAlignType VAlign = VATerror;
  std::uint8_t lang = lnidError;
  TWhiteSpace WSpace = twsNormal;
  TCSScursor cursor = cursError;
};

class TTextStyleInfo : public TInLineStyleInfo {
public:
  using TInLineStyleInfo::TInLineStyleInfo;
  bool SameStyle(TStyleInfo *Other) override;
  void Assign(const TStyleInfo *Source) override;
  TStyleInfo *CreateCopy() const override;
  std::size_t ValueKey() const override;

  std::int32_t color = 0;
  std::int32_t ColorBkg = kTransparent;
  std::int32_t colorSel = 0, ColorBkgSel = 0;
  const TDtdFontWin *PDtdFont = nullptr;
  std::int32_t float_ = 0;  // images only: 0 none, 1 left, 2 right
  // "visibility: hidden": the content keeps its place but is neither painted
  // nor part of the text that copying, quoting and search read.
  bool Hidden = false;
  // The height of a line of this text, in device pixels; -1: "normal", the
  // font's own. A line height given as a factor of the font size keeps it
  // (in thousandths, 0 otherwise): descendants apply it to their own fonts.
  std::int32_t LineHeight = -1, LineFactor = 0;
  // The size keyword (an index of kFontSizeKeywords) the font's size comes
  // from, inherited along while no length replaces it; -1 for a length. A
  // keyword's size depends on the family: the monospace generic alone takes
  // smaller sizes, as browsers draw it.
  std::int8_t SizeKeyword = -1;
  // An absolute length (pixels, points) decided the size, here or above.
  bool SizeAbsolute = false;
  // The family list is the monospace generic and nothing else.
  bool MonospaceOnly = false;
};

class TBoxStyleInfo : public TStyleInfo {
public:
  using TStyleInfo::TStyleInfo;
  bool SameStyle(TStyleInfo *Other) override;
  void Assign(const TStyleInfo *Source) override;
  TStyleInfo *CreateCopy() const override;
  // Leaves the background out: a shown picture's name is set on the shared record.
  std::size_t ValueKey() const override;

  // The background, made empty on first use.
  TBkData *BkData();
  // A copy of Source as the background; nil frees it.
  void SetBkData(const TBkData *Source);
  bool HasBkData() const { return fBkData != nullptr; }

  std::int32_t TAlign = 0;
  TSide Margin, Padding, border, brderCol;
  // Each side's line: kBorderDotted, kBorderDashed, else solid.
  TSide brderStyle;
  // The sides of the margin and padding given as percentages of the
  // containing block's width, in hundredths of a percent (0: a length). The
  // box works their pixels out when it lays out; Margin and Padding then
  // hold the pixels for the width it was last laid out in.
  TSide MarginPercent, PaddingPercent;
  bool HasPercentSides() const { return !(MarginPercent == TSide{}) || !(PaddingPercent == TSide{}); }

private:
  std::unique_ptr<TBkData> fBkData;
};

// Sets the pixels of the sides the record gives as percentages, of a
// containing block Base pixels wide.
void ApplyPercentSides(TBoxStyleInfo &S, int Base);

class TStyleCollection : public TObject {
public:
  TStyleCollection();
  ~TStyleCollection() override;
  TStyleCollection(const TStyleCollection &) = delete;
  TStyleCollection &operator=(const TStyleCollection &) = delete;

  int Count() const;
  TStyleInfo *GetItem(int Index) const;
  // Position of the first record equal to the candidate, -1 when none.
  int FindStyleIdx(TStyleInfo *Candidate) const;
  // The shared record equal to the candidate, interned when new; the candidate stays the caller's.
  TStyleInfo *AddStyle(TStyleInfo *Candidate);

private:
  // Whether the candidate may be looked up by its key: text and box records
  // are the same style only as records of their own class.
  static bool Keyed(const TStyleInfo *R);

  int FItems = 0;
  std::int32_t FNextID = 1;
  // The positions of the records by key, in order, while every record is keyed.
  std::unordered_map<std::size_t, std::vector<int>> fByKey;
  bool fAllKeyed = true;
};

}  // namespace render
