#pragma once
// Filters and action lists. A TFilterActionList is an ordered, nestable list
// of actions with the flags of a rule; a TMessageFilter adds a condition (kept
// as text, parsed on first use), source folders, a hot key, counters and the
// selective-download test. Both are value containers of the account's filter
// store; their actions live as objects and are written back into the values
// (text form and class hash of each) before the container is saved. The
// line-oriented text form copies whole filters to the clipboard and back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/pop_msg_flags.h"
#include "model/account_filters.h"

class TFolderIDList;
class TMsgComplexFilter;
class TMsgFilterList;

enum TMsgFilterKillAction { fkaKill, fkaIgnore, fkaIgnoreAndRead };
enum TFilterProcessAction { fpaTest, fpaExecute, fpaQueryTest, fpaQueryExecute };
class TMessageFilter;
using TFilterProcessCallback = std::function<void(TMessageFilter *Filter, TFilterProcessAction Action, bool &Allow)>;

// Value identifiers of action lists and filters.
namespace fltv {
constexpr std::int32_t Name = 1, UID = 2, FilterText = 5, Hotkey = 6, IsActive = 7, IsManual = 8, IsHotkey = 9,
                       IsCheckRuleHotkey = 10, IsContinue = 11, IsSendNow = 12, IsSendQueue = 13, UsageCount = 15,
                       FolderMode = 16, Folders = 17, IsHotkeyOnly = 18, LoadListFromFile = 20, ListFile = 21,
                       KillAction = 22, TotalCount = 23, TriggeredCount = 24, Tag = 25, ChildTestCount = 26,
                       ChildTriggeredCount = 27, ActionCount = 999999, ActionText = 1000000, ActionID = 2000000;
}

// A new unique identifier: "[%8.8x.%8.8x.%8.8x.%8.8x]" of the file time's low
// and high words and two numbers from the system generator.
std::u16string MakeFilterUID();

class TFilterActionList : public TFilterAction {
public:
  TFilterActionList();
  ~TFilterActionList() override;
  const char *ClassName() const override { return "TFilterActionList"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TFilterActionList>(); }

  // Builds the live list from the values when it does not exist yet.
  virtual void LoadItems();
  // Writes the live list into the values.
  virtual void StoreItems();
  // Hands the rule's delivery choice to every action.
  virtual void ApplyDelivery();
  virtual void AfterStoreItems() {}
  virtual void AfterLoad() {}
  virtual void SetIsHotkey(bool V) { SetBool(fltv::IsHotkey, V); }
  virtual void SetHotkey(std::int32_t HK) { SetInt(fltv::Hotkey, HK); }
  virtual std::u16string GetStartText();
  virtual std::u16string GetEndText() { return u"endActionList"; }
  // One key line of the text form; false when it was consumed.
  virtual bool GotLine(std::uint32_t AID, const std::u16string &S);
  // Removes and frees the action object; answers its former index, or -1.
  virtual int Delete(TFilterAction *AItem);
  // Takes the action at the index out of the list and hands it to the caller.
  virtual std::unique_ptr<TFilterAction> Remove(int AIndex);
  virtual void Exchange(TFilterAction *A, TFilterAction *B);

  void Clear() override;
  void Assign(const TObject *O) override;
  bool LoadFromStream(TStream &S) override;
  void SaveToStream(TStream &S) override;

  TFilterAction *GetAction(int Idx);
  int Count();
  int Add(std::unique_ptr<TFilterAction> AItem);
  int Insert(int Idx, std::unique_ptr<TFilterAction> AItem);
  void ExchangePos(int Idx1, int Idx2);
  void AddText(const std::u16string &AText, int &Pos, bool Full);

  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override;
  std::uint32_t ID() override { return 0xBA0D8DF8u; }
  std::uint32_t EndID() override { return 0x33A69FADu; }
  std::u16string IDName() override { return u"beginActionList"; }
  bool FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) override;

  // Properties.
  std::u16string Name() { return GetWStr(fltv::Name); }
  void SetName(const std::u16string &V) { SetWStr(fltv::Name, V); }
  // The identifier; made when first read empty.
  std::u16string GetUID();
  void SetUID(const std::u16string &V) { SetWStr(fltv::UID, V); }
  std::int32_t Hotkey() { return GetInt(fltv::Hotkey); }
  bool IsActive() { return GetBool(fltv::IsActive); }
  void SetIsActive(bool V) { SetBool(fltv::IsActive, V); }
  bool IsManual() { return GetBool(fltv::IsManual); }
  void SetIsManual(bool V) { SetBool(fltv::IsManual, V); }
  bool IsHotkey() { return GetBool(fltv::IsHotkey); }
  bool IsCheckRuleHotkey() { return GetBool(fltv::IsCheckRuleHotkey); }
  void SetIsCheckRuleHotkey(bool V) { SetBool(fltv::IsCheckRuleHotkey, V); }
  bool IsContinue() { return GetBool(fltv::IsContinue); }
  void SetIsContinue(bool V) { SetBool(fltv::IsContinue, V); }
  bool IsSendNow() { return GetBool(fltv::IsSendNow); }
  void SetIsSendNow(bool V);
  bool IsSendQueue() { return GetBool(fltv::IsSendQueue); }
  void SetIsSendQueue(bool V);
  bool IsHotkeyOnly() { return GetBool(fltv::IsHotkeyOnly); }
  void SetIsHotkeyOnly(bool V) { SetBool(fltv::IsHotkeyOnly, V); }
  bool LoadListFromFile() { return GetBool(fltv::LoadListFromFile); }
  void SetLoadListFromFile(bool V) { SetBool(fltv::LoadListFromFile, V); }
  std::u16string ListFile() { return GetWStr(fltv::ListFile); }
  void SetListFile(const std::u16string &V) { SetWStr(fltv::ListFile, V); }
  TMsgFilterKillAction KillAction() { return static_cast<TMsgFilterKillAction>(GetInt(fltv::KillAction)); }
  void SetKillAction(TMsgFilterKillAction V) { SetInt(fltv::KillAction, V); }
  std::u16string Tag() { return GetWStr(fltv::Tag); }
  void SetTag(const std::u16string &V) { SetWStr(fltv::Tag, V); }
  std::int32_t TotalCount() { return GetInt(fltv::TotalCount); }
  std::int32_t TriggeredCount() { return GetInt(fltv::TriggeredCount); }
  std::int32_t ChildTestCount() { return GetInt(fltv::ChildTestCount); }
  std::int32_t ChildTriggeredCount() { return GetInt(fltv::ChildTriggeredCount); }

