/*
 * Exercises the behaviour that protocol handlers inherit, through a small derived handler that
 * counts its fetches: the incoming-server check with its message box, the folder rules, branch
 * creation and the lifetime of the bridge object. Message boxes go to a recording presenter, so a
 * test can read back what the user would have been shown.
 */
#include <gtest/gtest.h>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "model/protocol_handlers.h"

namespace {

using TBoxLog = TModelBoxLog;

// A handler that checks the incoming server before it fetches, as the mail checkers do.
class TCheckingHandler : public TProtocolHandler {
public:
  TCheckingHandler(TUser *U, TUserProtocolType T) : TProtocolHandler(U), fType(T) {}
  TUserProtocolType ProtocolID() const override { return fType; }
  void Fetch(bool) override {
    // Throws when no server is set, so the count below moves only for a fetch that got past the
    // check.
    CheckReceiveHostName();
    ++Fetched;
  }
  void DispatchMail(bool) override {}
  int Fetched = 0;

private:
  TUserProtocolType fType;
};

// Reports its own destruction through the flag, which must outlive the object.
struct TTracked : TObject {
  explicit TTracked(bool *F) : Freed(F) {}
  ~TTracked() override { *Freed = true; }
  bool *Freed;
};

using ProtocolHandlersTest = ModelTest;

TEST_F(ProtocolHandlersTest, FetchWithoutReceiveHostShowsTheBoxAndRaisesSilently) {
  auto boxes = std::make_shared<TBoxLog>();
  SetMessageBoxPresenter(boxes);
  auto U = NewUser(u"Office", uptIMAP);
  TCheckingHandler H(U.get(), uptIMAP);
  EXPECT_THROW(H.Fetch(false), ENoServerSpecified);
  EXPECT_EQ(H.Fetched, 0);
  ASSERT_EQ(boxes->Captions.size(), 1u);
  EXPECT_EQ(boxes->Captions[0], u"No IMAP4 server specified");
  EXPECT_EQ(boxes->Texts[0], FormatW(GetLngString(2365), {u"IMAP4", u"Office"}));
  // The mask keeps the icon bits of the style and drops the button and option bits.
  EXPECT_EQ(boxes->Styles[0] & 0xF0, MB_ICONERROR);
  try {
    H.Fetch(false);
  } catch (const ESilentException &) {
    // a silent exception: the user has been told
  }

  TAccountSettings(*U).SetReceiveHost(u"imap.example.org");
  H.Fetch(false);
  EXPECT_EQ(H.Fetched, 1);
  // One box for each of the two refused fetches; the fetch that succeeded added none.
  EXPECT_EQ(boxes->Captions.size(), 2u);
  SetMessageBoxPresenter(nullptr);
}

TEST_F(ProtocolHandlersTest, ProtocolNamesByType) {
  EXPECT_EQ(ProtocolName(uptPop), u"POP3");
  EXPECT_EQ(ProtocolName(uptIMAP), u"IMAP4");
  EXPECT_EQ(ProtocolName(uptEws), u"EWS");
  EXPECT_EQ(ProtocolName(static_cast<TUserProtocolType>(0x80 | uptRSS)), u"RSS");  // the low seven bits
}

TEST_F(ProtocolHandlersTest, CanMoveFolderIntoRefusesTheTargetAndItsParents) {
  auto U = NewUser(u"A");
  TMailFolder *grand = Sub(U.get(), U->Folders, u"Grand");
  TMailFolder *parent = Sub(U.get(), grand, u"Parent");
  TMailFolder *target = Sub(U.get(), parent, u"Target");
  TMailFolder *sibling = Sub(U.get(), parent, u"Sibling");
  TCheckingHandler H(U.get(), uptPop);
  const struct {
    TMailFolder *Folder;
    bool Can;
  } cases[] = {{grand, false}, {parent, false}, {target, false}, {sibling, true}, {nullptr, true}};
  // Seen from Target in Grand\Parent\Target, the folder itself and both ancestors are refused,
  // while the sibling and a null folder are accepted.
  for (const auto &c : cases) EXPECT_EQ(H.CanMoveFolderInto(target, c.Folder), c.Can);
  EXPECT_TRUE(H.CanCreateSubfolder(target));
  EXPECT_TRUE(H.CanRename(target));
  EXPECT_FALSE(H.DeleteFolder(target));
}

TEST_F(ProtocolHandlersTest, DefaultBranchIsMadeInTheAccountsTree) {
  auto U = NewUser(u"A");
  TCheckingHandler H(U.get(), uptPop);
  // The backslash separates levels: one call makes Lists, then Dev inside it, and returns the
  // innermost folder.
  TMailFolder *F = H.CreateFolderBranch(0, u"Lists\\Dev", 0, U->Folders, 0);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->GetSearchableName(), u"Dev");
  EXPECT_EQ(F->Owner->GetSearchableName(), u"Lists");
}

TEST_F(ProtocolHandlersTest, TheBridgeObjectIsFreedWithTheHandler) {
  bool freed = false;
  {
    TCheckingHandler H(nullptr, uptEws);
    // The handler takes ownership, so the end of this block has to run the destructor that sets
    // the flag.
    H.ExternalProtocolHandler = std::make_unique<TTracked>(&freed);
  }
  EXPECT_TRUE(freed);
  TCheckingHandler empty(nullptr, uptEws);  // none: nothing more to free
  EXPECT_EQ(empty.ExternalProtocolHandler, nullptr);
}

}  // namespace
