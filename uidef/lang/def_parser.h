#pragma once
// The parser of the UI definition language: the tokens of the open sources,
// by the grammar of the language, to a syntax tree of the whole text (each
// "include" read in place as soon as its name is read). Nothing of a text is
// handed on unless the whole text was accepted. Nodes live in the tree's
// arena as long as the tree.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "uidef/lang/def_scanner.h"
#include "uidef/lang/def_sources.h"

enum TDefNodeKind {
  // Declarations.
  nkNoop, nkPropCol, nkPropLay, nkSelectSet, nkLayCol, nkUdfContext, nkUpdatePropLay,
  // Collection members.
  nkPropDef, nkRuleDef, nkNnmRuleDef, nkItemDef, nkPropGroup,
  // Items of a collection and links.
  nkItem, nkCaptureControlItem, nkSimpleLink, nkSimpleLinkParms, nkSubPropLink,
  nkParmInt, nkParmTag,
  // Values and texts.
  nkIntLiteral, nkIntCrc32, nkTextLiteral, nkTextLng, nkTextStr,
  // GUI, item and property attributes.
  nkCaption, nkImageRef, nkPopupRef, nkImageNone, nkHelpContext,
  nkAttrGuiTag, nkShortcut, nkHidden, nkPopupTrigger, nkDefaultItem, nkValue, nkShortcutNone, nkCombo,
  nkNeedRestart, nkChangeMode, nkGroup,
  // Property types, lists and defaults.
  nkTypeBoolean, nkTypeInteger, nkTypeString, nkTypeSelect, nkTypeMultiSelect, nkTypeTrigger, nkTypeFont,
  nkTypeColor, nkRangeDef, nkRangeRef,
  nkDefaultNone, nkDefaultInt, nkDefaultString, nkDefaultCheck, nkDefaultRgb,
  // Value sets.
  nkIntItem, nkIntDynItem,
  // References, layouts and layout collections.
  nkRefBare, nkRefFull, nkLayType, nkLayCaption,
  nkElemUse, nkElemFormat, nkElemItemRef, nkElemPartialItem, nkElemContainer, nkElemContainerCombo,
  nkElemSystemItem, nkLayColEntry,
  // Modifications and addresses.
  nkModSelect, nkModInsert, nkModInsertInto, nkModDelete, nkModUpdate, nkModMove,
  nkAddrItem, nkAddrFormat, nkAddrPosition, nkAddrValItem,
  // Rules.
  nkValueReject, nkEnable, nkValueMask, nkWhen, nkInIntRange, nkIsChecked, nkChecked
};

// One node. Which fields a kind uses is said beside each kind's parse in
// def_parser.cpp; lists are Items, in text order.
struct TDefNode {
  TDefNodeKind Kind = nkNoop;
  int Line = 0;
  std::intptr_t Id = 0;   // identifier handle
  std::intptr_t Id2 = 0;  // a second handle (a full reference's item, a sub-property, a capture control)
  std::int32_t Num = 0;   // a number, a selector (0/1), a format command's kind, an index
  std::int32_t Num2 = 0, Num3 = 0;
  std::string Str;
  TDefNode *A = nullptr, *B = nullptr, *C = nullptr;  // sub-nodes (value, text, reference, link, inner address ...)
  std::vector<TDefNode *> Items, Items2;             // lists (attributes, members, elements ...; a second list)
};

// A parsed text. Its identifier handles come from Idents, which outlives it
// (the compile keeps one table, so a handle means one spelling in every text).
class TDefTree {
public:
  explicit TDefTree(TDefIdentTable &AIdents) : Idents(AIdents) {}
  TDefNode *New(TDefNodeKind Kind, int Line);
  std::vector<TDefNode *> Declarations;
  TDefIdentTable &Idents;

private:
  std::deque<TDefNode> FNodes;
};

// The parse stack limit: open list entries and nesting levels together.
inline constexpr int kDefParseLimit = 10000;

// Parses the open sources into Tree: 0 accepted, 1 syntax error ("syntax
// error" reported), 2 "parser stack overflow". Messages go to Report.
int ParseDefinitions(TDefSources &Sources, TDefTree &Tree, const std::function<void(const std::string &)> &Report);
