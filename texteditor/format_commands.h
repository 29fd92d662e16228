#pragma once
// Commands that reshape lines: paragraph formatting (left, right, centred,
// justified), wrapping the caret line while typing, indenting and
// unindenting blocks, and changing the case of selections or words.

#include <memory>
#include <string>
#include <vector>

#include "templates/rewrap.h"
#include "texteditor/edit_commands.h"

// Value identifiers of the formatting commands.
enum : std::int32_t {
  cvUnindentShort = 1000000,  // + n: blanks that line n of the block lacked
  cvWrapPrefix = 1205,
  cvUnjustified = 1207,
  cvWrappedCount = 1209,
  cvStep = 1210,  // indent step; auto-wrap: the break column
  cvFirstLine = 1212,
  cvLastLine = 1213,
  cvJustified = 1218,
};

// The first-line and left offsets of formatted paragraphs (0 until the
// editor preferences set them).
int &EditorFirstLineOffset();
int &EditorLeftOffset();

// A selection end or the caret recorded before formatting.
struct TStoredSelPoint {
  int X = 0, Y = 0;
  int SelIndex = 0;
  int PointIndex = -1;
  bool IsStart = false;
  bool Inside = false;
};

// "FormatLeft": re-wraps the caret's paragraph or the last selection's lines.
class TMEFormatBlock : public TMEditCommand {
public:
  std::u16string ID() const override { return u"FormatLeft"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo formatting"; }
  std::u16string RedoName() const override { return u"Redo formatting"; }

protected:
  virtual std::unique_ptr<TEmailWrapper> CreateWrapper();
  virtual bool ApplyWrap(TEmailWrapper &W);
  // Puts Lines over the lines First..First+OldCount-1.
  void PutLines(int First, int OldCount, const std::vector<std::u16string> &Lines);
  bool FindRange(int &First, int &Last);

  std::vector<std::u16string> fOldText, fNewText;
  std::vector<TStoredSelPoint> fPoints;
  int fCaretPoint = -1;
  bool fDone = false;
};

class TMEFormatBlockRight : public TMEFormatBlock {
public:
  std::u16string ID() const override { return u"FormatRight"; }

protected:
  std::unique_ptr<TEmailWrapper> CreateWrapper() override;
};

class TMEJustifyBlock : public TMEFormatBlock {
public:
  std::u16string ID() const override { return u"FormatJustify"; }

protected:
  std::unique_ptr<TEmailWrapper> CreateWrapper() override;
};

class TMEFormatBlockCentre : public TMEFormatBlock {
public:
  std::u16string ID() const override { return u"FormatCentre"; }

protected:
  std::unique_ptr<TEmailWrapper> CreateWrapper() override;
};

class TMEFormatBlockCenter : public TMEFormatBlockCentre {
public:
  std::u16string ID() const override { return u"FormatCenter"; }
};

// "PerformAutoWrap": breaks the caret line at the last blank before the wrap
// width, continuing its quote prefix and indent on the new line.
class TMEAutoWrap : public TMEditCommand {
public:
  std::u16string ID() const override { return u"PerformAutoWrap"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo automatic wrapping"; }
  std::u16string RedoName() const override { return u"Redo automatic wrapping"; }

private:
  std::u16string fJustified, fLead;
  bool fDone = false;
};

// Moves the first selection's lines by one blank per command.
class TMEBlockIndenter : public TMEditCommand {
public:
  TMEditCommand *Execute() override;
  TMEditCommand *CombineWith(TMEditCommand &C) override;

protected:
  virtual int IndentStep();
  // Changes the block by the step; false when no line changed.
  virtual bool Apply(int First, int Last, int Step) = 0;
  bool fDone = false;
};

class TMEIndentBlock : public TMEBlockIndenter {
public:
  std::u16string ID() const override { return u"Indent"; }
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo indent"; }
  std::u16string RedoName() const override { return u"Redo indent"; }

protected:
  bool Apply(int First, int Last, int Step) override;
};

class TMEUnIndentBlock : public TMEBlockIndenter {
public:
  std::u16string ID() const override { return u"Unindent"; }
  void Undo() override;
  TMEditCommand *CombineWith(TMEditCommand &C) override;
  std::u16string UndoName() const override { return u"Undo unindent"; }
  std::u16string RedoName() const override { return u"Redo unindent"; }

protected:
  bool Apply(int First, int Last, int Step) override;
};

// One stretch of text to replace: where it starts, its text before the
// change and the length of its replacement.
class TMETextReplacePart {
public:
  TMETextReplacePart(int Line, int Char, std::u16string Text)
      : LineIndex(Line), CharPos(Char), Text(std::move(Text)) {}
  virtual ~TMETextReplacePart() = default;
  virtual std::u16string GetReplaceText() = 0;
  int LineIndex, CharPos;
  std::u16string Text;
  int ReplacementLen = 0;
};

class TMECaseChanger : public TMETextReplacePart {
public:
  using TMETextReplacePart::TMETextReplacePart;
  std::u16string GetReplaceText() override;
  virtual std::u16string ChangeCase(const std::u16string &S) = 0;
};

// Replaces stretches of text: the visible selections, or the word at the caret.
class TMETextReplacer : public TMEditCommand {
public:
  TMEditCommand *Execute() override;
  void Undo() override;

protected:
  virtual std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) = 0;
  virtual bool CollectParts();
  virtual bool UseSelections() { return true; }
  virtual void AfterReplace() {}
  void AddPart(int Line, int Char, int Len);

