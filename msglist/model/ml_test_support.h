#pragma once
// What the message-list model tests share: a holder over a plain list of
// records, a node store host that records what the roots ask of the
// control, a fixed clock in UTC, and records made from a few fields.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/holders/msglist_holder.h"
#include "msglist/model/ml_groups.h"
#include "msglist/model/ml_items.h"
#include "msglist/model/ml_list_holder.h"
#include "msglist/model/ml_sorting.h"
#include "platform/utf.h"

class TFakeListView : public IMsgListView {
public:
  void SetDrawTreeLines(bool V) override { TreeLines = V; }
  void SetTopLeftEx(int, int) override { ++TopLefts; }
  void SetSelectedEx(std::int32_t Node, bool, bool) override {
    Focused = Node;
    if (Nodes) Nodes->SetSelectedItem(Node);
  }
  void Invalidate() override { ++Invalidates; }
  void InvalidateItem(std::int32_t Node) override { InvalidatedItems.push_back(Node); }
  std::int32_t TopRow() override { return 0; }
  std::int32_t RowsInView() override { return 1000; }
  TXTVNodes *Nodes = nullptr;
  bool TreeLines = false;
  int TopLefts = 0, Invalidates = 0;
  std::int32_t Focused = 0;
  std::vector<std::int32_t> InvalidatedItems;
};

class TFakeRootHost : public IMsgListRootHost {
public:
  TFakeRootHost() { View_.Nodes = &Nodes_; }
  TXTVNodes &Nodes() override { return Nodes_; }
  IMsgListView *View() override { return &View_; }
  int AttachColumnMode() override { return AttachMode; }
  TXTVNodes Nodes_;
  TFakeListView View_;
  int AttachMode = 0;
};

class MsgListModelBase : public ::testing::Test {
protected:
  void SetUp() override {
    SetMsgListClock({[this] { return Now; }, [](TDateTime Utc) { return Utc; }});
  }
  void TearDown() override {
    Root.reset();
    for (TMailMessage *M : Made) M->DecUse();
    SetMsgListClock({});
  }
  // A record of Folder with base index Idx (this fixture keeps one use).
  TMailMessage *Msg(std::int32_t Idx, const std::u16string &Subj, TDateTime DateUtc, const std::string &ID = "",
                    const std::string &Ref = "") {
    auto *M = new TMailMessage();
    M->IncUse();
    Made.push_back(M);
    M->Folder = &Folder;
    M->BaseIdx = Idx;
    M->SetWStr(47, Subj);
    M->SetFlag(mmf_SubjW, true);
    M->_DateUTC = M->_RcvDateUTC = M->_ModifyDateUTC = DateUtc;
    if (!ID.empty()) M->SetID(ID);
    if (!Ref.empty()) M->SetRef(Ref);
    return M;
  }
  // Makes the root of mode AMode over the holder and fills it.
  TMsgListRoot &Make(std::int32_t AMode, TXTIntegerArray Sorting = {}, bool DateGroups = false) {
    Root.reset();
    Root = CreateMsgListRoot(AMode, &Host);
    Root->SetSorting(Sorting);
    Root->SetDateGroupsEx(DateGroups, false);
    Root->SetHolder(&Holder);
    return *Root;
  }
  // The tree as text: one line per node, indented by level, "subject" or the group's text.
  std::string Tree() {
    std::string out;
    TXTVNodes &N = Host.Nodes_;
    std::vector<std::pair<std::int32_t, int>> stack;
    auto pushChildren = [&](std::int32_t P, int Level) {
      std::vector<std::int32_t> c;
      for (std::int32_t n = N.FirstChild(P); n > 0; n = N.NextTo(n)) c.push_back(n);
      for (auto it = c.rbegin(); it != c.rend(); ++it) stack.emplace_back(*it, Level);
    };
    pushChildren(0, 0);
    while (!stack.empty()) {
      auto [node, level] = stack.back();
      stack.pop_back();
      auto *r = dynamic_cast<TMsgListItem *>(N.GetData(node));
      out += std::string(static_cast<std::size_t>(2 * level), ' ');
      out += r ? Utf16ToUtf8(r->GetMessage() ? r->GetMessage()->SubjW() : r->FullRowText()) : "?";
      out += "\n";
      pushChildren(node, level + 1);
    }
    return out;
  }
  // Sets the sender of M.
  static void From(TMailMessage *M, const std::u16string &Name, const std::string &Addr) {
    M->SetWStr(46, Name);
    M->SetFlag(mmf_FromW, true);
    M->SetFromAddr(Addr);
  }

  TDateTime Now = 46000.5;  // 2025-12-09 (a Tuesday), noon
  TMailFolder Folder;
  TListHolder Holder;
  TFakeRootHost Host;
  std::unique_ptr<TMsgListRoot> Root;
  std::vector<TMailMessage *> Made;
};
