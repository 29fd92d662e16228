#pragma once
// The condition tree of a filter: single conditions (a subject that contains
// a text, a size above a number, a set flag) and groups of them, each item
// joined to the items before it by a logic operator. A tree is stored as
// text (one line per condition, "{" ... "}" around a group), tested against
// a message source, and turned into the criteria of an IMAP SEARCH so that
// a server can do the test.
//
// Every kind of condition has a class descriptor (TMsgFilterClass) that
// tells its identifier, editor name, control set, field names and contexts
// without an instance; GetFilterClass finds a kind by its identifier.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/enum_set.h"

class TMsgSource;
class TBasicMsgFilter;

// How an item joins the items before it in its group.
enum TFilterLogicOperation : std::uint8_t { floAND, floOR1, floANDNOT, floORNOT };

// Where the editor offers a kind: filters of the sorting office, message-list
// filters and view modes, message search, IMAP search, the message mover,
// index-only tests and the POP3 selective download.
enum TMsgFilterContext : unsigned { mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover, mfcIndex, mfcSelective };
using TMsgFilterContexts = TEnumSet<TMsgFilterContext, std::uint8_t>;
constexpr TMsgFilterContexts kAllFilterContexts =
    TMsgFilterContexts::FromBits(0x7F);

// What a test needs of the message: fmpNoImap says that an IMAP server
// cannot do the test.
enum TFilterMessagePart : unsigned { fmpNoImap, fmpStructure, fmpBody, fmpRfcHeader, fmpExtension };
using TFilterMessageParts = TEnumSet<TFilterMessagePart, std::uint8_t>;
inline TFilterMessageParts operator|(TFilterMessageParts A, TFilterMessageParts B) {
  return TFilterMessageParts::FromBits(static_cast<std::uint8_t>(A.Bits() | B.Bits()));
}

// Field ids of a kind, in the order of its field-name list.
using TDwordXList = std::vector<std::uint32_t>;

// What a kind of condition says of itself without an instance.
struct TMsgFilterClass {
  std::uint32_t ID;
  const char *ClassName;
  int EditorMsg;                 // message number of the editor name; 0: EditorUIName
  const char16_t *EditorUIName;  // named user-interface text of the editor name
  const char16_t *ControlSet;    // the controls of the condition editor
  const char16_t *FieldOrderStr; // field names separated by ":"
  TMsgFilterContexts Contexts;
  std::unique_ptr<TBasicMsgFilter> (*Create)();

  std::u16string EditorNameW() const;
  std::u16string GetControlSetW() const { return ControlSet; }
  std::u16string GetFieldOrderStr() const { return FieldOrderStr; }
  // The name hashes of the field names.
  TDwordXList GetFieldOrder() const;
};

// The kind with this identifier (the first of the editor's table), nullptr
// when none.
const TMsgFilterClass *GetFilterClass(std::uint32_t ID);
// The kinds in the editor's order; nullptr entries separate groups.
const std::vector<const TMsgFilterClass *> &FilterClassTable();

// The hash of a field name: CRC-32 steps over its letters (upper-cased),
// digits and "_" only, from 0xFFFFFFFF; 0xFFFFFFFF when it has none.
std::uint32_t FieldNameHash(std::u16string_view Name);

// A named text of the condition editor's controls ("FltMsgPtyNHL"): the
// interface's text, else the built-in default; and item Index of such a
// "|"-separated text (empty out of range).
std::u16string ConditionUIString(const std::u16string &Name);
std::u16string ConditionUIItem(const std::u16string &Name, int Index);

// The base of every condition; on its own it is the condition "Any message",
// which every message passes.
class TBasicMsgFilter {
public:
  TBasicMsgFilter() = default;
  virtual ~TBasicMsgFilter() = default;
  TBasicMsgFilter(const TBasicMsgFilter &) = delete;
  TBasicMsgFilter &operator=(const TBasicMsgFilter &) = delete;

