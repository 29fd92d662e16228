/*
 * Turns the tokens of a definition text and its includes into a tree of nodes by recursive
 * descent, with one token of lookahead. Text reads declarations until the input ends; each
 * construct takes its tokens through Peek, Take, Expect and Accept, and links its nodes to the one
 * it returns. What the fields of a node mean depends on its kind. A depth count plays the part of
 * a parse stack and limits nesting as well as the length of open lists. A syntax error or an
 * overflow is reported, thrown as ESyntax and turned into a result code by ParseDefinitions.
 */
#include "uidef/lang/def_parser.h"

// The tree owns its nodes and they refer to each other by plain pointers, so FNodes has to keep
// its elements in place while it grows, and no node may be used after the tree is gone.
TDefNode *TDefTree::New(TDefNodeKind Kind, int Line) {
  FNodes.emplace_back();
  FNodes.back().Kind = Kind;
  FNodes.back().Line = Line;
  return &FNodes.back();
}

namespace {

// Ends the parse from whatever depth it has reached. Result is what ParseDefinitions returns: 1
// for a syntax error, 2 for a stack overflow. The message has been reported before the throw.
struct ESyntax {
  int Result;
};

// Holds references to the sources, the tree and the report function, so all three must outlive it.
// After a throw the depth count and the held token are left as they were, so one object serves for
// a single parse.
class TParser {
public:
  TParser(TDefSources &Sources, TDefTree &Tree, const std::function<void(const std::string &)> &Report)
      : FSources(Sources), FTree(Tree), FReport(Report), FScanner(Sources, Tree.Idents, Report) {}

  void Text() {
    while (Peek() != tkEnd) {
      // Released at the end of each round, so the number of top-level declarations is not limited
      // by the stack; what is limited is the size and nesting of a single one.
      Entry e(*this);
      if (TDefNode *d = Declaration()) FTree.Declarations.push_back(d);
    }
  }

private:
  // Entries of the parse stack while it lives: a nested construct keeps the
  // tokens that opened it ("container", "item", the reference, its
  // attributes, "{") on the stack until it closes.
  struct Entry {
    explicit Entry(TParser &P, int N = 1) : Parser(P), Count(N) {
      P.FDepth += N;
      if (P.FDepth > kDefParseLimit) {
        // The destructor does not run for an object whose constructor throws, so the count is
        // taken back here.
        P.FDepth -= N;
        P.FReport("parser stack overflow");
        throw ESyntax{2};
      }
    }
    ~Entry() { Parser.FDepth -= Count; }
    TParser &Parser;
    int Count;
  };

  // Reads a token only when none is held, so repeated calls see the same one. Reading ahead has an
  // effect: it moves the scanner on, which matters around an include.
  int Peek() {
    if (!FHave) {
      FCode = FScanner.Next(FValue);
      FHave = true;
    }
    return FCode;
  }
  int TakeCode() {
    Peek();
    FHave = false;
    return FCode;
  }
  // Returns a copy, since the next Peek overwrites FValue.
  TDefTokenValue Take() {
    Peek();
    FHave = false;
    return FValue;
  }
  [[noreturn]] void Fail() {
    FReport("syntax error");
    throw ESyntax{1};
  }
  TDefTokenValue Expect(int Code) {
    if (Peek() != Code) Fail();
    return Take();
  }
  // Drops the value of the token, so it suits keywords and signs; where a text, number or
  // identifier is needed, the callers use Take or Expect.
  bool Accept(int Code) {
    if (Peek() != Code) return false;
    Take();
    return true;
  }
  // The line of the next token, not of the last one taken. A construct therefore reads its line,
  // or calls New, before it takes its first token; otherwise its node would carry the line of
  // whatever follows.
  int Line() {
    Peek();
    return FValue.Line;
  }
  TDefNode *New(TDefNodeKind Kind) { return FTree.New(Kind, Line()); }

  // Integer value: Num for a literal, Str for crc32 ("...").
  TDefNode *IntValue() {
    if (Peek() == tkNumber) {
      TDefNode *n = New(nkIntLiteral);
      n->Num = Take().Number;
      return n;
    }
    if (Peek() != tkCrc32) Fail();
    TDefNode *n = New(nkIntCrc32);
    Take();
    Expect(tkLParen);
    n->Str = Expect(tkString).Str;
    Expect(tkRParen);
    return n;
  }
  bool StartsIntValue() { return Peek() == tkNumber || Peek() == tkCrc32; }

