#pragma once
// The scanner of the UI definition language: characters of the open sources
// to tokens. Comments and blanks are skipped, lines counted, identifiers
// interned by exact spelling and string literals collected. Anything it
// cannot read is reported ("illegal token" and its kin) and skipped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Token codes: the parser's terminal symbols.
enum TDefToken : int {
  tkEnd = 0,
  tkIdent = 257,
  tkNumber = 258,
  tkString = 259,
  // The keywords and punctuation, 260 to 342.
  tkNot = 260, tkIs, tkDotDot, tkRange, tkWhen, tkEnable, tkDisable, tkMask, tkReject, tkCrc32, tkStr, tkLng,
  tkQuery, tkDynamic, tkChecked, tkUnchecked, tkRgb, tkAlways, tkChange, tkNever, tkRestart, tkNeed, tkMultiple,
  tkFrom, tkColor, tkFont, tkStringType, tkInteger, tkBoolean, tkBr, tkNobr, tkTab, tkHr, tkHelp, tkImage, tkHint,
  tkMenu, tkNone, tkDefault, tkTrigger, tkPopup, tkHidden, tkShortcut, tkRParen, tkLParen, tkTag, tkComma, tkColon,
  tkWith, tkDot, tkControl, tkCapture, tkSystem, tkCombo, tkContainer, tkItem, tkUse, tkType, tkTo, tkLinked,
  tkCaption, tkLast, tkFirst, tkIn, tkMove, tkDelete, tkInto, tkInsert, tkGroup, tkRule, tkUpdate, tkSet, tkValue,
  tkSelect, tkContext, tkUser, tkLayout, tkRBrace, tkLBrace, tkCollection, tkProperty, tkVedare, tkInclude
};
// The text of a keyword or punctuation token ("" for others).
std::string_view DefTokenText(int Code);

// Interned identifiers, by exact spelling; a handle stays valid as long as the table.
class TDefIdentTable {
public:
  std::intptr_t Intern(const std::string &Text);
  // The UTF-8 text of a handle (empty for an unknown one).
  const std::string &Text(std::intptr_t Handle) const;
  int Count() const { return static_cast<int>(FTexts.size()); }

private:
  std::unordered_map<std::string, std::intptr_t> FByText;
  std::vector<std::string> FTexts;
};

// Where the scanner reads: the next byte of the innermost open source, 0 at
// the end of the input; the current line of the source being read.
class IDefCharSource {
public:
  virtual ~IDefCharSource() = default;
  virtual int NextChar() = 0;
  virtual int &Line() = 0;
};

struct TDefTokenValue {
  std::intptr_t Ident = 0;
  std::int32_t Number = 0;
  std::string Str;
  int Line = 0;
};

class TDefScanner {
public:
  // Messages go to Report (the compile's error report).
  TDefScanner(IDefCharSource &Source, TDefIdentTable &Idents, std::function<void(const std::string &)> Report);
  // The next token code; its value and line in Value.
  int Next(TDefTokenValue &Value);

private:
  int Get();
  int Peek(std::size_t Ahead = 0);
  void Unget(int C);
  bool ReadString(std::string &Out);
  void SkipBlockComment();

  IDefCharSource &FSource;
  TDefIdentTable &FIdents;
  std::function<void(const std::string &)> FReport;
  std::vector<int> FAhead;  // read and not yet consumed, next first at the back
  bool FEnded = false;      // the input ended inside a literal or a comment
};
