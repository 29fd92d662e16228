/*
 * Keeps a sorted copy of the waiting addresses, turns it into display rows, and turns rows and
 * dialog values into rules. Open takes the copy, Forget shrinks it and Close empties it. A change
 * of grouping or a forgotten address rebuilds the whole row list, so a row number is good only
 * until the next command that rebuilds. The download manager is told first, and the copy follows.
 */
#include "render/ui/dwnld_url_mngr.h"

#include <algorithm>
#include <set>

#include "foundation/messages.h"
#include "foundation/regexp.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

const char16_t *const kSizesSection = u"\\ImgUrlMngV1";

// The length test comes first, so a text shorter than the prefix never matches; both sides are
// upper-cased before they are compared.
bool StartsWithCI(const std::u16string &S, const std::u16string &P) {
  return S.size() >= P.size() && UpperCaseW(S.substr(0, P.size())) == UpperCaseW(P);
}

// A temporary rule over the values.
TImgDlRule RuleOf(const TDownloadRuleValues &V) {
  TImgDlRule R;
  // Switched on whatever V.Enabled says, so the examples do not depend on the dialog's switch;
  // RuleAccepted puts the real value in for a new rule.
  R.fEnabled = true;
  R.fPermit = V.Permit;
  R.fSourceType = V.Source;
  R.fUrlCheckType = V.Check;
  R.fWstr = V.Pattern;
  return R;
}

// Everything except subject and folder gives "email", so wgUrl must not get here; Rebuild returns
// before that for the address grouping.
const char16_t *ItemMarker(int Grouping) {
  return Grouping == wgSubject ? u"subject" : Grouping == wgFolder ? u"folder" : u"email";
}

}  // namespace

std::u16string RuleSourceName(TSourceType S) {
  switch (S) {
    case stUrl: return u"URL";
    case stFolder: return u"Folder";
    case stEmail: return u"Email";
  }
  return {};
}

std::u16string RuleCheckName(TUrlCheckType C) {
  switch (C) {
    case uctBegin: return u"Begin";
    case uctSubstr: return u"Substring";
    case uctEqual: return u"Equal";
    case uctRegulExp: return u"RegExp";
    default: return {};
  }
}

std::u16string DeleteRuleQuestion(const TImgDlRule &R) {
  return GetLngString(3416) + u" " + RuleSourceName(R.fSourceType) + u" " + RuleCheckName(R.fUrlCheckType) + u" " +
         R.fWstr;
}

// Checks other than the regular expression pass without compiling. Error is written only on
// failure and keeps its old text otherwise.
bool RulePatternCompiles(const TDownloadRuleValues &V, std::u16string *Error) {
  if (V.Check != uctRegulExp) return true;
  TPcre P;
  P.SetPattern(Utf16ToUtf8(V.Pattern));
  if (P.Study()) return true;
  if (Error) *Error = Utf8ToUtf16(P.ErrMsg());
  return false;
}

std::vector<std::u16string> RuleExampleMarks(const TDownloadRuleValues &V, const std::vector<std::u16string> &Urls) {
  std::vector<std::u16string> R;
  // A pattern that does not compile decides nothing; the dialog says why once.
  const bool Usable = RulePatternCompiles(V);
  TImgDlRule Rule = RuleOf(V);
  for (const auto &U : Urls) {
    const TUrlCheckResult C = Usable ? Rule.CheckUrl(U, u"") : ucrNotInRule;
    R.push_back(C == ucrPermit ? u"A" : C == ucrDeny ? u"F" : u"U");
  }
  return R;
}

std::u16string WaitingUrlHost(const std::u16string &Url, std::u16string *Start) {
  const std::size_t Slash = Url.size() > 9 ? Url.find(u'/', 9) : std::u16string::npos;
  if (Slash == std::u16string::npos) {
    if (Start) *Start = Url;
    return Url;
  }
  std::u16string S = Url.substr(0, Slash);
  if (Start) *Start = S;
  if (StartsWithCI(S, u"http://")) S.erase(0, 7);
  return S;
}

TDwnldUrlMngrModel::TDwnldUrlMngrModel(TDLManager &AManager, TImgRulesMngr &ARules, TIntegerSaverAbstract *ASizes)
    : fManager(AManager), fRules(ARules), fSizes(ASizes) {}