protected:
  void FreeItems();
  void Increment(std::int32_t Id) { SetInt(Id, GetInt(Id) + 1); }
  // nullptr until LoadItems built the live list.
  std::unique_ptr<std::vector<std::unique_ptr<TFilterAction>>> fItems;
};

// The messages of a POP3 server as the selective download judges them.
class TSelectiveDownloadList {
public:
  virtual ~TSelectiveDownloadList() = default;
  virtual int Count() = 0;
  virtual std::uint16_t Flags(int I) = 0;
  // The message's header as a filter source, holding the signal strings
  // (nullptr: none) as its context until the next call.
  virtual TMsgSource *Source(int I, const std::vector<std::u16string> *Signals) = 0;
  // A filter's verdict: the flags before and after (written to the record's
  // flags and filter flags), the filter action and the filter's name.
  virtual void Judge(int I, std::uint16_t OldFlags, std::uint16_t NewFlags, TPopMsgFilterAction Action,
                     const std::u16string &FilterName) = 0;
};

class TMessageFilter : public TFilterActionList, public TAbstractMessageFilter {
public:
  TMessageFilter();
  explicit TMessageFilter(TUser *AUser);
  ~TMessageFilter() override;
  const char *ClassName() const override { return "TMessageFilter"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TMessageFilter>(U); }

  // Tests the condition on the message and, when it holds, runs the actions
  // (unless OnlyTest) and then the direct sub-filters of the filter's set.
  bool ApplyTo(TMsgSource *MsgSrc, bool OnlyTest, TMsgProcessOptions Options, const TFilterProcessCallback &Callback);
  // Judges the messages of a server list that are to be received and not
  // yet judged; answers the number of hits.
  int CheckKill(TSelectiveDownloadList &ML);
  // Adds "Processed by: <name>. Actions performed: <actions>" to the log.
  void LogTo(std::vector<std::u16string> *Log);
  bool ProcessesFolder(TMailFolder *AFolder);
  void GetSourceFolders(std::vector<TMailFolder *> &AList);
  void SetSourceFolders(std::int32_t AFolderMode, const std::vector<TMailFolder *> &AList);
  bool IsValid(std::u16string &ErrorMsg);
  // What the condition needs of the message; nothing when the filter is off
  // or does not process the source folder.
  TFilterMessageParts MsgPartsRequired(TMailFolder *ASourceFolder);
  bool HasText(const std::u16string &Text);

  std::u16string FilterText() { return GetWStr(fltv::FilterText); }
  void SetFilterText(const std::u16string &V);
  TStoredDC *Owner() const { return fOwner; }
  void SetOwner(TStoredDC *AOwner) { fOwner = AOwner; }
  bool Active() { return IsActive(); }

  void SetHotkey(std::int32_t HK) override;
  void AfterLoad() override;
  std::u16string GetStartText() override;
  std::u16string GetEndText() override { return u"endFilter"; }
  bool GotLine(std::uint32_t AID, const std::u16string &S) override;
  bool FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) override;
  std::uint32_t GetStorageFlags() override { return 512; }
  std::uint32_t ID() override { return 0xC424A2CDu; }
  std::uint32_t EndID() override { return 0x3F5E1594u; }
  std::u16string IDName() override { return u"beginFilter"; }
  bool LoadFromStream(TStream &S) override;

  // The model's view of the filter.
  std::u16string UID() override { return GetUID(); }
  TAbstractMsgFilterList *List() override;

  TUser *U = nullptr;

private:
  void EnsureCondition();
  bool ConditionHolds(TMsgSource *MsgSrc);
  void DropCondition();
  TFolderIDList *Folders();

  std::unique_ptr<TMsgComplexFilter> fFilter;
  TStoredDC *fOwner = nullptr;
  std::unique_ptr<TFolderIDList> fFolders;
};

// Registers the list and filter classes with the action registry (also done
// by a static initialiser of their unit).
void RegisterFilterListClasses();
