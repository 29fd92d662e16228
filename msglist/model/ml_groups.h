#pragma once
// Grouping and threading of the message list: groups of messages sharing a
// subject, sender or recipient (string roots), reply threads and threads
// joined by subject (thread roots). Date groups go on top of any of them
// (TMsgListDateItem, ml_items.h). Thread trees may be as deep as the list is
// long, so nothing here walks them by recursion.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msglist/model/ml_items.h"

// A group of messages sharing a text.
class TMsgListStringGroup : public TMsgListGroupItem {
public:
  explicit TMsgListStringGroup(std::u16string AText) : fText(std::move(AText)) {}
  void AddItem(TMsgListItem *AItem) override;
  std::int32_t GetCount() override { return static_cast<std::int32_t>(fItems.size()); }
  TMsgListItem *GetItem(std::int32_t Index) override;
  void AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced, std::vector<TMailMessage *> &L,
                   bool &DuplicatesPossible) override;
  void CalcTotals() override;
  std::int32_t GetTotalCount() override;
  // "<" and the upper-cased text, with the date group's name before it when
  // the group lies in one (so that it is found again after a refill).
  std::string DName() override;
  std::u16string DNameW() override;
  std::u16string FullRowText() override { return fText; }
  std::u16string GetWStr(std::int32_t Index) override;
  bool IsFullRow() override { return GetMessage() == nullptr; }
  TDateTime GetTime(std::int32_t AIndex) override;
  void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) override;
  // The group's node is known.
  virtual void NodeAssigned() {}

  std::vector<TMsgListItem *> fItems;
  std::u16string fText;
  TDateTime fLastDate = 0;
  TXTVNodes *fNodesOf = nullptr;
};

// A string group shown as one of its messages (the newest, or the oldest).
class TMsgListStringMsgGroup : public TMsgListStringGroup {
public:
  using TMsgListStringGroup::TMsgListStringGroup;
  ~TMsgListStringMsgGroup() override;
  TMailMessage *GetMessage() override;
  // Takes the newest (AMode 1), the oldest (2) or the first member by
  // GetTime(ASortTime) out of the members as the group's own message.
  void FindRootMessage(int AMode, std::int32_t ASortTime);
  TDateTime GetTime(std::int32_t AIndex) override;
  void NodeAssigned() override;
  bool WillAddGroup(TXTVNodes &Nodes, std::int32_t ANode) override;
  void AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced, std::vector<TMailMessage *> &L,
                   bool &DuplicatesPossible) override;

  TMailMessage *fMessage = nullptr;
  TMsgListItem *fMsgItem = nullptr;
  bool fSearchPerformed = false;
};

enum TMLStringGroupBy { mgbSubject, mgbFrom, mgbTo, mgbFromName, mgbToName, mgbFromAddr, mgbToAddr, mgbCustom };
enum TMsgListRootAddrOptions { mraoFull, mraoName, mraoAddr };
using TMLGetGStringEvent = std::function<std::u16string(TMailMessage *)>;

// The group texts of a message.
std::u16string SubjectGroupText(TMailMessage *M);
std::u16string SenderGroupText(TMailMessage *M, TMsgListRootAddrOptions Options);
std::u16string RecipientGroupText(TMailMessage *M, TMsgListRootAddrOptions Options);

// Groups messages by a text taken from each message.
class TMsgListStringRoot : public TMsgListRoot {
public:
  explicit TMsgListStringRoot(IMsgListRootHost *ANodes);
  ~TMsgListStringRoot() override;
  std::int32_t ThreadingID() const override { return 2; }
  std::int32_t GetCount() override { return static_cast<std::int32_t>(fItems.size()); }
  TMsgListItem *GetItem(std::int32_t Index) override;
  std::int32_t DNameGetNode(const std::string &AName) override;
  void InvalidateTotals() override;
  void FreeData() override;
  void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) override;

  TMLStringGroupBy GroupBy() const { return fGroupBy; }
  void SetGroupBy(TMLStringGroupBy V);
  // A custom extractor (no refill); an empty one is ignored.
  void SetOnExtractString(TMLGetGStringEvent V);
  const std::vector<TMsgListStringGroup *> &Groups() const { return fItems; }