void TDwnldUrlMngrModel::Open() {
  if (fSizes) {
    fSizes->SetSection(kSizesSection);
    // A stored number outside the four groupings is pulled to the nearest one, because the dialog
    // uses it as an array index.
    fSortedUrlBy = std::clamp(fSizes->ReadIntegerDef(u"sorting", 0), 0, 3);
  }
  Fetch();
}

void TDwnldUrlMngrModel::Fetch() {
  unknownurls = fManager.GetUnknownUrls();
  // The address grouping opens a group whenever the host differs from the one before, so addresses
  // with the same start have to stand together.
  std::sort(unknownurls.begin(), unknownurls.end(),
            [](const TUnknownUrl &A, const TUnknownUrl &B) { return A.Url < B.Url; });
  Rebuild();
}

void TDwnldUrlMngrModel::SetGrouping(int G) {
  fSortedUrlBy = std::clamp(G, 0, 3);
  Rebuild();
}

void TDwnldUrlMngrModel::Rebuild() {
  fRows.clear();
  if (fSortedUrlBy == wgUrl) {
    std::u16string Last;
    // Last starts empty, so Any makes the first address open a group even if its host is empty
    // too.
    bool Any = false;
    for (const auto &U : unknownurls) {
      std::u16string Start;
      const std::u16string Host = WaitingUrlHost(U.Url, &Start);
      if (!Any || Host != Last) {
        fRows.push_back({true, Host, Start, {}});
        Last = Host;
        Any = true;
      }
      fRows.back().Urls.push_back(U.Url);
      fRows.push_back({false, U.Url, Start, {U.Url}});
    }
    return;
  }
  const char16_t *Marker = ItemMarker(fSortedUrlBy);
  // The set yields each value once and in text order, which is also the order of the groups.
  std::set<std::u16string> Values;
  for (const auto &U : unknownurls)
    for (const auto &C : U.Contexts) Values.insert(ImgRequestContextItem(C, Marker));
  for (const auto &V : Values) {
    TWaitingRow G{true, V, {}, {}};
    std::vector<TWaitingRow> Under;
    // An address requested from two folders is listed under both of them.
    for (const auto &U : unknownurls)
      if (std::any_of(U.Contexts.begin(), U.Contexts.end(),
                      [&](const std::u16string &C) { return ImgRequestContextItem(C, Marker) == V; })) {
        G.Urls.push_back(U.Url);
        Under.push_back({false, U.Url, WaitingUrlHost(U.Url), {U.Url}});
      }
    // The group row goes in only now, because its Urls had to be filled first, yet it must precede
    // its addresses.
    fRows.push_back(G);
    for (auto &R : Under) fRows.push_back(std::move(R));
  }
}

// Selecting a group together with an address under it, or one address under two folders, yields
// that address once. Row numbers out of range are skipped.
std::vector<std::u16string> TDwnldUrlMngrModel::UrlsOf(const std::vector<int> &Selected) const {
  std::vector<std::u16string> R;
  for (int I : Selected) {
    if (I < 0 || I >= static_cast<int>(fRows.size())) continue;
    for (const auto &U : fRows[static_cast<std::size_t>(I)].Urls)
      if (std::find(R.begin(), R.end(), U) == R.end()) R.push_back(U);
  }
  return R;
}

void TDwnldUrlMngrModel::Forget(const std::vector<std::u16string> &Urls) {
  std::erase_if(unknownurls, [&](const TUnknownUrl &U) { return std::find(Urls.begin(), Urls.end(), U.Url) != Urls.end(); });
  Rebuild();
}

void TDwnldUrlMngrModel::Download(const std::vector<int> &Selected) {
  // The addresses are copied out first, since Forget rebuilds the rows and Selected then no longer
  // fits them.
  const auto Urls = UrlsOf(Selected);
  for (const auto &U : Urls) fManager.ForceDownloadUrl(U, 0);
  Forget(Urls);
}

void TDwnldUrlMngrModel::Remove(const std::vector<int> &Selected) {
  const auto Urls = UrlsOf(Selected);
  for (const auto &U : Urls) fManager.ForceDeleteUrl(U);
  Forget(Urls);
}