  // Text: Str for a literal, Id for str (...) and lng (...).
  TDefNode *Text1() {
    if (Peek() == tkString) {
      TDefNode *n = New(nkTextLiteral);
      n->Str = Take().Str;
      return n;
    }
    const int code = Peek();
    if (code != tkStr && code != tkLng) Fail();
    TDefNode *n = New(code == tkStr ? nkTextStr : nkTextLng);
    Take();
    Expect(tkLParen);
    n->Id = Expect(tkIdent).Ident;
    Expect(tkRParen);
    return n;
  }

  // Reference: Id the item (bare) or Id the collection and Id2 the item (full).
  TDefNode *Reference() {
    TDefNode *n = New(nkRefBare);
    n->Id = Expect(tkIdent).Ident;
    // Whether the first identifier is an item or a collection shows only at the dot, so the kind
    // is corrected afterwards: "Box" stays bare with Id Box, "Main.Box" becomes full with Id Main
    // and Id2 Box.
    if (Accept(tkDot)) {
      n->Kind = nkRefFull;
      n->Id2 = Expect(tkIdent).Ident;
    }
    return n;
  }

  // GUI attribute, or nullptr when none starts here. Caption: Num which (0, 1, 2), A text.
  TDefNode *GuiAttribute() {
    switch (Peek()) {
      case tkCaption: {
        TDefNode *n = New(nkCaption);
        Take();
        n->A = Text1();
        return n;
      }
      case tkMenu: {
        TDefNode *n = New(nkCaption);
        Take();
        Expect(tkCaption);
        n->Num = 1;
        n->A = Text1();
        return n;
      }
      case tkHint: {
        TDefNode *n = New(nkCaption);
        Take();
        n->Num = 2;
        n->A = Text1();
        return n;
      }
      case tkImage: {
        const int line = Line();
        Take();
        if (Accept(tkNone)) return FTree.New(nkImageNone, line);
        TDefNode *n = FTree.New(nkImageRef, line);
        n->Id = Expect(tkIdent).Ident;
        return n;
      }
      case tkHelp: {
        TDefNode *n = New(nkHelpContext);
        Take();
        Expect(tkContext);
        n->Num = Expect(tkNumber).Number;
        return n;
      }
      default: return nullptr;
    }
  }

  // Item attribute, or nullptr. Gui tag: A the GUI attribute; shortcut: Str;
  // popup trigger: A the reference; value: A the integer value.
  TDefNode *ItemAttribute() {
    const int line = Line();
    switch (Peek()) {
      case tkPopup: {
        Take();
        if (Accept(tkTrigger)) {
          TDefNode *n = FTree.New(nkPopupTrigger, line);
          n->A = Reference();
          return n;
        }
        // "popup X" is wrapped like a GUI attribute, while "popup trigger X" is an attribute kind
        // of its own. Both are handled here and not in GuiAttribute, so properties, which call
        // that one directly, do not take them.
        TDefNode *ref = FTree.New(nkPopupRef, line);
        ref->Id = Expect(tkIdent).Ident;
        TDefNode *n = FTree.New(nkAttrGuiTag, line);
        n->A = ref;
        return n;
      }
      case tkShortcut: {
        Take();
        if (Accept(tkNone)) return FTree.New(nkShortcutNone, line);
        TDefNode *n = FTree.New(nkShortcut, line);
        n->Str = Expect(tkString).Str;
        return n;
      }
      case tkHidden: Take(); return FTree.New(nkHidden, line);
      case tkDefault: Take(); return FTree.New(nkDefaultItem, line);
      case tkCombo: Take(); return FTree.New(nkCombo, line);
      case tkValue: {
        Take();
        TDefNode *n = FTree.New(nkValue, line);
        n->A = IntValue();
        return n;
      }
      default: {
        TDefNode *gui = GuiAttribute();
        if (!gui) return nullptr;
        TDefNode *n = FTree.New(nkAttrGuiTag, line);
        n->A = gui;
        return n;
      }
    }
  }
  // Reads attributes as long as one starts, possibly none; callers that need at least one check
  // for that. Repeated attributes are all kept, in text order.
  std::vector<TDefNode *> ItemAttributes() {
    std::vector<TDefNode *> r;
    while (TDefNode *a = ItemAttribute()) {
      r.push_back(a);
      Count(r.size());
    }
    Uncount(r.size());
    return r;
  }

