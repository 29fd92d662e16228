#pragma once
// What the image download manager dialog and the download rule dialog do,
// apart from their widgets: the waiting addresses grouped by address,
// subject, folder or sender; downloading and dropping them; rules made from
// a row, edited, deleted, moved and switched; the live examples of a rule;
// and what closing the manager stores.

#include <cstdint>
#include <string>
#include <vector>

#include "config/window_sizes.h"
#include "render/remote/dl_manager.h"
#include "render/remote/img_rules.h"

// The values the rule dialog edits.
struct TDownloadRuleValues {
  bool Enabled = true;
  bool Permit = true;
  TSourceType Source = stUrl;
  TUrlCheckType Check = uctBegin;
  std::u16string Pattern;
};

// The texts of a rule row.
std::u16string RuleSourceName(TSourceType S);
std::u16string RuleCheckName(TUrlCheckType C);
// The question before a rule is deleted: "Delete", the source, the check and the pattern.
std::u16string DeleteRuleQuestion(const TImgDlRule &R);
// False for a regular-expression rule whose pattern does not compile (the
// rule dialog keeps OK disabled then); Error gets the compiler's text.
bool RulePatternCompiles(const TDownloadRuleValues &V, std::u16string *Error = nullptr);
// The decision of the values on each example address with an empty request
// context: "A" permit, "F" forbid, "U" undecided.
std::vector<std::u16string> RuleExampleMarks(const TDownloadRuleValues &V, const std::vector<std::u16string> &Urls);
// The host part of an address for the address grouping.
std::u16string WaitingUrlHost(const std::u16string &Url, std::u16string *Start = nullptr);

// One row of the waiting list: a group row or an address under it.
struct TWaitingRow {
  bool Group = false;
  std::u16string Text;   // the group's value, or the address
  std::u16string Start;  // address grouping: the address start a group's rule takes
  std::vector<std::u16string> Urls;  // the addresses the row stands for
};

enum TWaitingGrouping { wgUrl = 0, wgSubject = 1, wgFolder = 2, wgSender = 3 };

class TDwnldUrlMngrModel {
public:
  TDwnldUrlMngrModel(TDLManager &AManager, TImgRulesMngr &ARules, TIntegerSaverAbstract *ASizes = nullptr);

  // Opening: the remembered grouping and the waiting addresses.
  void Open();
  void SetGrouping(int G);
  int Grouping() const { return fSortedUrlBy; }
  const std::vector<TWaitingRow> &Rows() const { return fRows; }

  // Download and Remove of the selected rows (group rows stand for their addresses).
  void Download(const std::vector<int> &Selected);
  void Remove(const std::vector<int> &Selected);
  // The rule dialog's values for a rule made from row Row (-1: none).
  TDownloadRuleValues CreateRulePreset(int Row) const;
  // The rule dialog closed with OK: a new rule (Edited nullptr) or the edited
  // one takes the values, the file is written and the rule decides the waiting addresses.
  TImgDlRule *RuleAccepted(const TDownloadRuleValues &V, TImgDlRule *Edited);
  void DeleteRule(TImgDlRule *R);
  // Moves rule Index up or down; false at the edge.
  bool MoveRule(int Index, bool Up);
  void ToggleEnabled(int Index);
  // Closing: the rules file, the re-check, the main rule (MainRuleIndex below
  // 0 keeps it) and the sizes under "\ImgUrlMngV1".
  void Close(int MainRuleIndex, int RulesHeight, int ShowRulesHeight);

private:
  void Fetch();
  void Rebuild();
  std::vector<std::u16string> UrlsOf(const std::vector<int> &Selected) const;
  void Forget(const std::vector<std::u16string> &Urls);

  TDLManager &fManager;
  TImgRulesMngr &fRules;
  TIntegerSaverAbstract *fSizes;
  std::vector<TUnknownUrl> unknownurls;
  std::vector<TWaitingRow> fRows;
  int fSortedUrlBy = 0;
};
