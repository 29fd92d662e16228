/*
 * Converts a search between its single-string form and TFinderSearch, and derives the highlight
 * words, the virtual folder filter and the history keys from it. The first line of the string
 * gives the mode: "?" is followed by a filter text, "@" by a hexadecimal scope and a query, "&" or
 * "|" by one line for each condition. FinderSearchText writes these forms and
 * ParseFinderSearchText reads them, so a change to one has to be made in the other. Reading is
 * lenient: digits out of range become 0.
 */
#include "search/finder/finder_search_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/other_conditions.h"
#include "filters/engine/text_conditions.h"

namespace {

int DigitChoice(char16_t C, int Count) {
  const int v = static_cast<int>(C) - u'0';
  return v < 0 || v >= Count ? 0 : v;
}

// Without this a Field of -1 would be written as '/', the character before '0'.
int ValidChoice(int V, int Count) { return V < 0 || V >= Count ? 0 : V; }

// Control characters count as blank too, so a text of mere line breaks is blank, as is an empty
// one.
bool IsBlank(std::u16string_view T) {
  for (char16_t c : T)
    if (c > u' ') return false;
  return true;
}

}  // namespace

std::u16string FinderScopeText(const TFinderCondition &C) {
  std::u16string s;
  s += static_cast<char16_t>(u'0' + ValidChoice(C.Field, kFinderFieldCount));
  s += static_cast<char16_t>(u'0' + ValidChoice(C.Condition, kFinderConditionCount));
  s += u':';
  return s;
}

std::u16string FinderBlockText(const TFinderCondition &C) { return FinderScopeText(C) + C.Text; }

TFinderCondition ParseFinderBlockText(std::u16string_view AText) {
  std::u16string t(AText);
  // From here on a colon is certain to exist: "invoice" becomes "00:invoice". Only the first one
  // splits, so "30:a:b" gives field 3 and the text "a:b", and "3:x" leaves the condition at its
  // default.
  if (t.find(u':') == std::u16string::npos) t = u"00:" + t;
  TFinderCondition c;
  const std::size_t colon = t.find(u':');
  if (colon >= 1) c.Field = DigitChoice(t[0], kFinderFieldCount);
  if (colon >= 2) c.Condition = DigitChoice(t[1], kFinderConditionCount);
  c.Text = t.substr(colon + 1);
  return c;
}

std::vector<TFinderCondition> FinderDefaultRows() { return {{0, 0, {}}, {1, 0, {}}, {3, 0, {}}, {8, 0, {}}}; }

std::u16string FinderSearchText(const TFinderSearch &S) {
  switch (S.Mode) {
    case fmdAdvanced: return u"?\r\n" + S.Advanced;
    case fmdWebLike: {
      char hex[16];
      // At least two digits: 8 becomes "08" and 255 "ff".
      std::snprintf(hex, sizeof hex, "%2.2x", static_cast<unsigned>(S.WebScope));
      std::u16string t = u"@\r\n";
      for (const char *p = hex; *p; ++p) t += static_cast<char16_t>(*p);
      return t + u":" + S.WebQuery;
    }
    case fmdSimple: break;
  }
  std::u16string t = S.AllMatch ? u"&" : u"|";
  for (const TFinderCondition &c : S.Rows) t += u"\r\n" + FinderBlockText(c);
  return t;
}

TFinderSearch ParseFinderSearchText(std::u16string_view Text) {
  TFinderSearch s;
  if (Text.starts_with(u"?\r\n")) {
    s.Mode = fmdAdvanced;
    s.Advanced = Text.substr(3);
    return s;
  }
  if (Text.starts_with(u"@\r\n")) {
    s.Mode = fmdWebLike;
    const std::u16string_view rest = Text.substr(3);
    const std::size_t colon = rest.find(u':');
    if (colon == std::u16string_view::npos) {
      s.WebQuery = rest;
      return s;
    }
    std::uint32_t v = 0;
    // Eight hexadecimal digits are the most that fit into 32 bits; an empty or longer scope is
    // refused and ends as 0.
    bool ok = colon > 0 && colon <= 8;
    for (std::size_t i = 0; ok && i < colon; ++i) {
      const char16_t c = rest[i];
      int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d < 0) ok = false;
      else v = v * 16 + static_cast<std::uint32_t>(d);
    }
    // "FF" gives 15 * 16 + 15 = 255, of which only the bits in kFinderWebAll remain.
    s.WebScope = ok ? v & kFinderWebAll : 0;
    s.WebQuery = rest.substr(colon + 1);
    return s;
  }
  std::vector<std::u16string> lines = FinderTextLines(Text);
  // A single line has no mode line before it: it is itself the first condition, and the default
  // rows follow it. An empty text yields the default rows alone.
  const bool oneLine = lines.size() <= 1;
  if (!oneLine) {
    s.AllMatch = lines.front() == u"&";
    lines.erase(lines.begin());
  }
  for (const std::u16string &l : lines) s.Rows.push_back(ParseFinderBlockText(l));
  if (oneLine) {
    for (TFinderCondition &c : FinderDefaultRows()) s.Rows.push_back(std::move(c));
  }
  return s;
}