TDownloadRuleValues TDwnldUrlMngrModel::CreateRulePreset(int Row) const {
  TDownloadRuleValues V;
  V.Check = uctEqual;
  if (Row < 0 || Row >= static_cast<int>(fRows.size())) return V;
  const TWaitingRow &R = fRows[static_cast<std::size_t>(Row)];
  if (!R.Group) {
    V.Pattern = R.Text;
    return V;
  }
  switch (fSortedUrlBy) {
    case wgUrl: V.Check = uctBegin; V.Pattern = R.Start; break;
    // There is no source type for a subject, so the preset stays an address rule with an empty
    // pattern.
    case wgSubject: V.Check = uctBegin; break;
    case wgFolder: V.Source = stFolder; V.Pattern = R.Text; break;
    case wgSender: V.Source = stEmail; V.Pattern = R.Text; break;
  }
  return V;
}

TImgDlRule *TDwnldUrlMngrModel::RuleAccepted(const TDownloadRuleValues &V, TImgDlRule *Edited) {
  TImgDlRule *R = Edited;
  if (!R) {
    auto N = std::make_unique<TImgDlRule>(RuleOf(V));
    N->fEnabled = V.Enabled;
    // The rule manager owns the rule from here on; R is only a pointer to it.
    R = fRules.AddRule(std::move(N), true);
  } else {
    R->fPermit = V.Permit;
    R->fSourceType = V.Source;
    R->fUrlCheckType = V.Check;
    R->fWstr = V.Pattern;
    R->fEnabled = V.Enabled;
    // The edited rule is changed in place, so both marks are cleared by hand to keep earlier state
    // from carrying over.
    R->fDesabledOnce = R->fEnabledOnce = false;
    fRules.SaveRules();
  }
  if (!R) return nullptr;
  // The rule decides the waiting addresses at once.
  std::vector<std::u16string> Decided;
  for (const auto &U : unknownurls)
    for (const auto &C : U.Contexts) {
      const TUrlCheckResult Res = R->CheckUrl(U.Url, C);
      if (Res == ucrPermit) fManager.ForceDownloadUrl(U.Url, 0);
      else if (Res == ucrDeny) fManager.ForceDeleteUrl(U.Url);
      else continue;
      Decided.push_back(U.Url);
      // One deciding context is enough, and stopping here keeps the address from being forced
      // twice.
      break;
    }
  // Has to wait for the end of the loop, because it erases from the list the loop walks.
  Forget(Decided);
  return R;
}

void TDwnldUrlMngrModel::DeleteRule(TImgDlRule *R) {
  if (R) fRules.DelRule(R);
}

bool TDwnldUrlMngrModel::MoveRule(int Index, bool Up) {
  const auto &L = fRules.Rules();
  const int Other = Up ? Index - 1 : Index + 1;
  // Moving rule 0 up makes Other -1, and moving the last rule down makes it the list size; both
  // return false without a swap.
  if (Index < 0 || Other < 0 || Index >= static_cast<int>(L.size()) || Other >= static_cast<int>(L.size())) return false;
  fRules.SwapIdr(L[static_cast<std::size_t>(Index)].get(), L[static_cast<std::size_t>(Other)].get());
  return true;
}

void TDwnldUrlMngrModel::ToggleEnabled(int Index) {
  const auto &L = fRules.Rules();
  // Flips the value in memory only; Close writes it with SaveRules.
  if (Index >= 0 && Index < static_cast<int>(L.size())) L[static_cast<std::size_t>(Index)]->fEnabled ^= true;
}

void TDwnldUrlMngrModel::Close(int MainRuleIndex, int RulesHeight, int ShowRulesHeight) {
  fRules.SaveRules();
  fManager.ReCheckWaitedUrls();
  // A filter box without a selection gives -1, which leaves the main rule as it is.
  if (MainRuleIndex >= 0 && MainRuleIndex <= 2) fRules.SetMainRuleAndSave(static_cast<TMainRule>(MainRuleIndex));
  if (fSizes) {
    fSizes->SetSection(kSizesSection);
    fSizes->WriteInteger(u"sorting", fSortedUrlBy);
    fSizes->WriteInteger(u"rulesheight", RulesHeight);
    fSizes->WriteInteger(u"showrules", ShowRulesHeight);
  }
  // The model is empty after closing, so Open must run before it is used again.
  unknownurls.clear();
  fRows.clear();
}
