#pragma once
// The paragraph re-wrap engine: the lines of one paragraph are joined into
// one run of words and cut again to a width, with indents for the first and
// the following lines, an alignment and, for a quoted paragraph, its common
// quote prefix on every line. Positions (the caret, the ends of selections)
// are registered as points before the re-wrap and told afterwards where
// their character went. The engine knows nothing of the editor.
//
// Use: create a TEmailWrapper, set MaxChars, FirstLineOffset and LeftOffset
// (-1 both to take the indents from the text) and Align; Assign the lines;
// AddPoint the caret and the selection ends; Wrap (true when the lines
// changed, which are then the object's lines); read GetPoint.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"

enum TTextLinePointFlag { tlpfText, tlpfSpace, tlpfSkipped };

// A tracked position. X and Y are its column and line before the re-wrap
// (0-based, the line within the block), NewX and NewY after it; Word is the
// index over the block of the word it is attached to and WordPos its offset
// from that word, read by Flags.
struct TTextLinePoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t NewX = 0;
  std::int32_t NewY = 0;
  std::int32_t Word = 0;
  std::int32_t WordPos = 0;
  bool IsCaret = false;
  std::uint8_t Flags = 0;  // bits of TTextLinePointFlag
  bool Has(TTextLinePointFlag F) const { return (Flags & (1u << F)) != 0; }
};
using TLinePointArray = std::vector<TTextLinePoint>;

// A column and a line.
struct TTextPos {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// Words, points and the wrap loop; where a line ends is left to WrapAt.
class TWrapMachine : public TStringList {
public:
  // DoubleSpaceSyntax starts as the editor's "Double space between sentences".
  TWrapMachine();
  ~TWrapMachine() override;

  // The point's new position; {-1, -1} for an index outside the points.
  virtual TTextPos GetPoint(int Idx) const;
  // Sets the point's old position; an index outside the points is ignored.
  virtual void SetPoint(int Idx, TTextPos V);
  // Leading characters of every line that are not text to be wrapped.
  virtual int SkipLength() const { return 0; }
  virtual void ClearPoints() { fPoints.clear(); }
  // Registers the old position P (column, line); answers the point's index.
  virtual int AddPoint(TTextPos P, bool IsCaret);
  // Re-wraps the block; true when the lines changed.
  virtual bool Wrap();
  // The words of the block on one line, joined by one blank (two after a
  // sentence end with DoubleSpaceSyntax); attaches the points to words.
  virtual std::u16string Compress();
  // Where (1-based, exclusive) the output line that begins at StartFrom ends.
  virtual int WrapAt(const std::u16string &S, int StartFrom) = 0;
  // Whether the blanks at a break stay at the end of the line.
  virtual bool KeepTrails() const { return false; }
  // Appends one output line to AList and maps the points on it.
  virtual void AddNewLine(TStringList &AList, const std::u16string &AText, bool IsLast);
  // Maps the points whose words lie on the output line S (words read from
  // StartFrom, 1-based); the last line places what is left and may pad S.
  virtual void ProcessNewLine(int LineNo, std::u16string &S, int StartFrom, bool IsLast);

  // Clears the lines only; the points stay.
  void Clear() override;

  bool DoubleSpaceSyntax() const { return fDoubleSpaceSyntax; }
  void SetDoubleSpaceSyntax(bool V) { fDoubleSpaceSyntax = V; }
  const TLinePointArray &Points() const { return fPoints; }
  int PointCount() const { return static_cast<int>(fPoints.size()); }

protected:
  bool fDoubleSpaceSyntax = false;
  TLinePointArray fPoints;
  int fWordCount = 0;
  // The output line being added continues a word broken after an ideograph
  // on the line before, whose first fCarry characters are placed already.
  bool fContinuesWord = false;
  int fCarry = 0;
};

// Widths counted in characters, with indents of the first and the following
// lines. MaxChars is the line width, the indent included; a negative first
// line indent makes Assign take both indents from the text.
class TCountWrapper : public TWrapMachine {
public:
  using TWrapMachine::Assign;
  void Assign(const TStringsOf<std::u16string> &Source) override;
  int WrapAt(const std::u16string &S, int StartFrom) override;
  void AddNewLine(TStringList &AList, const std::u16string &AText, bool IsLast) override;

  virtual int FirstLineOffset() const { return fFirstLineOffset; }
  virtual int LeftOffset() const { return fLeftOffset; }
  virtual int MaxChars() const { return fMaxChars; }
  void SetFirstLineOffset(int V) { fFirstLineOffset = V; }
  void SetLeftOffset(int V) { fLeftOffset = V; }
  void SetMaxChars(int V) { fMaxChars = V; }

protected:
  std::int32_t fFirstLineOffset = 0;
  std::int32_t fMaxChars = 0;
  std::int32_t fLeftOffset = 0;
};

enum TWrapAlign { waLeft, waRight, waCentre, waJustify };

// The wrapper the editor uses: a block whose lines share a quote prefix
// keeps it on every line (indents then do not apply), and lines are aligned.
class TEmailWrapper : public TCountWrapper {
public:
  int SkipLength() const override { return static_cast<int>(fQuoteStart.size()); }
  std::u16string Compress() override;
  void AddNewLine(TStringList &AList, const std::u16string &AText, bool IsLast) override;
  int FirstLineOffset() const override;
  int LeftOffset() const override;
  int MaxChars() const override;

  TWrapAlign Align() const { return fAlign; }
  void SetAlign(TWrapAlign V) { fAlign = V; }
  // The prefix common to the block, with its trailing blanks; empty when unquoted.
  const std::u16string &QuoteStart() const { return fQuoteStart; }

private:
  // Adds the line with the quote start, or without it raw (points from
  // column 0) or through the indenting base.
  void EmitLine(TStringList &AList, const std::u16string &AText, bool IsLast, bool Raw);

  std::u16string fQuoteStart;
  TWrapAlign fAlign = waLeft;
};
