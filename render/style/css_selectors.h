#pragma once
// CSS selectors: each rule node of the parser's STYLE node becomes a
// selector object; a group ("a, b, c") gives one TCSSSelectorLink per member
// before the last and one TCSSSelectorMain that holds the rule's
// declarations. A selector is a chain of compounds (TCSSPartSelector), the
// rightmost first, each with its conditions and the combinator to the left.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "render/style/cascade.h"

namespace render {

enum TRelType : std::uint8_t { RTdescendant, RTchaild, RTafter };
enum TCompAttrType : std::uint8_t { CAThave, CATequal, CATin, CATlang, CATIn_Space };

class TCSSSelectorA;

class TCSSPartSelector {
public:
  explicit TCSSPartSelector(TCSSSelectorA *ASelector) : Selector(ASelector) {}
  // One "[...]" condition: the text between the brackets.
  void ParsingCondAttr(std::string_view Text);
  void AddAttrib(std::string_view Name, TCompAttrType Type, std::string_view Value);
  int AttrCount() const { return static_cast<int>(fConds.size()); }
  const std::string &GetAttrName(int I) const { return fConds[static_cast<std::size_t>(I)].Name; }
  const std::string &GetAttrValue(int I) const { return fConds[static_cast<std::size_t>(I)].Value; }
  TCompAttrType GetAttrCopmType(int I) const { return fConds[static_cast<std::size_t>(I)].Type; }
  // The same, upper-cased for matching.
  const std::string &GetAttrNameUpper(int I) const { return fConds[static_cast<std::size_t>(I)].NameUpper; }
  const std::string &GetAttrValueUpper(int I) const { return fConds[static_cast<std::size_t>(I)].ValueUpper; }

  TCSSSelectorA *Selector;
  std::string Tag;  // the name as written and one blank, "* " for any element
  THtmlTag TagId = htidAll;  // the element type of Tag (htidAll for "* ")
  std::unique_ptr<TCSSPartSelector> Parent;
  TRelType RelType = RTdescendant;

private:
  struct TCond {
    std::string Name;
    TCompAttrType Type;
    std::string Value;  // quotes removed
    std::string NameUpper, ValueUpper;
  };
  std::vector<TCond> fConds;
};

class TCSSSelectorA : public TObject {
public:
  explicit TCSSSelectorA(TStyleDriver *ADriver) : driver(ADriver) {}
  // Frees the compounds one by one.
  ~TCSSSelectorA() override;
  virtual TCssTag *stag() = 0;
  // The rule's declaration of the property, -1 when none.
  int seekparam(TCssParam Param) { return stag()->SeekParametr(Param); }

  TStyleDriver *driver;
  std::unique_ptr<TCSSPartSelector> LastPartSel;
  std::int32_t Weight = 0;
  // A rule of the user style sheet, not of the document.
  bool UserRule = false;
};

class TCSSSelectorMain : public TCSSSelectorA {
public:
  explicit TCSSSelectorMain(TStyleDriver *ADriver);
  // Frees the declarations holder and the list of links, not the links.
  ~TCSSSelectorMain() override;
  TCssTag *stag() override { return fstag.get(); }
  // Parses one rule (a part of Store); on success the links of the group are
  // appended to the builder's selector list and true is returned.
  bool parsing(const TStringHolder &Store, int RulePart, bool User);
  // Parses a declaration block (Source positions From..To, 1-based) into Target
  // at Weight; refused values are removed from Target's store.
  static void parsingAttr(TCssTag &Target, std::string *Source, int From, int To, int Weight);

  // The pool list of the links made for the other members of the group
  // (the builder's selector list owns them); -1 while there is none.
  int LinkSelects = -1;

private:
  std::unique_ptr<TCssTag> fstag;
};

class TCSSSelectorLink : public TCSSSelectorA {
public:
  TCSSSelectorLink(TStyleDriver *ADriver, TCSSSelectorMain *Main) : TCSSSelectorA(ADriver), fmainsel(Main) {}
  TCssTag *stag() override { return fmainsel->stag(); }
  TCSSSelectorMain *fmainsel;
};

}  // namespace render
