#pragma once
// The line store of a plain-text editor or viewer: the text as an array of
// line records, each with its style runs (which stretches are links, quotes,
// header fields, signature), its measured width, height and base line, and
// the misspelled words the background spell checkers reported for it. It is
// a string list, so callers fill and read it as one; the text processors
// read it through GetLineInfo and measure lazily through fOnCalcStyles.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"

// Style identifiers of the runs: indexes into a processor's style table.
enum TWTextStyleID : int {
  wsiNormal = 0,
  wsiQuoteEven = 1,
  wsiQuoteOdd = 2,
  wsiQuotePrefixEven = 3,
  wsiQuotePrefixOdd = 4,
  wsiLink = 5,
  wsiSignature = 6,
  wsiHeaderName = 7,
  wsiHeaderValue = 8,
  wsiQuoteEvenLink = 9,
  wsiQuoteOddLink = 10,
  wsiSignatureLink = 11,
};

// One style run of a line: characters [Start, Start + Len) in style ID.
struct TWTextStyle {
  std::int32_t ID = wsiNormal;
  std::int32_t Start = 0;
  std::int32_t Len = 0;
  std::int32_t Width = -1;  // measured pixel width; -1 = not measured
  std::int16_t Height = 0;
  std::int16_t BaseLine = 0;
};
using TWTextStyleArray = std::vector<TWTextStyle>;

// A misspelled word: 0-based start and length.
struct TWMESpellWord {
  std::int32_t Start = 0;
  std::uint16_t Len = 0;
  bool operator==(const TWMESpellWord &) const = default;
};
using TWMESpellWords = std::vector<TWMESpellWord>;

struct TWTextLine {
  std::u16string S;
  std::int32_t Width = 0;      // 0 = not measured: the line counts as length x average width
  std::int16_t Height = 0;     // -1 = to be measured
  std::int16_t BaseLine = 0;   // from the line's bottom to its base line
  TWTextStyleArray Styles;     // empty = not analysed yet
  TWMESpellWords Spelling;
};
// The lines of a store, each held by pointer: inserting or deleting a line
// in a long text moves pointers, not the texts and their runs.
class TWTextLineArray {
public:
  TWTextLine &operator[](std::size_t I) { return *fItems[I]; }
  const TWTextLine &operator[](std::size_t I) const { return *fItems[I]; }
  std::size_t size() const { return fItems.size(); }
  // New slots hold empty lines; a smaller size drops the lines past it.
  void resize(std::size_t N) {
    const std::size_t old = fItems.size();
    fItems.resize(N);
    for (std::size_t i = old; i < N; ++i) fItems[i] = std::make_unique<TWTextLine>();
  }
  void clear() { fItems.clear(); }
  // The line at From goes to To; the lines between move by one towards From.
  void MoveLine(std::size_t From, std::size_t To) {
    if (From < To)
      std::rotate(fItems.begin() + From, fItems.begin() + From + 1, fItems.begin() + To + 1);
    else if (To < From)
      std::rotate(fItems.begin() + To, fItems.begin() + From, fItems.begin() + From + 1);
  }

private:
  std::vector<std::unique_ptr<TWTextLine>> fItems;
};

class TWTextStrings;

// A background spell checker of a line store: the whole-text checker walks
// every line from a start, the edited-lines checker works through a queue.
class TWMEStringChecker {
public:
  virtual ~TWMEStringChecker() = default;
  virtual void Start(int FromLine) = 0;
  // Queues a line for checking.
  virtual void AddLine(int Index) = 0;
  // Runs one step of checking now, as the idle loop would.
  virtual void IdleStep() = 0;
  virtual void LineInserted(int Index) = 0;
  virtual void LineDeleted(int Index) = 0;
  virtual void SetLanguages(const std::vector<int> &LngIDs) = 0;
};

// Makes the checkers of a store (WholeText: the whole-text checker, else the
// edited-lines one); spell checking fills it when it starts. Null makes none.
using TWMEStringCheckerFactory =
    std::function<std::unique_ptr<TWMEStringChecker>(TWTextStrings &Owner, bool WholeText)>;
