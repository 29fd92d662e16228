#pragma once
// The parser's text store: names, attribute values and texts of a document
// are kept as parts, ranges (start, length) of a source string that lives
// elsewhere (the parser's copy of the document, the store's own buffer, the
// user style text, the constant name tables). A part refers to the source
// string variable, so the source may grow without invalidating its parts.
// In-place normalisations only move a part's range or rewrite the
// characters inside it. TMstrSeparator splits a part into blank-separated words.

#include <cstdint>
#include <string>
#include <string_view>

namespace render {

// Normalisations already applied to a part (bits of its flags).
enum TFlagsString {
  fsClearEnds = 0,
  fsClearDublSpace = 1,
  fsChangeESC = 2,
  fsClearQutes = 3,
  fsCalculate = 4,
  fsInhereted = 5,
};

class TStringHolder;

// Splits one part into at most 10 words at blanks outside quoted stretches.
class TMstrSeparator {
public:
  explicit TMstrSeparator(TStringHolder *AStrH) : fStrH(AStrH) {}
  void parsing(int Part);
  int Count() const { return fcount; }
  // A new part of the store holding word I.
  int CreatePart(int I);
  void FreeForUse() { empty = true; }
  bool IsFree() const { return empty; }

private:
  friend class TStringHolder;
  int fsource = -1;
  TStringHolder *fStrH;
  int fcount = 0;
  int WordStarts[11] = {};
  bool empty = true;
};

class TStringHolder {
public:
  TStringHolder();
  ~TStringHolder();
  TStringHolder(const TStringHolder &) = delete;
  TStringHolder &operator=(const TStringHolder &) = delete;

  // Empties every part; the separators stay.
  void Clear();
  // A part (Source, F, C); the whole source when F and C are both 0 or below.
  int CreateText(std::string *Source, int F, int C);
  // A part holding a copy of Literal in the store's own buffer.
  int CreateText(std::string_view Literal);
  // Reserves Length bytes of the own buffer as a part (small records).
  int CreateData(int Length);
  // The address of the part's first byte.
  char *GetData(int Part);
  // A copy of the part; empty for -1, a deleted part or a length below 1.
  std::string text(int Part) const;
  // A view of the part (valid until its source changes).
  std::string_view view(int Part) const;
  void GetPart(int Part, std::string *&Source, int &Start, int &Length) const;
  char GetChar(int Part, int Offset) const;
  void SetChar(int Part, int Offset, char C);
  // Length := EndPos - start.
  void SetEnd(int Part, int EndPos);
  bool GetFlag(int Part, TFlagsString F) const;
  void SetFlag(int Part, TFlagsString F, bool V);
  // The part counts as trimmed, unquoted and collapsed already.
  void SetAllClearFlag(int Part);
  // Releases a part (the last one's slot and own-buffer room come back).
  void DelPart(int Part);
  // Re-points a part (a negative index makes a new one).
  int ChangeText(std::string *Source, int Start, int Part, int Length);
  // Trims blanks and quotes at both ends (once).
  void ClearQutesEnds(int Part);
  // Drops one leading and one trailing quote (once).
  void ClearQutes(int Part);
  // Collapses every run of blanks inside the part to one space (once).
  void ClearDublSpace(int Part);
  void ClearAll(int Part);
  // A free separator (made when none is free), marked used, splitting Part.
  TMstrSeparator *GetSeparator(int Part);

  int PartCount() const;
  // Set while the store or the whole tree is torn down.
  bool Destroing = false;

private:
  int NewSlot();
  int MakePart(std::string *Source, int F, int C);
  int SetPart(int P, std::string *Source, int F, int C);
  bool InOwnBuffer(int Part) const;
  int Begin(int Part) const;
  int Len(int Part) const;
  std::string *Source(int Part) const;
  void Reserve(int Need);

  bool LastFree = false;
  std::string mstr;
  int maxlen = 0;
  int curindex = 1;
  int emptychars = 0;
  int BeginPart = 0, LenPart = 0, FlagsPart = 0, SourcePart = 0;
  int MSeparators = 0;
};

}  // namespace render