  // The entries of an open list stay on the stack until the list is complete.
  void Count(std::size_t) {
    if (++FDepth > kDefParseLimit) {
      FReport("parser stack overflow");
      throw ESyntax{2};
    }
  }
  // N must be the number of Count calls made for the list, or the depth drifts for the rest of the
  // declaration.
  void Uncount(std::size_t N) { FDepth -= static_cast<int>(N); }

  // Value set: "{" entries "}"; int item: A the value, Items the attributes; dyn item: Id.
  TDefNode *ValueSet() {
    TDefNode *set = New(nkRangeDef);
    Expect(tkLBrace);
    // As in the other brace loops, a missing "}" cannot loop forever: at the end of the input the
    // entry parser finds no valid start and fails.
    while (!Accept(tkRBrace)) {
      if (Peek() == tkInteger) {
        TDefNode *n = New(nkIntDynItem);
        Take();
        Expect(tkDynamic);
        Expect(tkQuery);
        n->Id = Expect(tkIdent).Ident;
        set->Items.push_back(n);
      } else {
        TDefNode *n = New(nkIntItem);
        n->A = IntValue();
        n->Items = ItemAttributes();
        // A plain value without attributes is refused: "{ 1 }" is an error, "{ 1 hidden }" is not.
        if (n->Items.empty()) Fail();
        set->Items.push_back(n);
      }
      Count(1);
    }
    Uncount(set->Items.size());
    return set;
  }

  // Property type; select types: A the list (range_def, or range_ref with Id).
  TDefNode *PropertyType() {
    // The line is read first because TakeCode moves past the type keyword.
    const int line = Line();
    switch (TakeCode()) {
      case tkBoolean: return FTree.New(nkTypeBoolean, line);
      case tkInteger: return FTree.New(nkTypeInteger, line);
      case tkStringType: return FTree.New(nkTypeString, line);
      case tkTrigger: return FTree.New(nkTypeTrigger, line);
      case tkFont: return FTree.New(nkTypeFont, line);
      case tkColor: return FTree.New(nkTypeColor, line);
      case tkSelect: {
        TDefNode *n = FTree.New(nkTypeSelect, line);
        if (Accept(tkMultiple)) n->Kind = nkTypeMultiSelect;
        Expect(tkFrom);
        if (Peek() == tkIdent) {
          n->A = New(nkRangeRef);
          n->A->Id = Take().Ident;
        } else {
          n->A = ValueSet();
        }
        return n;
      }
      default: Fail();
    }
  }

  // Property: Id, A the type, Items the attributes, B the default.
  TDefNode *PropertyDef(int Line0) {
    TDefNode *n = FTree.New(nkPropDef, Line0);
    n->Id = Expect(tkIdent).Ident;
    for (;;) {
      const int line = Line();
      if (TDefNode *gui = GuiAttribute()) {
        TDefNode *a = FTree.New(nkAttrGuiTag, line);
        a->A = gui;
        n->Items.push_back(a);
      } else if (Peek() == tkNever || Peek() == tkAlways) {
        TDefNode *a = FTree.New(nkChangeMode, line);
        // 1 stands for "always change", 0 for "never change".
        a->Num = TakeCode() == tkAlways ? 1 : 0;
        Expect(tkChange);
        n->Items.push_back(a);
      } else if (Accept(tkNeed)) {
        Expect(tkRestart);
        n->Items.push_back(FTree.New(nkNeedRestart, line));
      } else if (Accept(tkGroup)) {
        TDefNode *a = FTree.New(nkGroup, line);
        a->Id = Expect(tkIdent).Ident;
        n->Items.push_back(a);
      } else {
        break;
      }
      Count(1);
    }
    Uncount(n->Items.size());
    n->A = PropertyType();
    // The form of the default is chosen by its token alone and not compared with the type in A, so
    // "integer default "x"" parses; whoever applies the node has to deal with a mismatch.
    if (Accept(tkDefault)) {
      const int line = Line();
      if (StartsIntValue()) {
        n->B = FTree.New(nkDefaultInt, line);
        n->B->A = IntValue();
      } else if (Peek() == tkString) {
        n->B = FTree.New(nkDefaultString, line);
        n->B->Str = Take().Str;
      } else if (Peek() == tkChecked || Peek() == tkUnchecked) {
        n->B = FTree.New(nkDefaultCheck, line);
        n->B->Num = TakeCode() == tkChecked ? 1 : 0;
      } else if (Accept(tkRgb)) {
        n->B = FTree.New(nkDefaultRgb, line);
        Expect(tkLParen);
        n->B->Num = Expect(tkNumber).Number;
        Expect(tkComma);
        n->B->Num2 = Expect(tkNumber).Number;
        Expect(tkComma);
        n->B->Num3 = Expect(tkNumber).Number;
        Expect(tkRParen);
      } else {
        Fail();
      }
    } else {
      n->B = FTree.New(nkDefaultNone, n->Line);
    }
    return n;
  }