protected:
  void DoFillItems() override;
  virtual TMsgListStringGroup *NewGroup(const std::u16string &Text);
  virtual void SortGroups();
  virtual void ClearGroups();
  virtual void NotifyNodesAssigned();
  virtual void SetupGrouping() { ChooseExtractor(mgbSubject); }
  void ChooseExtractor(TMLStringGroupBy By);
  // fGroups again from fItems, keyed by the hash of each group's DNameW.
  void RebuildGroupIndex();

  std::vector<std::unique_ptr<TMsgListStringGroup>> fOwned;
  std::unordered_map<std::uint32_t, std::vector<TMsgListStringGroup *>> fGroups;
  std::vector<TMsgListStringGroup *> fItems;
  TMLGetGStringEvent fGetStr;
  TMLStringGroupBy fGroupBy = mgbSubject;
  TMsgListRootAddrOptions fAddrOptions = mraoFull;
};

class TMsgListSubjRoot : public TMsgListStringRoot {
public:
  using TMsgListStringRoot::TMsgListStringRoot;
};

// The sender and recipient roots choose their extractor when made.
template <int Mode, TMLStringGroupBy By>
class TMsgListAddrRoot : public TMsgListStringRoot {
public:
  explicit TMsgListAddrRoot(IMsgListRootHost *ANodes) : TMsgListStringRoot(ANodes) { ChooseExtractor(By); }
  std::int32_t ThreadingID() const override { return Mode; }
};
using TMsgListFromRoot = TMsgListAddrRoot<3, mgbFrom>;
using TMsgListToRoot = TMsgListAddrRoot<4, mgbTo>;
using TMsgListFromNameRoot = TMsgListAddrRoot<6, mgbFromName>;
using TMsgListFromAddrRoot = TMsgListAddrRoot<7, mgbFromAddr>;
using TMsgListToNameRoot = TMsgListAddrRoot<8, mgbToName>;
using TMsgListToAddrRoot = TMsgListAddrRoot<9, mgbToAddr>;

// The row of a message in a thread; its replies are its children.
class TMsgThreadListItem : public TMsgListGroupItem {
public:
  explicit TMsgThreadListItem(TMailMessage *AMsg);
  ~TMsgThreadListItem() override;
  TMailMessage *GetMessage() override { return fMessage; }
  std::int32_t GetCount() override { return static_cast<std::int32_t>(fItems.size()); }
  TMsgListItem *GetItem(std::int32_t Index) override;
  void AddItem(TMsgListItem *AItem) override;
  void CalcTotals() override;
  void InvalidateTotals() override;
  TDateTime GetTime(std::int32_t AIndex) override;
  void SortItems(const TXTIntegerArray &ASorting) override;
  bool WillAddGroup(TXTVNodes &Nodes, std::int32_t ANode) override;
  void AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced, std::vector<TMailMessage *> &L,
                   bool &DuplicatesPossible) override;
  void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) override;
  void ResetForFill() override {
    TMsgListGroupItem::ResetForFill();
    fItems.clear();
    fLastDates[0] = fLastDates[1] = fLastDates[2] = 0;
    fSortKey = {};
  }

  TMailMessage *fMessage = nullptr;
  std::vector<TMsgListItem *> fItems;
  // Newest received, created and modified time of the thread from this row down (0: not known).
  TDateTime fLastDates[3] = {0, 0, 0};
  // The row's sort key during a fill (a view into the fill's key buffer), empty after it.
  std::string_view fSortKey;
  PELLAM_LIST_ROW_STORAGE
};

// Reply threads.
class TMsgListThreadRoot : public TMsgListRoot {
public:
  using TMsgListRoot::TMsgListRoot;
  ~TMsgListThreadRoot() override;
  std::int32_t ThreadingID() const override { return 1; }
  TMsgListItem *CreateMessageItem(TMailMessage *Msg) override;
  std::int32_t GetCount() override { return static_cast<std::int32_t>(fItems.size()); }
  TMsgListItem *GetItem(std::int32_t Index) override;
  void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) override;
  void InvalidateTotals() override;
  void FreeData() override;
  const std::vector<TMsgListItem *> &TopRows() const { return fItems; }
  // The threads under node AParent, each row with its replies below it.
  void AddNodes(std::int32_t AParent, TXTVNodes &ANodes) override;

protected:
  void DoFillItems() override;
  virtual void JoinThreads() {}
  std::vector<TMsgListItem *> fItems;
};

// Reply threads, then replies that began a thread of their own joined to the
// oldest earlier thread of the same subject.
class TMsgListSubjThreadRoot : public TMsgListThreadRoot {
public:
  using TMsgListThreadRoot::TMsgListThreadRoot;
  std::int32_t ThreadingID() const override { return 5; }

protected:
  void JoinThreads() override;
};
