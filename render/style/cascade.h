#pragma once
// The cascade: every element of the body gets a style object (TCssTag) that
// gathers its own declarations (its STYLE attribute and its presentational
// attributes), finds the style-sheet rules whose selectors match it, and
// answers for any property where the element's value comes from: an own
// declaration, a rule, the element type's built-in default, an ancestor, or
// the initial value. Style objects form a tree parallel to the element tree.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/object.h"
#include "render/parse/html_tree.h"
#include "render/parse/text_store.h"
#include "render/parse/vocabulary.h"
#include "render/style/css_values.h"

namespace render {

class TCSSSelectorA;
class TCSSPartSelector;

// A hashed set (256 bits) of element types, identifiers and class names. An
// element's set holds those of the element and its ancestors; a selector's
// holds those its compounds ask of the element's ancestors, so a selector
// whose set is not inside the set of the element's parent cannot match.
using TAncestorKeys = std::array<std::uint64_t, 4>;

// What the style objects need of the document builder: its own text store,
// its selector list in document order (the user style sheet first), the
// installed font families and whether it is being torn down.
class TStyleDriver {
public:
  TStyleDriver() = default;
  // Frees every selector of the list.
  virtual ~TStyleDriver();
  TStyleDriver(const TStyleDriver &) = delete;
  TStyleDriver &operator=(const TStyleDriver &) = delete;
  TStringHolder StrH;
  std::vector<TCSSSelectorA *> Selectors;
  const TInstalledFonts *Fonts = nullptr;
  bool Destroing = false;
  // Some rule has an "!important" declaration: only then can a rule's
  // declaration beat an element's own one.
  bool ImportantRules = false;
  // The document has no standards DOCTYPE: browsers' compatibility mode,
  // where a table does not inherit its font size and line height.
  bool QuirksMode = true;
  // How many selectors were tested against elements: the cascade's share of
  // a load's work, by which the builder paces its readings of the clock.
  std::uint64_t RulesTested = 0;

  struct TCandidate {
    std::size_t At;  // the position in Selectors
    TAncestorKeys Needs;  // what the selector asks of the ancestors
    std::uint16_t Need;  // the bit of one key of Needs (256: none), its bucket's second index
  };
  // The selectors, in ascending positions, whose rightmost compound can
  // match an element of the type Tag with the identifiers, class words and
  // attribute names (upper case), and that ask nothing of the ancestors that
  // the keys Have of the element's ancestors lack; valid until the next
  // call. The index grows with the list, one selector once.
  const std::vector<const TCandidate *> &CandidatesFor(THtmlTag Tag, const std::vector<std::string_view> &Ids,
                                                        const std::vector<std::string_view> &Classes,
                                                        const std::vector<std::string_view> &Attrs,
                                                        const TAncestorKeys &Have);
  // Frees every selector, empties the list and forgets its index.
  void ClearSelectors();
  // Indexes the selectors added since the last call (CandidatesFor does it
  // too): a builder that adds rules as they come spreads the work with them.
  void IndexNewSelectors();

private:
  // The selectors of one key of their rightmost compound (an identifier, a
  // class name, an attribute name, an element type, or none), in ascending positions; a large
  // bucket also by the bit of the key its selectors ask of the ancestors.
  struct TBucket {
    std::vector<TCandidate> All;
    std::vector<std::vector<std::uint32_t>> ByNeed;  // 257 lists of positions in All, or none
  };
  struct TKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };
  using TBuckets = std::unordered_map<std::string, TBucket, TKeyHash, std::equal_to<>>;
  static void AddTo(TBucket &B, const TCandidate &C);
  static void Collect(const TBucket &B, const TAncestorKeys &Have, int HaveBits,
                      std::vector<const TCandidate *> &Out);
  std::size_t fIndexed = 0;
  std::vector<TBucket> fByTag;
  TBucket fAny;
  TBuckets fById, fByClass, fByAttr;
  std::vector<const TCandidate *> fFound;
  std::vector<const TBucket *> fUsed;
};

// Where a property's value comes from (GetParamFromCSS): a declaration of
// Owner (Code 0 or more), -1 the initial value, -2 inherited from a layout
// object, -1000 - k entry k of the built-in default style.
struct TParamSource {
  int Code = -1;
  const class TCssTag *Owner = nullptr;
};
constexpr int kInitialValue = -1;
constexpr int kInheritFromLayout = -2;
constexpr int kBuiltInDefault = -1000;

// Weights of own declarations. A STYLE attribute's beat every rule of its
// importance; a presentational attribute's lose to every rule of the
// document's sheets and beat those of the user sheet.
constexpr int kStyleAttrWeight = 100000;
constexpr int kHtmlAttrWeight = 10000;
// Added to the weight of a declaration marked "!important": it beats every
// declaration without the mark, whatever their weights.
constexpr int kImportantWeight = 1 << 24;
inline bool IsImportantWeight(int Weight) { return Weight >= kImportantWeight; }

class TCssTag : public TObject {
public:
  // Element nil: a rule's declarations holder (type STYLE, the builder's store).
  TCssTag(TStyleDriver *Driver, TCssTag *Parent, TDTDtag *Element);
  ~TCssTag() override;
  TCssTag(const TCssTag &) = delete;
  TCssTag &operator=(const TCssTag &) = delete;