  static const TMsgFilterClass &StaticClass();
  virtual const TMsgFilterClass &Class() const { return StaticClass(); }
  std::uint32_t ID() const { return Class().ID; }

  // The head of the condition's line: "logic`ID`".
  virtual std::u16string BasicText() const;
  // The number of items (groups only).
  virtual int Count() const { return 0; }
  // One field by its name hash; SetFieldText answers false for a value the
  // field refuses.
  virtual std::u16string GetFieldText(std::uint32_t AFieldID);
  virtual bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V);
  // The text form after the head; by default the fields in order, escaped
  // with EscapeFieldHex and joined by grave accents.
  virtual std::u16string GetText();
  virtual void SetText(const std::u16string &AText);
  virtual bool Test(TMsgSource &AMsg);
  virtual TFilterMessageParts MsgPartsRequired() { return {}; }
  virtual std::string GetImapExtensionName() { return {}; }
  // The IMAP SEARCH criteria: one text, or (when a search string needs a
  // literal) command pieces in LongLiterals, each but the first beginning
  // with a literal's bytes and each but the last ending with its
  // announcement "{n}". MultiArg tells that the criteria are several keys.
  // Empty when the condition has no IMAP form.
  virtual std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals);
  // False with the reasons appended to ErrorMsg when the condition cannot work.
  virtual bool IsValid(std::u16string &ErrorMsg);

  TFilterLogicOperation Logic = floAND;
};

// A group of conditions; it owns its items.
class TMsgComplexFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }

  std::u16string BasicText() const override { return {}; }
  int Count() const override { return static_cast<int>(fItems.size()); }
  // "{logic" CR LF, a line per item, "}".
  std::u16string GetText() override;
  // Clears the items, then parses from the start.
  void SetText(const std::u16string &AText) override;
  // Parses a group from Pos (0-based) and leaves Pos after its "}". Groups
  // nested deeper than kMaxGroupDepth are read as malformed lines.
  void DoSetText(const std::u16string &AText, std::size_t &Pos) { DoSetText(AText, Pos, 0); }
  static constexpr int kMaxGroupDepth = 64;
  // A term is a run of items started by an OR item; the group holds when
  // one term has all its items holding. Stops at the first decided item.
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override;
  std::string GetImapExtensionName() override;
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;
  bool IsValid(std::u16string &ErrorMsg) override;

  void Add(std::unique_ptr<TBasicMsgFilter> AFilter);
  // Removes and frees the item.
  void Delete(TBasicMsgFilter *AFilter);
  void DeleteAt(int Idx);
  TBasicMsgFilter *GetFilter(int Idx) const { return fItems.at(static_cast<std::size_t>(Idx)).get(); }

private:
  void DoSetText(const std::u16string &AText, std::size_t &Pos, int Depth);

  std::vector<std::unique_ptr<TBasicMsgFilter>> fItems;
};

// Text helpers of the text form. Positions are 0-based.
// Characters 0-31, "/", "\" and "`" become "/" and two upper-case hex digits.
std::u16string EscapeFieldHex(std::u16string_view S);
std::u16string UnescapeFieldHex(std::u16string_view S);
// A backslash before each character 0-31, "\" and "`".
std::u16string EscapeFieldBackslash(std::u16string_view S);
// The field from Pos up to a grave accent or control character (a backslash
// takes the next character literally; CR LF ends it as one); Pos is left
// after the end.
std::u16string ReadTextField(std::size_t &Pos, std::u16string_view AText);
// The line from Pos up to CR or LF (a backslash keeps the next character
// with it); Pos is left after the line end.
std::u16string ReadEscapedLine(std::size_t &Pos, std::u16string_view AText);
// A search string of IMAP: a literal "{n}" CR LF and the UTF-8 bytes when
// they hold control or 8-bit bytes, else the bytes quoted.
std::string ImapSearchString(std::u16string_view S);
// A decimal number of the text form; Def when the text is not one.
std::int64_t FieldNumber(std::u16string_view S, std::int64_t Def);