  // Captions: a list of caption nodes (Num 0, A text).
  std::vector<TDefNode *> Captions() {
    std::vector<TDefNode *> r;
    while (Peek() == tkCaption) {
      TDefNode *n = New(nkCaption);
      Take();
      n->A = Text1();
      r.push_back(n);
      Count(1);
    }
    Uncount(r.size());
    return r;
  }

  // Link: simple (Id), with parameters (Id, Items), sub-property (Id, Id2).
  TDefNode *Link() {
    TDefNode *n = New(nkSimpleLink);
    Expect(tkLinked);
    Expect(tkTo);
    n->Id = Expect(tkIdent).Ident;
    if (Accept(tkWith)) {
      n->Kind = nkSimpleLinkParms;
      do {
        if (Peek() == tkTag) {
          TDefNode *p = New(nkParmTag);
          Take();
          Expect(tkLParen);
          p->Num = Expect(tkNumber).Number;
          Expect(tkRParen);
          n->Items.push_back(p);
        } else {
          // The integer is a node of its own so that crc32 ("...") works here too; a tag takes a
          // literal number only.
          TDefNode *p = New(nkParmInt);
          p->A = IntValue();
          n->Items.push_back(p);
        }
        Count(1);
      } while (Accept(tkComma));
      Uncount(n->Items.size());
    } else if (Accept(tkColon)) {
      n->Kind = nkSubPropLink;
      n->Id2 = Expect(tkIdent).Ident;
    }
    return n;
  }

  // Condition of a rule.
  TDefNode *Condition() {
    const int line = Line();
    if (Peek() == tkChecked || Peek() == tkUnchecked) {
      TDefNode *n = FTree.New(nkChecked, line);
      n->Num = TakeCode() == tkChecked ? 1 : 0;
      return n;
    }
    const std::intptr_t id = Expect(tkIdent).Ident;
    if (Accept(tkIs)) {
      TDefNode *n = FTree.New(nkIsChecked, line);
      n->Id = id;
      n->Num = Accept(tkNot) ? 1 : 0;
      Expect(tkChecked);
      return n;
    }
    TDefNode *n = FTree.New(nkInIntRange, line);
    n->Id = id;
    n->Num = Accept(tkNot) ? 1 : 0;
    Expect(tkIn);
    Expect(tkRange);
    n->Num2 = Expect(tkNumber).Number;
    Expect(tkDotDot);
    n->Num3 = Expect(tkNumber).Number;
    return n;
  }
  std::vector<TDefNode *> Conditions() {
    std::vector<TDefNode *> r;
    Expect(tkLBrace);
    while (!Accept(tkRBrace)) {
      r.push_back(Condition());
      Count(1);
    }
    Uncount(r.size());
    return r;
  }

