/*
 * Checks what deleting, hiding, moving and clearing an EWS folder do to the local tree, to the
 * account's stored values and to the server. Each test connects an account to a scripted bridge,
 * builds a small folder tree and calls the folder's methods directly. It then compares the
 * folder's owner, the message boxes shown and the calls the bridge recorded. Refusals are scripted
 * by folder key, so one test can hold both accepted and refused changes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/ews/ews_base_test_support.h"
#include "connectors/ews/ews_mail_folder.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/folder_store.h"

namespace {

using ews::TEwsMailFolder;
using ews_test::TFakeBridge;

class EwsFolderOpsTest : public ews_test::EwsBaseTest {
protected:
  void SetUp() override {
    EwsBaseTest::SetUp();
    // Message boxes go into Boxes instead of onto the screen. The callback captures this, so
    // TearDown has to take the presenter away before the fixture is gone.
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([this](const std::u16string &L) {
      Boxes.push_back(Utf16ToUtf8(L));
    }));
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    // Folders leave their owners before the account is torn down and are freed after it, so no
    // list is left pointing at a freed folder.
    for (auto &F : fOwned) {
      if (F->Owner) F->Owner->DeleteSubFolder(F.get());
    }
    EwsBaseTest::TearDown();
    fOwned.clear();
  }
  // An account whose facade is connected.
  TUser *Connected(TFakeBridge *&B, const std::vector<std::string> &Extra = {}) {
    std::vector<std::string> Script = {"password\tS3cret-Pa55word"};
    Script.insert(Script.end(), Extra.begin(), Extra.end());
    B = &Fake(Script);
    TUser *U = Account();
    ews::TEwsFacade *F = ews::GetEwsFacade(U, U->ProtocolHandler(), std::make_shared<ews::TEwsTaskLink>());
    EXPECT_TRUE(F && F->Connected());
    if (F) F->RemoveJob();
    return U;
  }
  // An EWS folder under Parent (the account's root when nullptr) with its key and kind.
  TEwsMailFolder *EwsFolder(TUser *U, const std::u16string &Name, const std::string &Key, const std::u16string &Kind,
                            TMailFolder *Parent = nullptr) {
    fOwned.push_back(std::make_unique<TEwsMailFolder>());
    TEwsMailFolder *F = fOwned.back().get();
    Folder(U, Name, F);
    if (Parent) {
      // The folder was first put under the root, so it has to leave that list before Parent takes
      // it; otherwise it would stand in two places.
      U->Folders->DeleteSubFolder(F);
      F->Owner = Parent;
      Parent->AddSubFolder(F);
    }
    F->SetAStr(ews::kEwsFolderKey, Key);
    F->SetWStr(ews::kEwsFolderKind, Kind);
    return F;
  }
  std::vector<std::string> Boxes;
  std::vector<std::unique_ptr<TEwsMailFolder>> fOwned;
};

TEST_F(EwsFolderOpsTest, StandardFoldersStayAndFoldersNeverOnTheServerAreLocal) {
  TFakeBridge *B;
  TUser *U = Connected(B);
  TEwsMailFolder *Inbox = EwsFolder(U, u"Inbox", "inbox-key", u"4");
  U->Trash = EwsFolder(U, u"Deleted Items", "trash-key", u"2");
  TEwsMailFolder *Local = EwsFolder(U, u"Local", "", u"");
  // Inbox has a kind and sits directly under the root, so it is turned down before any server
  // call. Local has no key, and true tells the command to delete it locally.
  EXPECT_FALSE(Inbox->DoServerDelete(fdmToTrash));
  EXPECT_EQ(Inbox->Owner, U->Folders);
  EXPECT_TRUE(Local->DoServerDelete(fdmWipe));
  EXPECT_TRUE(B->CallsOf("DeleteFolder").empty()) << B->Calls();
}

TEST_F(EwsFolderOpsTest, AServerDeleteToTheTrashMovesTheFolderUnderTheTrash) {
  TFakeBridge *B;
  TUser *U = Connected(B, {"refuse\tDeleteFolder\tkept-key\tAccess is denied"});
  U->Trash = EwsFolder(U, u"Deleted Items", "trash-key", u"2");
  TEwsMailFolder *Gone = EwsFolder(U, u"Projects", "projects-key", u"");
  TEwsMailFolder *Wiped = EwsFolder(U, u"Old", "old-key", u"");
  TEwsMailFolder *Kept = EwsFolder(U, u"Kept", "kept-key", u"");
  // False does not mean failure here. DoServerDelete also returns it after a delete the server
  // took, because the tree has been dealt with and the command has nothing left to do. The owner
  // and the recorded calls tell the outcomes apart.
  EXPECT_FALSE(Gone->DoServerDelete(fdmToTrash));
  EXPECT_EQ(Gone->Owner, U->Trash);
  EXPECT_EQ(U->Folders->FindSubfolder(Gone), -1);
  EXPECT_FALSE(Wiped->DoServerDelete(fdmWipe));
  EXPECT_FALSE(Kept->DoServerDelete(fdmWipe));
  EXPECT_EQ(Kept->Owner, U->Folders);
  // Deleting to the trash goes out as mode 2, wiping as mode 1.
  EXPECT_EQ(B->CallsOf("DeleteFolder"),
            (std::vector<std::string>{"DeleteFolder key=projects-key mode=2", "DeleteFolder key=old-key mode=1",
                                      "DeleteFolder key=kept-key mode=1"}));
  const std::vector<std::string> Texts = TextsOf(ews::kEvText);
  std::string All;
  for (const std::string &T : Texts) All += T + "\n";
  // A refused delete is reported in the log with the folder's name and the server's reason.
  EXPECT_NE(All.find("Error while deleting folder " + Utf16ToUtf8(Kept->Name()) + ": Access is denied"), std::string::npos)
      << All;
  // The flag is cleared before the server is asked, so it stays cleared after a refusal too.
  EXPECT_FALSE(U->GetBool(ews::kEwsTreeKnown));
}

TEST_F(EwsFolderOpsTest, HidingNeedsTheListOfHiddenFolders) {
  TFakeBridge *B;
  TUser *U = Connected(B);
  TEwsMailFolder *F = EwsFolder(U, u"Archive", "archive-key", u"");
  // Without the list of hidden folders, hiding is refused with message 3606. With it, the second
  // call returns true and shows no further box.
  EXPECT_FALSE(F->DoServerDelete(fdmKeepFiles));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find(Utf16ToUtf8(GetLngString(3606))), std::string::npos) << Boxes[0];
  U->SetBool(ews::kEwsMaintainHidden, true);
  EXPECT_TRUE(F->DoServerDelete(fdmKeepFiles));
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_TRUE(B->CallsOf("DeleteFolder").empty());
}

TEST_F(EwsFolderOpsTest, ClearCacheForgetsTheFilesAndTheTimes) {
  TFakeBridge *B;
  TUser *U = Connected(B);
  TEwsMailFolder *F = EwsFolder(U, u"Reports", "reports-key", u"");
  {
    // The inner block closes the message base before ClearCache removes its file.
    std::unique_ptr<TFolderBase> MB = OpenFolderBase(F);
    ASSERT_TRUE(MB->BeginWrite());
    TMemoryStream S(std::string("Subject: x\r\n\r\nbody\r\n"));
    ASSERT_TRUE(MB->StoreMsg(&S, "item-1", 0, 0, u"").Stored());
    (void)MB->Commit();
    MB->EndWrite();
  }
  const std::string Base = Utf16ToUtf8(fFiles[F]);
  ASSERT_TRUE(std::filesystem::exists(Base));
  // All these values start out filled, so that the zeros and the empty list below can come only
  // from ClearCache.
  U->SetInt64(ews::kEwsLastRefresh, 1700000000);
  U->SetBool(ews::kEwsTreeKnown, true);
  F->SetInt64(ews::kEwsFolderNewest, 1700000000);
  F->SetKnownIds({"item-1"});
  EXPECT_EQ(F->ClearCache(), 0);
  EXPECT_FALSE(std::filesystem::exists(Base));
  EXPECT_EQ(U->GetInt64(ews::kEwsLastRefresh), 0);
  EXPECT_FALSE(U->GetBool(ews::kEwsTreeKnown));
  EXPECT_EQ(F->GetInt64(ews::kEwsFolderNewest), 0);
  EXPECT_TRUE(F->KnownIds().empty());
  // The next load asks for everything.
  RunLoad(U);
  // The blank after start=0 makes the zero the whole number, so a start time that merely begins
  // with 0 does not count.
  EXPECT_EQ(B->CallsOf("RefreshFoldersContent start=0 ").size(), 1u) << B->Calls();
}

TEST_F(EwsFolderOpsTest, MoveIntoFolderMovesOnTheServerThenInTheTree) {
  TFakeBridge *B;
  TUser *U = Connected(B, {"refuse\tMoveFolder\tstuck-key\tThe folder is locked"});
  TEwsMailFolder *Parent = EwsFolder(U, u"Parent", "parent-key", u"");
  TEwsMailFolder *Child = EwsFolder(U, u"Child", "child-key", u"");
  // Stuck starts under Parent, so its move goes to the root and is sent with an empty parent key.
  TEwsMailFolder *Stuck = EwsFolder(U, u"Stuck", "stuck-key", u"", Parent);
  TEwsMailFolder *Local = EwsFolder(U, u"Local", "", u"");
  EXPECT_TRUE(Child->MoveIntoFolder(Parent));
  EXPECT_EQ(Child->Owner, Parent);
  EXPECT_FALSE(Stuck->MoveIntoFolder(U->Folders));
  EXPECT_EQ(Stuck->Owner, Parent);
  // A folder without a key fails before the server is asked and without a message, which is why
  // just one box is expected below.
  EXPECT_FALSE(Local->MoveIntoFolder(Parent));
  EXPECT_EQ(B->CallsOf("MoveFolder"), (std::vector<std::string>{"MoveFolder key=child-key parent=parent-key", "MoveFolder key=stuck-key parent="}));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("The folder is locked"), std::string::npos);
}

}  // namespace
