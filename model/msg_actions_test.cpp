/*
 * Checks how message actions are registered, found by keyword and folder kind, and spread over the
 * folders of a message list. The tests register makers that build a recording action tagged with a
 * letter, then read the tag to see which registration answered. The registry and the alias table
 * are program-wide, so the fixture empties both after a test. It also owns the messages, which the
 * actions merely point to.
 */
#include "model/msg_actions.h"

#include <gtest/gtest.h>

#include "model/message_record.h"
#include "model/model_test_support.h"

namespace {

// Records the messages it is handed and refuses more once Limit is reached; Kind tells which
// registered maker built it.
class TTestAction : public TMailMessageAction {
public:
  TTestAction(const std::u16string &K, char AKind, int ALimit = 1000)
      : TMailMessageAction(K), Kind(AKind), Limit(ALimit) {}
  bool AddMsg(TMailMessage *M) override {
    if (static_cast<int>(Msgs.size()) >= Limit) return false;
    Msgs.push_back(M);
    return true;
  }
  int MessageCount() override { return static_cast<int>(Msgs.size()); }
  char Kind;
  int Limit;
  std::vector<TMailMessage *> Msgs;
};

TMailMessageActionClass Maker(char Kind, int Limit = 1000) {
  return [Kind, Limit](const std::u16string &K) { return std::make_unique<TTestAction>(K, Kind, Limit); };
}

// Gives nullptr for an empty pointer as well as for another class, so ASSERT_TRUE(As(A)) checks
// both that an action was made and that it has the test's type.
TTestAction *As(const std::unique_ptr<TMailMessageAction> &A) { return dynamic_cast<TTestAction *>(A.get()); }

class TKindFolder : public TMailFolder {
public:
  explicit TKindFolder(std::int32_t Id) : fId(Id) {}
  std::int32_t FolderClassID() const override { return fId; }

private:
  std::int32_t fId;
};

// Releases an uncounted record.
struct TMsgDeleter {
  void operator()(TMailMessage *M) const { M->Free(); }
};
using TMsgPtr = std::unique_ptr<TMailMessage, TMsgDeleter>;

class MsgActionsTest : public ModelTest {
protected:
  // The registry goes before the alias table, the order FreeMsgActionAliases asks for.
  void TearDown() override {
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    ModelTest::TearDown();
  }
  // The fixture keeps ownership. The raw pointer stays valid while Msgs grows, because only the
  // unique_ptrs move.
  TMailMessage *NewMsg(TMailFolder *F) {
    Msgs.emplace_back(new TMailMessage());
    Msgs.back()->Folder = F;
    return Msgs.back().get();
  }
  std::vector<TMsgPtr> Msgs;
};

TEST_F(MsgActionsTest, FirstRegistrationWinsWhateverTheCase) {
  EXPECT_EQ(CreateMsgAction(u"flag", 0), nullptr) << "no registry yet";
  RegisterMsgAction(u"flag", 0, Maker('A'));
  RegisterMsgAction(u"flag", 0, Maker('B'));
  // Lookup ignores case, yet the action keeps the spelling it was asked for: FLAG, not the
  // registered flag.
  auto A = CreateMsgAction(u"FLAG", 0);
  ASSERT_TRUE(As(A));
  EXPECT_EQ(As(A)->Kind, 'A');
  EXPECT_EQ(A->Keyword(), u"FLAG");
  EXPECT_EQ(CreateMsgAction(u"flag", 1), nullptr);
  EXPECT_EQ(CreateMsgAction(u"unknown", 0), nullptr);
  EXPECT_EQ(FindCopyCommandName(0, 1, true), u"");
}

TEST_F(MsgActionsTest, AliasesCreateTheMainKeywordsClassUnderTheirOwnName) {
  // The aliases come before the classes, because a class becomes reachable under the aliases known
  // when it is registered.
  RegisterMsgActionAliases(u"load", {u"reply", u"reply.all", u"reply.no-quote", u"reply.all.no-quote",
                                     u"reply.sender", u"reply.selection", u"reply.all.selection", u"reply.link",
                                     u"edit", u"forward.text", u"redirect", u"edit.as.new", u"reply.quick",
                                     u"reply.quick.send", u"REPLY"});
  RegisterMsgAction(u"load", 0, Maker('0'));
  RegisterMsgAction(u"load", 1, Maker('1'));
  auto A = CreateMsgAction(u"reply", 1);
  ASSERT_TRUE(As(A));
  EXPECT_EQ(As(A)->Kind, '1');
  EXPECT_EQ(A->GetWStr(400), u"reply");
  // The registry itself has no fallback, so id 8 finds nothing; the fallback checked below comes
  // from the folder's GetMessageAction.
  EXPECT_EQ(CreateMsgAction(u"reply", 8), nullptr);

  TKindFolder Ews(fcidEws), Disk(fcidDisk);
  auto B = Ews.GetMessageAction(u"reply.quick.send");
  ASSERT_TRUE(As(B)) << "an EWS folder falls back to the standard class";
  EXPECT_EQ(As(B)->Kind, '0');
  EXPECT_EQ(B->Keyword(), u"reply.quick.send");
  EXPECT_EQ(Disk.GetMessageAction(u"reply"), nullptr) << "no fallback for other kinds";

  // An alias registered after the class reaches nothing.
  RegisterMsgActionAliases(u"load", {u"late"});
  EXPECT_EQ(CreateMsgAction(u"late", 0), nullptr);
}

TEST_F(MsgActionsTest, ActionsAreMadeByFolderAndTheListIsEmptied) {
  RegisterMsgAction(u"set.Tags", 0, Maker('T'));
  TMailFolder F, G;
  TKindFolder NoActions(6);
  // m4 has no folder and m5 lies in a folder kind without a class for this keyword: neither gets
  // an action, but both leave the list.
  TMailMessage *m1 = NewMsg(&F), *m2 = NewMsg(&G), *m3 = NewMsg(&F), *m4 = NewMsg(nullptr), *m5 = NewMsg(&NoActions);
  TDataContainer Tpl;
  Tpl.SetWStr(525, u"Important");
  std::vector<TMailMessage *> list{m1, m4, m2, m5, m3};
  std::vector<std::unique_ptr<TMailMessageAction>> result;
  MakeMsgActionsByFolder(u"set.Tags", result, list, &Tpl);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(result.size(), 2u);
  // Actions follow the first appearance of their folders: m1 opens F's action and m3 joins it,
  // though m2 stands between them.
  EXPECT_EQ(As(result[0])->Msgs, (std::vector<TMailMessage *>{m1, m3}));
  EXPECT_EQ(As(result[1])->Msgs, (std::vector<TMailMessage *>{m2}));
  EXPECT_EQ(result[0]->GetWStr(525), u"Important");
  EXPECT_EQ(result[1]->Keyword(), u"set.Tags");
}

TEST_F(MsgActionsTest, ARefusingActionGetsAFollower) {
  RegisterMsgAction(u"one", 0, Maker('1', 1));
  TMailFolder F, G;
  TMailMessage *m1 = NewMsg(&F), *m2 = NewMsg(&G), *m3 = NewMsg(&F);
  std::vector<TMailMessage *> list{m1, m2, m3};
  std::vector<std::unique_ptr<TMailMessageAction>> result;
  MakeMsgActionsByFolder(u"one", result, list, nullptr);
  // With a limit of 1, m3 is refused by the action holding m1 and opens a second one for F. F is
  // finished before G, so the order is m1, m3, m2.
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(As(result[0])->Msgs, std::vector<TMailMessage *>{m1});
  EXPECT_EQ(As(result[1])->Msgs, std::vector<TMailMessage *>{m3});
  EXPECT_EQ(As(result[2])->Msgs, std::vector<TMailMessage *>{m2});
}

TEST_F(MsgActionsTest, AddMsgListRemovesOnlyTheAcceptedMessages) {
  struct TPicky : TMailMessageAction {
    TMailMessage *Refuse;
    TPicky(TMailMessage *R) : TMailMessageAction(u"x"), Refuse(R) {}
    bool AddMsg(TMailMessage *M) override { return M != Refuse; }
  };
  TMailFolder F;
  TMailMessage *m1 = NewMsg(&F), *m2 = NewMsg(&F), *m3 = NewMsg(&F);
  TPicky P(m2);
  std::vector<TMailMessage *> list{m1, m2, m3};
  EXPECT_EQ(P.AddMsgList(list, false), 2);
  EXPECT_EQ(list.size(), 3u);
  // The first call left the list whole, so the same three are offered again; now m1 and m3 are
  // taken out.
  EXPECT_EQ(P.AddMsgList(list, true), 2);
  EXPECT_EQ(list, std::vector<TMailMessage *>{m2});
  TMailMessageAction Base(u"base");
  EXPECT_EQ(Base.AddMsgList(list, true), 0);
  EXPECT_FALSE(Base.AddFolderIdx(&F, 0, 0, 0));
  EXPECT_FALSE(Base.MultipleWarning());
  EXPECT_EQ(Base.MessageCount(), 0);
  EXPECT_FALSE(Base.CommonError || Base.SingleError);
}

}  // namespace