  // Rule: Items the actions, Items2 the when clauses; named rules carry Id.
  TDefNode *Rule(int Line0) {
    TDefNode *n = FTree.New(nkNnmRuleDef, Line0);
    // An identifier straight after "rule" is its name, since actions begin with keywords.
    if (Peek() == tkIdent) {
      n->Kind = nkRuleDef;
      n->Id = Take().Ident;
    }
    for (;;) {
      const int line = Line();
      if (Accept(tkValue)) {
        if (Accept(tkReject)) {
          TDefNode *a = FTree.New(nkValueReject, line);
          a->Id = Expect(tkIdent).Ident;
          n->Items.push_back(a);
        } else {
          Expect(tkMask);
          TDefNode *a = FTree.New(nkValueMask, line);
          a->Id = Expect(tkIdent).Ident;
          Expect(tkWith);
          a->Items = Conditions();
          n->Items.push_back(a);
        }
      } else if (Peek() == tkEnable || Peek() == tkDisable) {
        TDefNode *a = FTree.New(nkEnable, line);
        a->Num = TakeCode() == tkEnable ? 1 : 0;
        // Takes identifiers until something else comes; an empty list is accepted.
        while (Peek() == tkIdent) {
          TDefNode *id = New(nkRefBare);
          id->Id = Take().Ident;
          a->Items.push_back(id);
          Count(1);
        }
        Uncount(a->Items.size());
        n->Items.push_back(a);
      } else {
        break;
      }
      Count(1);
    }
    while (Peek() == tkWhen) {
      TDefNode *w = New(nkWhen);
      Take();
      w->Items = Conditions();
      n->Items2.push_back(w);
      Count(1);
    }
    // Actions and when clauses are both held until the rule is complete, so both are given back
    // together. The lists inside them have given back their own entries before.
    Uncount(n->Items.size() + n->Items2.size());
    return n;
  }

  // "select value set": Id, A the value set.
  TDefNode *SelectValueSet(int Line0) {
    TDefNode *n = FTree.New(nkSelectSet, Line0);
    Expect(tkValue);
    Expect(tkSet);
    n->Id = Expect(tkIdent).Ident;
    n->A = ValueSet();
    return n;
  }

  // User context: A the key, Str the value.
  TDefNode *UserContext(int Line0) {
    TDefNode *n = FTree.New(nkUdfContext, Line0);
    Expect(tkContext);
    n->A = IntValue();
    n->Str = Expect(tkString).Str;
    return n;
  }

  // Member of a property collection.
  TDefNode *Member() {
    const int line = Line();
    switch (TakeCode()) {
      case tkProperty:
        // "group" here defines a group of the collection; after a property name the same word is
        // an attribute that puts the property into one.
        if (Accept(tkGroup)) {
          TDefNode *n = FTree.New(nkPropGroup, line);
          n->Id = Expect(tkIdent).Ident;
          n->Items = Captions();
          return n;
        }
        return PropertyDef(line);
      case tkSelect: return SelectValueSet(line);
      case tkItem: {
        // Item: Id, Items the attributes, A the link; capture item: Id2 the control.
        TDefNode *item = FTree.New(nkItem, line);
        item->Id = Expect(tkIdent).Ident;
        item->Items = ItemAttributes();
        // Capture is possible only after at least one attribute. Such an item has no link, whereas
        // an item of the other kind must have one.
        if (Peek() == tkCapture) {
          if (item->Items.empty()) Fail();
          Take();
          Expect(tkControl);
          item->Kind = nkCaptureControlItem;
          item->Id2 = Expect(tkIdent).Ident;
        } else {
          item->A = Link();
        }
        TDefNode *n = FTree.New(nkItemDef, line);
        n->A = item;
        return n;
      }
      case tkRule: return Rule(line);
      case tkUser: return UserContext(line);
      default: Fail();
    }
  }

  // Format command: Num the kind (1 <hr>, 2 <tab>, 3 <br>, 4 <nobr>), or 0 when none starts here.
  int FormatKind() {
    switch (Peek()) {
      case tkHr: return 1;
      case tkTab: return 2;
      case tkBr: return 3;
      case tkNobr: return 4;
      default: return 0;
    }
  }
  // Decides where an insert list ends, as that has no closing brace. It works because no
  // modification statement begins with one of these words; a new statement that did would be read
  // as an element.
  bool StartsElement() {
    const int c = Peek();
    return c == tkUse || c == tkItem || c == tkContainer || c == tkSystem || FormatKind() != 0;
  }