  // Frees all children.
  void Clear();
  void addobj(TCssTag *Child);
  void remuveobj(TCssTag *Child);
  // Frees a child and leaves its slot nil.
  void Nilobj(TCssTag *Child);
  int ChildCount() const;
  TCssTag *Child(int I) const;

  // An own declaration (a data part of the store holding its TTextParam).
  int CreateParam(TCssParam Param, int ValuePart, int Weight);
  int CopyParamValue(const TCssTag &From, int Decl);
  void RemuveParam(int Decl);
  // Gathers the declarations and matching rules again, for the whole subtree.
  void ClearParams();
  TTextParam SourceParam(int Decl) const;
  TCssParam GetParamtype(int Decl) const;
  int GetDoc(int Decl) const;
  int GetParamWeight(int Decl) const;
  std::string GetTextValue(int Decl) const;
  int ParamCount() const;
  int Param(int I) const;
  // The first own declaration of the property, -1 when none.
  int SeekParametr(TCssParam Param) const;
  // The declaration of the winning matching rule, with that rule's weight
  // (plus kImportantWeight for an "!important" declaration): an important
  // declaration first, then the selector's weight, then the later rule.
  // DocumentOnly leaves the user sheet's rules out.
  TParamSource FindParamInStyle(TCssParam Param, int *Weight = nullptr, bool DocumentOnly = false) const;
  // Validates, expands shorthands and stores; true when something was stored.
  bool CheckAndAddParam(TCssParam Param, int ValuePart, int Weight);
  void GetDocParams();
  TParamSource GetParamFromCSS(TCssParam Param) const;
  int CalckParamWeight(TCssParam Param) const;
  std::string GetStrParamFromCSS(TCssParam Param) const;
  // The text of a value GetParamFromCSS found for the property (not one the layout inherits).
  std::string TextOfSource(const TParamSource &S, TCssParam Param) const;
  std::u16string GetWStrParamFromCSS(TCssParam Param) const;
  std::int32_t GetIntParamFromCSS(TCssParam Param) const;
  // The previous sibling of Child, skipping text nodes; nil when none.
  TCssTag *GetBefore(const TCssTag *Child) const;
  // Whether the compound (with the compounds to its left) matches this element.
  bool Matches(const TCSSPartSelector *S);

  // Spans of a table cell kept in formatObj until its layout object exists.
  void SetColSpan(int V);
  void SetRowSpan(int V);
  int GetColSpan() const;
  int GetRowSpan() const;

  TStyleDriver *MyDriver;
  int _params = 0;
  TStringHolder *strh;
  bool lastobj = false;
  bool myDtdTag = false;
  bool destroing = false;
  void *formatObj = nullptr;
  TDTDtag *DtdTag;
  TCssTag *CssParent = nullptr;
  THtmlTag tagtype = htidStyle;
  TVisObj VisType = voidstyle;
  // The element or an ancestor has "display: none": it makes no layout objects.
  bool DisplayNone = false;
  // "visibility: hidden" holds for the element (its own, a rule's or its parent's).
  bool VisibilityHidden = false;
  int Cssobj = 0;
  int Cascade = 0;
  // Ancestor steps left to the descendant combinator of the selector being tested.
  int fBudget = 50;

private:
  // The element's own declaration of the property or the winning rule's,
  // Code -1 when neither: the own one unless only the rule's is important,
  // or the own one is a presentational attribute and a document rule has one.
  TParamSource OwnOrRule(TCssParam Param, int *Weight = nullptr) const;
  void GatherRules();
  bool MatchFrom(const TCSSPartSelector *S, int &Budget);
  bool AttrCondition(const TCSSPartSelector *S, int I) const;
  // The step-3 default of this element for the property, -1 when none.
  int OwnDefault(TCssParam Param) const;
  std::string AttrValue(std::string_view Name) const;
  // The element's attributes, names and trimmed values upper-cased once.
  const std::vector<std::pair<std::string, std::string>> &UpperAttrs() const;
  // The keys of this element and its ancestors, made once.
  const TAncestorKeys &KeysWithAncestors() const;

  // The properties of the own declarations, so that most lookups end without a scan.
  std::uint64_t fOwnParams[2] = {0, 0};
  bool HasOwn(TCssParam P) const { return (fOwnParams[P >> 6] >> (P & 63)) & 1; }

  mutable bool fAttrsReady = false;
  mutable std::vector<std::pair<std::string, std::string>> fAttrs;
  mutable bool fKeysReady = false;
  mutable TAncestorKeys fKeys{};
};

// The element kind of a tag for the builder.
TVisObj VisTypeOf(THtmlTag Tag);
// True for the properties an element inherits from its parent.
bool IsInheritedParam(TCssParam Param);
// Whether the value part may be stored for the property in Tag.
bool IsValidCssValue(int ValuePart, TCssParam Param, TCssTag &Tag);
// The value kind of a property.
TParamType ParamTypeOf(TCssParam Param);

}  // namespace render
