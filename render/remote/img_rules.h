#pragma once
// The download rules of remote images: an ordered list of user rules, each
// comparing an image address, the message's folder or its sender with a
// pattern, and one main rule for the addresses no rule covers. The rules
// file lies in the working directory and passes the store cipher.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/regexp.h"
#include "render/remote/stored_fields.h"

enum TUrlCheckResult { ucrPermit, ucrDeny, ucrNotInRule };
enum TUrlCheckType { uctUnknown, uctBegin, uctSubstr, uctEqual, uctRegulExp };
enum TSourceType { stUrl, stFolder, stEmail };
enum TMainRule {
  mrAllDisable,
  mrAllEnable,
  mrDenyUnknown,
  mrDenyDenyed,
  mrLearnInteractive,
  mrPermiteOnce,
  mrPermiteTime
};

// The stored names of the main rules ("AllDisable" ... "PermiteTime").
const char16_t *MainRuleName(TMainRule Rule);

// The request context of an image: U+0002 "folder" U+0002 value U+0002
// "email" ... "subject" ... U+0002.
std::u16string MakeImgRequestContext(const std::u16string &Folder, const std::u16string &Email,
                                     const std::u16string &Subject);
// The value of one item ("folder", "email", "subject"); empty when missing.
std::u16string ImgRequestContextItem(const std::u16string &Context, const std::u16string &Marker);

class TImgDlRule : public TObject {
public:
  // Fills the rule from a line of the rules file; false when it is invalid.
  bool SetRule(const std::u16string &Line);
  // The line of the rules file; without ForSave the once-flags carry their values.
  std::u16string GetRule(bool ForSave) const;
  TUrlCheckResult CheckUrl(const std::u16string &Url, const std::u16string &Context);

  bool fEnabled = true;
  bool fDesabledOnce = false;
  bool fEnabledOnce = false;
  bool fPermit = true;
  TSourceType fSourceType = stUrl;
  std::u16string fWstr;
  TUrlCheckType fUrlCheckType = uctUnknown;
  TDateTime fCreateDate = 0;
  TDateTime fLastUsedDate = 0;
  std::u16string fAccounts;

private:
  bool Matches(const std::u16string &Value);
  // The compiled pattern, remade when fWstr changes; a pattern that does not
  // compile is logged once and never matches.
  std::unique_ptr<TPcre> fRE;
  std::u16string fREPattern;
  bool fREBroken = false;
};

class TImgRulesMngr : public TObject {
public:
  // Reads the rules file (missing or empty: no rules, the default main rule).
  explicit TImgRulesMngr(std::u16string SetupFile, TRemoteClock Clock = {});

  // A rule that is enabled and permits, added at the end; the file is written.
  TImgDlRule *AddRuleN(TSourceType Source, TUrlCheckType Check, const std::u16string &Pattern);
  TImgDlRule *AddRule(std::unique_ptr<TImgDlRule> Rule, bool Write);
  void DelRule(TImgDlRule *Rule);
  void SwapIdr(TImgDlRule *A, TImgDlRule *B);
  void SaveRules();

  TMainRule MainRule() const { return fMainRule; }
  // Stores the rule and asks the main window to refresh its image button (3154, 1).
  void SetMainRule(TMainRule Rule);
  void SetMainRuleAndSave(TMainRule Rule);
  TDateTime RuleTimePermit() const { return fRuleTimePermit; }
  void SetRuleTimePermit(TDateTime Value) { fRuleTimePermit = Value; }

  TUrlCheckResult CheckUrl(const std::u16string &Url, const std::u16string &Context);

  const std::vector<std::unique_ptr<TImgDlRule>> &Rules() const { return fRules; }
  const std::u16string &SetupFile() const { return fSetupFile; }

private:
  void Load();

  std::vector<std::unique_ptr<TImgDlRule>> fRules;
  std::u16string fSetupFile;
  TMainRule fMainRule = mrDenyUnknown;
  TDateTime fRuleTimePermit = 0;
  TRemoteClock fClock;
};

// The main window's message for remote images: WParam 0 opens the image
// address manager, 1 refreshes the download button of its message view.
constexpr std::uint32_t kRemoteImagesMainMessage = 3154;