std::u16string FinderHighlightWords(const std::vector<TFinderCondition> &Rows) {
  std::u16string words;
  for (const TFinderCondition &c : Rows) {
    if ((c.Field != 0 && c.Field != kFinderFieldAnyPart) || c.Text.empty()) continue;
    if (!words.empty()) words += u'|';
    words += c.Text;
  }
  // Keeps an empty or blank list from turning into "()"; two rows "a" and "b" give "(a|b)".
  if (IsBlank(words)) return {};
  return u"(" + words + u")";
}

std::u16string FinderVirtualFolderFilter(const TFinderSearch &S, const TFinderHistoryOptions &Options) {
  if (S.Mode == fmdAdvanced && !IsBlank(S.Advanced)) return S.Advanced;
  TMsgComplexFilter outer;
  // The rows get a group of their own, so that their "any" logic stays among them and does not
  // reach the colour and size filters beside it.
  auto inner = std::make_unique<TMsgComplexFilter>();
  for (const TFinderCondition &c : S.Rows) {
    if (IsBlank(c.Text)) continue;
    std::unique_ptr<TMsgTextFilter> f;
    switch (c.Field) {
      case 1: f = std::make_unique<TMsgSenderFilter>(); break;
      case 2: f = std::make_unique<TMsgRecipientFilter>(); break;
      case 3: f = std::make_unique<TMsgSubjectFilter>(); break;
      case 4: f = std::make_unique<TMsgHeaderFilter>(); break;
      case 5: f = std::make_unique<TMsgMemoFilter>(); break;
      case 0: f = std::make_unique<TMsgBodyFilter>(); break;
      default: f = std::make_unique<TMsgEntireMessageFilter>(); break;
    }
    // The order follows the Condition digit, 0 to 3; ValidChoice keeps the index inside the array.
    static constexpr TMsgTextFilterSearch kTypes[kFinderConditionCount] = {tfsContain, tfsNotContain, tfsMatch,
                                                                           tfsNotMatch};
    f->SetSearchType(kTypes[ValidChoice(c.Condition, kFinderConditionCount)]);
    f->SetMatchTextW(c.Text);
    f->Logic = S.AllMatch ? floAND : floOR1;
    inner->Add(std::move(f));
  }
  if (inner->Count() > 0) outer.Add(std::move(inner));
  if (Options.Checked[fopIsColor]) {
    auto c = std::make_unique<TMsgColourFilter>();
    c->Colour = Options.ColourId;
    outer.Add(std::move(c));
  }
  auto sizes = std::make_unique<TMsgComplexFilter>();
  for (const auto &[option, kb, compare] : {std::tuple{fopLarger, Options.LargerKB, mscLarger},
                                            std::tuple{fopSmaller, Options.SmallerKB, mscSmaller}}) {
    if (!Options.Checked[option]) continue;
    auto f = std::make_unique<TMsgSizeFilter>();
    // A negative size is raised to 0 first, as -1 would turn into 4294967295 in the unsigned
    // field.
    f->Size = static_cast<std::uint32_t>(std::max(0, kb));
    f->Compare = compare;
    f->Logic = floAND;
    sizes->Add(std::move(f));
  }
  if (sizes->Count() > 0) outer.Add(std::move(sizes));
  // With no condition at all a basic filter is put in, so the group is never written empty.
  if (outer.Count() == 0) outer.Add(std::make_unique<TBasicMsgFilter>());
  return outer.GetText();
}

// Splits at LF and drops one CR before it, so both kinds of line end work. An empty text has no
// lines, but a closing line break adds an empty one: "a\r\n" gives "a" and "".
std::vector<std::u16string> FinderTextLines(std::u16string_view T) {
  std::vector<std::u16string> lines;
  if (T.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t e = T.find(u'\n', start);
    std::u16string_view l = T.substr(start, e == std::u16string_view::npos ? e : e - start);
    if (!l.empty() && l.back() == u'\r') l.remove_suffix(1);
    lines.emplace_back(l);
    if (e == std::u16string_view::npos) break;
    start = e + 1;
  }
  return lines;
}

std::u16string FinderFieldHistoryKey(int Field) {
  static const char16_t *const keys[] = {u"MsgFinderText",   u"MsgFinderSender",     u"MsgFinderRecipient",
                                         u"MsgFinderSubject", u"MsgFinderHeader",     u"MsgFinderMemo",
                                         u"MsgFinderAttachment", u"MsgFinderAnyPart"};
  // Callers must expect an empty key for a negative Field and from kFinderFieldAnyPart upwards.
  if (Field < 0 || Field >= kFinderFieldAnyPart) return {};
  return keys[Field];
}