  // Layout element: use (Id), format (Num), item ref (A), partial item (A,
  // Items), containers (A, Items the attributes, Items2 the elements), system item (Id).
  TDefNode *Element() {
    const int line = Line();
    if (const int kind = FormatKind()) {
      Take();
      TDefNode *n = FTree.New(nkElemFormat, line);
      n->Num = kind;
      return n;
    }
    switch (TakeCode()) {
      case tkUse: {
        TDefNode *n = FTree.New(nkElemUse, line);
        n->Id = Expect(tkIdent).Ident;
        return n;
      }
      case tkItem: {
        TDefNode *n = FTree.New(nkElemItemRef, line);
        n->A = Reference();
        n->Items = ItemAttributes();
        // Attributes turn a plain reference into a partial item, so nkElemItemRef never has Items.
        if (!n->Items.empty()) n->Kind = nkElemPartialItem;
        return n;
      }
      case tkContainer: {
        TDefNode *n = FTree.New(nkElemContainer, line);
        if (Accept(tkCombo))
          n->Kind = nkElemContainerCombo;
        else
          Expect(tkItem);
        n->A = Reference();
        n->Items = ItemAttributes();
        Expect(tkLBrace);
        n->Items2 = Elements(tkRBrace);
        Expect(tkRBrace);
        return n;
      }
      case tkSystem: {
        Expect(tkItem);
        TDefNode *n = FTree.New(nkElemSystemItem, line);
        n->Id = Expect(tkIdent).Ident;
        return n;
      }
      default: Fail();
    }
  }
  // Elements up to (not including) Until; Until 0: as long as elements start.
  std::vector<TDefNode *> Elements(int Until) {
    // Five entries per level, held until the list is done, so nested containers add up.
    Entry nest(*this, 5);
    std::vector<TDefNode *> r;
    // With Until set, a token that starts no element reaches Element and fails there; with Until 0
    // it just ends the list and is left for the caller.
    while (Until ? Peek() != Until : StartsElement()) {
      r.push_back(Element());
      Count(1);
    }
    Uncount(r.size());
    return r;
  }

  // Address: item (A reference, Num index, B inner), value item (also C the
  // value), format (Num2 the kind), position (Num2 0 first, 1 last).
  TDefNode *Address() {
    // Each "in" calls Address again while the outer call keeps its three entries, so "C in B in A"
    // stands at 9 for the address alone.
    Entry nest(*this, 3);
    const int line = Line();
    TDefNode *n;
    if (Peek() == tkFirst || Peek() == tkLast) {
      n = FTree.New(nkAddrPosition, line);
      n->Num2 = TakeCode() == tkLast ? 1 : 0;
    } else if (const int kind = FormatKind()) {
      Take();
      n = FTree.New(nkAddrFormat, line);
      n->Num2 = kind;
      if (Peek() == tkNumber) n->Num = Take().Number;
    } else {
      n = FTree.New(nkAddrItem, line);
      n->A = Reference();
      if (Accept(tkValue)) {
        n->Kind = nkAddrValItem;
        n->C = IntValue();
      }
      // The index is optional and comes after the value: "Main.A value -1 2" has the value -1 and
      // the index 2.
      if (Peek() == tkNumber) n->Num = Take().Number;
    }
    // B is the address written after "in", so the chain runs from the selected element outwards:
    // C, then B, then A.
    if (Accept(tkIn)) n->B = Address();
    return n;
  }

  // Modification statement: select (A), insert and insert into (Items), update (Items), move (Num).
  TDefNode *Statement() {
    const int line = Line();
    switch (TakeCode()) {
      case tkSelect: {
        TDefNode *n = FTree.New(nkModSelect, line);
        n->A = Address();
        return n;
      }
      case tkInsert: {
        TDefNode *n = FTree.New(Accept(tkInto) ? nkModInsertInto : nkModInsert, line);
        n->Items = Elements(0);
        // "insert" with nothing behind it is an error, and so is "update" without attributes
        // below.
        if (n->Items.empty()) Fail();
        return n;
      }
      case tkDelete: return FTree.New(nkModDelete, line);
      case tkUpdate: {
        TDefNode *n = FTree.New(nkModUpdate, line);
        n->Items = ItemAttributes();
        if (n->Items.empty()) Fail();
        return n;
      }
      case tkMove: {
        TDefNode *n = FTree.New(nkModMove, line);
        n->Num = Expect(tkNumber).Number;
        return n;
      }
      default: Fail();
    }
  }

