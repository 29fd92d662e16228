#include "render/remote/img_rules.h"

#include <algorithm>

#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

constexpr char16_t kMark = u'\x0002';

const char16_t *const kMainRuleNames[] = {u"AllDisable",       u"AllEnable",   u"DenyUnknown", u"DenyDenyed",
                                          u"LearnInteractive", u"PermiteOnce", u"PermiteTime"};
const char16_t *const kCheckTypeNames[] = {u"", u"Begin", u"Substr", u"Equal", u"RegulExp"};

}  // namespace

const char16_t *MainRuleName(TMainRule Rule) { return kMainRuleNames[Rule]; }

std::u16string MakeImgRequestContext(const std::u16string &Folder, const std::u16string &Email,
                                     const std::u16string &Subject) {
  std::u16string s;
  for (const auto &[marker, value] : {std::pair<const char16_t *, const std::u16string *>{u"folder", &Folder},
                                      {u"email", &Email},
                                      {u"subject", &Subject}}) {
    s += kMark;
    s += marker;
    s += kMark;
    s += *value;
  }
  s += kMark;
  return s;
}

std::u16string ImgRequestContextItem(const std::u16string &Context, const std::u16string &Marker) {
  const std::u16string key = std::u16string(1, kMark) + Marker + kMark;
  const std::size_t at = Context.find(key);
  if (at == std::u16string::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = Context.find(kMark, start);
  return Context.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

// ---- one rule ----

bool TImgDlRule::SetRule(const std::u16string &Line) {
  std::vector<std::u16string> f = CutStoredFields(Line);
  f.resize(std::max<std::size_t>(f.size(), 10));
  TUrlCheckType check = uctUnknown;
  for (int i = uctBegin; i <= uctRegulExp; ++i)
    if (f[5] == kCheckTypeNames[i]) check = static_cast<TUrlCheckType>(i);
  if (check == uctUnknown) return false;
  fEnabled = f[0] == u"t";
  fDesabledOnce = f[1] == u"t";
  fEnabledOnce = f[2] == u"t";
  fPermit = f[3] == u"t";
  fWstr = UnescapeStoredField(f[4]);
  fUrlCheckType = check;
  fCreateDate = RemoteTextToTime(f[6]);
  fLastUsedDate = RemoteTextToTime(f[7]);
  fAccounts = UnescapeStoredField(f[8]);
  fSourceType = f[9] == u"F" ? stFolder : f[9] == u"E" ? stEmail : stUrl;
  return true;
}

std::u16string TImgDlRule::GetRule(bool ForSave) const {
  auto flag = [](bool B) { return std::u16string(B ? u"t" : u"f"); };
  std::u16string s;
  for (const std::u16string &field :
       {flag(fEnabled), flag(!ForSave && fDesabledOnce), flag(!ForSave && fEnabledOnce), flag(fPermit),
        EscapeStoredField(fWstr), std::u16string(kCheckTypeNames[fUrlCheckType]), RemoteTimeToText(fCreateDate),
        RemoteTimeToText(fLastUsedDate), EscapeStoredField(fAccounts),
        std::u16string(fSourceType == stFolder ? u"F" : fSourceType == stEmail ? u"E" : u"U")}) {
    s += field;
    s += u';';
  }
  return s;
}

bool TImgDlRule::Matches(const std::u16string &Value) {
  if (!fRE || fREPattern != fWstr) {
    fRE = std::make_unique<TPcre>();
    fRE->SetPattern(Utf16ToUtf8(fWstr));
    TPattOptions o;
    o.Include(poCaseless);
    o.Include(poUTF8);
    fRE->SetPattOptions(o);
    fREPattern = fWstr;
    fREBroken = false;
  }
  if (fREBroken) return false;
  try {
    return fRE->Match(Utf16ToUtf8(Value)) > 0;
  } catch (const ERegExp &E) {
    // Raised to the caller, the error would stop every image of every
    // message; the rule is out of the decisions until its pattern changes.
    fREBroken = true;
    WriteExLog(u"TImgDlRule", u"CheckUrl", &E);
    return false;
  }
}

TUrlCheckResult TImgDlRule::CheckUrl(const std::u16string &Url, const std::u16string &Context) {
  if ((!fEnabled && !fEnabledOnce) || fDesabledOnce) return ucrNotInRule;
  std::u16string value = fSourceType == stUrl      ? Url
                         : fSourceType == stFolder ? ImgRequestContextItem(Context, u"folder")
                                                   : ImgRequestContextItem(Context, u"email");
  bool hit = false;
  if (fUrlCheckType == uctRegulExp) {
    hit = Matches(value);
  } else {
    const std::u16string v = UpperCaseW(value), p = UpperCaseW(fWstr);
    switch (fUrlCheckType) {
      case uctBegin:
        hit = v.compare(0, p.size(), p) == 0 && p.size() <= v.size();
        if (!hit && fSourceType == stUrl && v.compare(0, 7, u"HTTP://") == 0) {
          const std::u16string rest = v.substr(7);
          hit = p.size() <= rest.size() && rest.compare(0, p.size(), p) == 0;
        }
        break;
      case uctSubstr: hit = v.find(p) != std::u16string::npos; break;
      case uctEqual: hit = v == p; break;
      default: break;
    }
  }
  if (!hit) return ucrNotInRule;
  return fPermit ? ucrPermit : ucrDeny;
}

// ---- the manager ----

TImgRulesMngr::TImgRulesMngr(std::u16string SetupFile, TRemoteClock Clock)
    : fSetupFile(std::move(SetupFile)), fClock(std::move(Clock)) {
  Load();
}

void TImgRulesMngr::Load() {
  TAnsiStringList lines;
  try {
    if (!LoadAnsiStringsFromStoreFile(fSetupFile, lines)) return;
  } catch (const std::exception &E) {
    WriteExLog(u"TImgRulesMngr", u"Load", &E);
    return;
  }
  if (lines.GetCount() == 0) return;
  const std::vector<std::u16string> head = CutStoredFields(DecodeUtf8OrAnsi(lines.Get(0)));
  for (int i = mrAllDisable; i <= mrPermiteTime; ++i)
    if (head[0] == kMainRuleNames[i]) fMainRule = static_cast<TMainRule>(i);
  if (fMainRule == mrPermiteTime) {
    fRuleTimePermit = head.size() > 1 ? RemoteTextToTime(head[1]) : 0;
    if (fRuleTimePermit == 0) fMainRule = mrDenyUnknown;
  }
  for (int i = 1; i < lines.GetCount(); ++i) {
    auto rule = std::make_unique<TImgDlRule>();
    if (rule->SetRule(DecodeUtf8OrAnsi(lines.Get(i)))) fRules.push_back(std::move(rule));
  }
}

void TImgRulesMngr::SaveRules() {
  TAnsiStringList lines;
  // A permission for this run only ends with the run.
  std::u16string head = MainRuleName(fMainRule == mrPermiteOnce ? mrDenyUnknown : fMainRule);
  if (fMainRule == mrPermiteTime) head += u";" + RemoteTimeToText(fRuleTimePermit);
  lines.Add(Utf16ToUtf8(head));
  for (const auto &r : fRules) lines.Add(Utf16ToUtf8(r->GetRule(true)));
  try {
    SaveAnsiStringsToStoreFile(fSetupFile, lines);
  } catch (const std::exception &) {
    // A file that cannot be written stays as it was.
  }
}

TImgDlRule *TImgRulesMngr::AddRuleN(TSourceType Source, TUrlCheckType Check, const std::u16string &Pattern) {
  auto rule = std::make_unique<TImgDlRule>();
  rule->fSourceType = Source;
  rule->fUrlCheckType = Check;
  rule->fWstr = Pattern;
  rule->fCreateDate = RemoteNow(fClock);
  return AddRule(std::move(rule), true);
}

TImgDlRule *TImgRulesMngr::AddRule(std::unique_ptr<TImgDlRule> Rule, bool Write) {
  TImgDlRule *r = Rule.get();
  fRules.push_back(std::move(Rule));
  if (Write) SaveRules();
  return r;
}

void TImgRulesMngr::DelRule(TImgDlRule *Rule) {
  auto it = std::find_if(fRules.begin(), fRules.end(), [&](const auto &R) { return R.get() == Rule; });
  if (it == fRules.end()) return;
  fRules.erase(it);
  SaveRules();
}

void TImgRulesMngr::SwapIdr(TImgDlRule *A, TImgDlRule *B) {
  auto find = [&](TImgDlRule *R) {
    return std::find_if(fRules.begin(), fRules.end(), [&](const auto &X) { return X.get() == R; });
  };
  auto a = find(A), b = find(B);
  if (a == fRules.end() || b == fRules.end()) return;
  std::iter_swap(a, b);
}

void TImgRulesMngr::SetMainRule(TMainRule Rule) {
  fMainRule = Rule;
  MainWindowServices().PostToMainWindow(kRemoteImagesMainMessage, 1, 0);
}

void TImgRulesMngr::SetMainRuleAndSave(TMainRule Rule) {
  SetMainRule(Rule);
  SaveRules();
}

TUrlCheckResult TImgRulesMngr::CheckUrl(const std::u16string &Url, const std::u16string &Context) {
  auto walk = [&] {
    for (const auto &r : fRules) {
      if (!r->fEnabled || r->fDesabledOnce) continue;
      const TUrlCheckResult res = r->CheckUrl(Url, Context);
      if (res != ucrNotInRule) return res;
    }
    return ucrNotInRule;
  };
  switch (fMainRule) {
    case mrAllDisable: return ucrDeny;
    case mrAllEnable:
    case mrPermiteOnce: return ucrPermit;
    case mrDenyUnknown: return walk();
    case mrDenyDenyed: {
      const TUrlCheckResult r = walk();
      return r == ucrNotInRule ? ucrPermit : r;
    }
    case mrLearnInteractive: {
      // No question is asked: without an answer the address is denied.
      const TUrlCheckResult r = walk();
      return r == ucrNotInRule ? ucrDeny : r;
    }
    case mrPermiteTime:
      if (RemoteNow(fClock) < fRuleTimePermit) return ucrPermit;
      fMainRule = mrDenyUnknown;
      return CheckUrl(Url, Context);
  }
  return ucrNotInRule;
}