TWMEStringCheckerFactory &StringCheckerFactory();

// Spelling languages as a list text ("GE,RU") and as indexes of the
// spell-checking centre; spell checking fills both when it starts. Without
// them (or without a centre) there are no languages.
struct TSpellLanguageServices {
  std::function<std::vector<int>(const std::u16string &)> LngIndexes = [](const std::u16string &) {
    return std::vector<int>{};
  };
  std::function<std::u16string(const std::vector<int> &)> LngList = [](const std::vector<int> &) {
    return std::u16string{};
  };
};
TSpellLanguageServices &SpellLanguageServices();

using TWTextCalculateStylesEvent =
    std::function<void(TWTextStrings &Sender, int Line, const char16_t *S, int Len, TWTextStyleArray &Runs)>;
using TWTextGotStringEvent = std::function<void(TWTextStrings &Sender, int Line)>;
using TWMEGetLngEvent = std::function<std::vector<int>()>;
using TWNotifyEvent = std::function<void()>;

// The longest style run of a line without links; link and text stretches
// are cut after one more character.
constexpr int kStyleRunChars = 200;
// Columns of a tab.
constexpr int kTextTabWidth = 8;

class TWTextStrings : public TStrings {
public:
  TWTextStrings();
  ~TWTextStrings() override;

  std::u16string Get(int Index) const override;
  void Put(int Index, const std::u16string &Str) override;
  TObject *GetObject(int) const override { return nullptr; }
  void PutObject(int, TObject *) override {}
  int GetCapacity() const override { return static_cast<int>(fLines.size()); }
  // Never below the line count; doubles or halves towards Value.
  void SetCapacity(int Value) override;
  int GetCount() const override { return fLineCount; }
  void Clear() override;
  void Delete(int Index) override;
  void Exchange(int Index1, int Index2) override;
  // The object is ignored; an index outside 0..Count is ignored too.
  void InsertObject(int Index, const std::u16string &Str, TObject *AObject) override;
  // Sets the text, then expands the tabs of each line to spaces.
  virtual void SetTextStr(const std::u16string &Value);

  // The style of an empty line's single run.
  virtual int EmptyLineStyleID() const { return wsiNormal; }
  // The line's runs, analysed first when it has none.
  virtual const TWTextStyleArray &GetTextStyle(int Index);
  // Replaces the runs and sums the line's width again.
  virtual void SetTextStyle(int Index, const TWTextStyleArray &Styles);
  virtual int GetStyleCount(int Index);
  virtual int GetStyleWidth(int Line, int Run);
  virtual void SetStyleWidth(int Line, int Run, int Width);
  virtual int GetLineHeight(int Index) const;
  virtual void SetLineHeight(int Index, int Value);
  virtual int GetLineBase(int Index) const;
  virtual void SetLineBase(int Index, int Value);
  virtual int GetLineLength(int Index) const;
  // The measured width, else length x the average character width.
  virtual int GetLineWidth(int Index) const;
  virtual int GetMaxWidth() const { return fMaxWidth; }
  virtual void SetAveCharWidth(int Value) { fAveCharWidth = Value; }
  // True when languages are set or fOnGetLanguages gives some.
  virtual bool HasLanguages();
  // Builds the runs of a non-empty line: links apart from ordinary text.
  virtual void CalculateLineStyles(int LineIndex, const std::u16string &S, TWTextStyleArray &Styles);
  virtual void RecheckMaxWidth();
  // The characters, length, runs (measured first through fOnCalcStyles),
  // height and base line of a line; nil, 0, no runs, -1 and -1 outside the lines.
  virtual void GetLineInfo(int Index, const char16_t *&S, int &Len, const TWTextStyleArray *&Styles, int &Height,
                           int &BaseLine);
  virtual int CheckLineHeight(int Index);
  virtual void CheckWidth(int Index);
  // The style of the area below the last line.
  virtual int GetAfterEndStyleID() const { return wsiNormal; }
  // The scheme put before a link of the line that has none ("msgid:").
  virtual std::u16string GetDefaultURLPrefix(int Index) const;