  // Declaration at the top level; nullptr for the no-op ones.
  TDefNode *Declaration() {
    const int line = Line();
    switch (TakeCode()) {
      case tkInclude: {
        // Nothing may be peeked between taking the name and opening the source: a held token would
        // come from the outer text and be used before the included one.
        const std::string name = Expect(tkString).Str;
        // Read in place: the next character comes from the included text.
        FSources.Open(name);
        return nullptr;
      }
      // The string is required but dropped; no node is made.
      case tkVedare: Expect(tkString); return nullptr;
      case tkProperty: {
        if (Accept(tkCollection)) {
          // Id, Items the captions, Items2 the members.
          TDefNode *n = FTree.New(nkPropCol, line);
          n->Id = Expect(tkIdent).Ident;
          n->Items = Captions();
          Expect(tkLBrace);
          // With this entry and the one from Text, the depth after member N is N + 2, so a long
          // collection can reach the limit without deep nesting.
          Entry nest(*this);
          while (!Accept(tkRBrace)) {
            n->Items2.push_back(Member());
            Count(1);
          }
          Uncount(n->Items2.size());
          return n;
        }
        Expect(tkLayout);
        // Id, Items the attributes, Items2 the elements.
        TDefNode *n = FTree.New(nkPropLay, line);
        n->Id = Expect(tkIdent).Ident;
        // Type and caption may come in either order and repeatedly; each is kept, in text order.
        for (;;) {
          const int aline = Line();
          if (Accept(tkType)) {
            TDefNode *a = FTree.New(nkLayType, aline);
            a->A = IntValue();
            n->Items.push_back(a);
          } else if (Accept(tkCaption)) {
            TDefNode *a = FTree.New(nkLayCaption, aline);
            a->A = Text1();
            n->Items.push_back(a);
          } else {
            break;
          }
          Count(1);
        }
        Uncount(n->Items.size());
        Expect(tkLBrace);
        n->Items2 = Elements(tkRBrace);
        Expect(tkRBrace);
        return n;
      }
      case tkLayout: {
        // Id, A the caption text or nullptr, Items the entries (A type, Id layout, Str placement, Num 1 with it).
        Expect(tkCollection);
        TDefNode *n = FTree.New(nkLayCol, line);
        n->Id = Expect(tkIdent).Ident;
        if (Accept(tkCaption)) n->A = Text1();
        Expect(tkLBrace);
        while (!Accept(tkRBrace)) {
          TDefNode *e = New(nkLayColEntry);
          e->A = IntValue();
          e->Id = Expect(tkIdent).Ident;
          if (Accept(tkLinked)) {
            Expect(tkTo);
            e->Str = Expect(tkString).Str;
            // Tells an empty placement text from none at all.
            e->Num = 1;
          }
          n->Items.push_back(e);
          Count(1);
        }
        Uncount(n->Items.size());
        return n;
      }
      case tkUser: return UserContext(line);
      case tkSelect: return SelectValueSet(line);
      case tkUpdate: {
        Expect(tkProperty);
        Expect(tkLayout);
        // Id, Items the statements.
        TDefNode *n = FTree.New(nkUpdatePropLay, line);
        n->Id = Expect(tkIdent).Ident;
        Expect(tkLBrace);
        // The statements are kept in text order, which matters because the ones after a select
        // refer to what it selected.
        while (!Accept(tkRBrace)) {
          n->Items.push_back(Statement());
          Count(1);
        }
        Uncount(n->Items.size());
        return n;
      }
      default: Fail();
    }
  }

  TDefSources &FSources;
  TDefTree &FTree;
  const std::function<void(const std::string &)> &FReport;
  TDefScanner FScanner;
  TDefTokenValue FValue;
  int FCode = 0;
  // True while FCode and FValue hold a token that was read but not yet taken.
  bool FHave = false;
  // Entries in use on the imagined stack; 0 between top-level declarations.
  int FDepth = 0;
};

}  // namespace

// Returns 0, 1 or 2 as CompileDefFile describes them. The whole text is parsed before the caller
// sees a declaration, and Report must be callable, because it is invoked without a check.
int ParseDefinitions(TDefSources &Sources, TDefTree &Tree, const std::function<void(const std::string &)> &Report) {
  TParser parser(Sources, Tree, Report);
  try {
    parser.Text();
  } catch (const ESyntax &e) {
    // Declarations completed before the error are dropped too, so a refused text has no partial
    // effect. The nodes and identifiers read so far stay in the tree.
    Tree.Declarations.clear();
    return e.Result;
  }
  return 0;
}