  std::vector<std::unique_ptr<TMETextReplacePart>> fParts;
  bool fCollected = false;
};

class TMETextUpperCase : public TMETextReplacer {
public:
  std::u16string ID() const override { return u"Uppercase"; }
  std::u16string UndoName() const override { return u"Undo character case change"; }
  std::u16string RedoName() const override { return u"Redo character case change"; }

protected:
  std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) override;
};

class TMETextLowerCase : public TMETextReplacer {
public:
  std::u16string ID() const override { return u"Lowercase"; }

protected:
  std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) override;
};

class TMETextCapitalise : public TMETextReplacer {
public:
  std::u16string ID() const override { return u"Capitalize"; }

protected:
  std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) override;
};

class TMETextCaseInvert : public TMETextReplacer {
public:
  std::u16string ID() const override { return u"InvertCase"; }

protected:
  std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) override;
};

// The current match (the caret at its start) replaced: the input's first
// line is the match's length, the second the replacement.
class TMETextSearchReplacer : public TMETextReplacer {
public:
  std::u16string ID() const override { return u"Replace"; }
  void SetData(TDizezAdW &AEditor, const TStringList *Params) override;
  std::u16string UndoName() const override { return u"Undo Replace"; }
  std::u16string RedoName() const override { return u"Redo Replace"; }

protected:
  std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) override;
  bool CollectParts() override;
  bool UseSelections() override { return false; }
  int fLength = 0;
  std::u16string fReplaceTo;
  bool fHasInput = false;
};

// Every search match replaced by the input's first line; the second line is
// the direction ("1" forward, "-1" backward, absent for all matches).
class TMETextSearchAllReplacer : public TMETextReplacer {
public:
  std::u16string ID() const override { return u"ReplaceAll"; }
  void SetData(TDizezAdW &AEditor, const TStringList *Params) override;
  std::u16string UndoName() const override;
  std::u16string RedoName() const override;

  bool fNeedNotify = false;
  std::u16string fReplacement;

protected:
  std::unique_ptr<TMETextReplacePart> CreatePart(int Line, int Char, int Len) override;
  bool CollectParts() override;
  void AfterReplace() override;
  const TStringList *fGroups = nullptr;  // the groups of the match whose part is being created
  int fDirection = 0;
  bool fHasInput = false;
};

// "Sort": the first selection's lines in case-insensitive order of their
// keys (the selected segment of a column selection, else the whole line).
class TMESort : public TMEditCommand {
public:
  std::u16string ID() const override { return u"Sort"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo sort lines"; }
  std::u16string RedoName() const override { return u"Redo sort lines"; }

  int fStartLine = 0;
  std::vector<int> fLines;  // the permutation: fLines[i] is the old place of new line i
};

// "Calculate": the selected expression (or the text around the caret)
// evaluated; a closing "=" keeps the expression and the value follows it.
class TMECalculate : public TMEditCommand {
public:
  std::u16string ID() const override { return u"Calculate"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo calculation"; }
  std::u16string RedoName() const override { return u"Redo calculation"; }

  std::unique_ptr<TMEditCommand> InsT;

private:
  bool fDone = false;
};

// Rep with "$n" replaced by group n of Groups (groups 1 ... count): "$0" or
// a number beyond the groups gives nothing, "$$" one "$", a "$" before
// anything else stays. Rep unchanged without groups.
std::u16string SubstituteGroups(const std::u16string &Rep, const TStringList *Groups);

// The first letter of every word (the editor's word boundaries) upper-cased,
// the rest lower-cased.
std::u16string CapitalizeEditorWords(const std::u16string &S);