  // Typing or pasting X into line Index at XPos, and deleting Count
  // characters at XPos; both keep the misspelled words in place.
  void InsertStr(int Index, const std::u16string &X, int XPos);
  void DeleteStr(int Index, int XPos, int Count);
  // The caret's line keeps its trailing blanks; the line it leaves loses them.
  void LockSpaceCheck(int Index);
  void LockSpelling(int Index);
  void UnlockSpelling();
  void CheckSpelling(int Index, bool Silent, bool Immediate);
  // Checks the line typed in last; called whenever the caret moves.
  void CheckDelayedLine();
  void RecheckAll();
  // Empties every line's runs, so that each is analysed again.
  void ResetStyles();
  TWMESpellWords GetSpelling(int Index);
  void SetSpelling(int Index, const TWMESpellWords &Words);
  const std::vector<int> &LngIDs() const { return fLngIDs; }
  void SetLanguages(const std::vector<int> &IDs);
  // The languages the checkers use.
  std::vector<int> SpellerGetLngIDs();
  bool AutoSpellCheck() const { return fAutoSpell; }
  void SetAutoSpellCheck(bool Value);
  bool PreserveLineEnds() const { return fPreserveLineEnds; }
  void SetPreserveLineEnds(bool Value) { fPreserveLineEnds = Value; }
  bool HeightsModified() const { return fHeightsModified; }
  void SetHeightsModified(bool Value) {
    fHeightsModified = Value;
    fHeightChangeFirst = 0;
    fHeightChangeLast = Value ? INT32_MAX : -1;
  }
  // The lines whose heights changed since the flag was cleared (all of them
  // when it was set as a whole).
  int HeightChangeFirst() const { return fHeightChangeFirst; }
  int HeightChangeLast() const { return fHeightChangeLast; }
  int AveCharWidth() const { return fAveCharWidth; }
  TWMEStringChecker *AllChecker() const { return fAllChecker.get(); }
  TWMEStringChecker *OnlineChecker() const { return fOnlineChecker.get(); }

  TWTextCalculateStylesEvent fOnCalcStyles;
  TWNotifyEvent fMaxWidthChanged;
  TWTextGotStringEvent fOnGotSpelling;
  TWTextGotStringEvent fOnAutoChange;
  TWMEGetLngEvent fOnGetLanguages;
  TWNotifyEvent fOnRefreshNeeded;

protected:
  bool ValidIndex(int Index) const { return Index >= 0 && Index < fLineCount; }
  // Mode 0 replaces, 1 edits, 2 types.
  void StoreLine(int Index, const std::u16string &S, int Mode);
  // The runs of S: a prefix run of PrefixLen characters in PrefixStyle, then
  // text in TextStyle and links in LinkStyle.
  static void BuildRuns(std::u16string_view S, int PrefixLen, int PrefixStyle, int TextStyle, int LinkStyle,
                        TWTextStyleArray &Styles);
  // Adds the empty line that the run getters of an empty store ask for.
  void EnsureLine(int Index);

  TWTextLineArray fLines;
  int fLineCount = 0;

private:
  int WidthOf(const TWTextLine &L) const;
  // Keeps the widest width and the number of lines that have it when one
  // line's width goes from Old to Now: a full recheck runs only when the last
  // of the widest lines narrows, so that editing every line stays linear.
  void LineWidthReplaced(int Old, int Now);
  void Grow();

  bool fPreserveLineEnds = false;
  int fMaxWidth = 0;
  // Lines known to be fMaxWidth wide (at least one while any is).
  int fWidestLines = 0;
  int fStoringLine = -1;
  int fAveCharWidth = 8;
  std::vector<int> fLngIDs;
  bool fSpellLocked = false;
  int fSpellLine = -1;
  std::unique_ptr<TWMEStringChecker> fAllChecker;
  std::unique_ptr<TWMEStringChecker> fOnlineChecker;
  bool fAutoSpell = false;
  int fLockedSpaceCheck = -1;
  int fLineToCheck = -1;
  bool fHeightsModified = true;
  int fHeightChangeFirst = 0, fHeightChangeLast = INT32_MAX;
};
