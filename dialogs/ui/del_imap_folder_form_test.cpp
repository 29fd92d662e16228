// "Delete a folder" against a private Dovecot: unsubscribing keeps the
// mailbox, deleting removes it, and a deletion the server refuses keeps the
// folder here and says so; a new folder of the account is made on the server.

#include "dialogs/ui/del_imap_folder_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "imap/imap_account_kind.h"
#include "imap/imap_folder_ops.h"
#include "imap/imap_folder_test_support.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/protocol_handlers.h"
#include "net/tasks/mail_checkers.h"
#include "foundation/small_tasks.h"
#include "foundation/locks.h"
#include "tests/support/recording_boxes.h"

namespace {

using namespace imap_folder_test;

class DelImapFolderFormDovecot : public ImapFolderListDovecot {
protected:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    if (IsSkipped()) return;
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    // The account's protocol handler is the program's IMAP one.
    fSaved = ProtocolHandlerClasses();
    RegisterMailCheckers();
    // As the program's start-up registers it: a missing folder branch is made on the server.
    RegisterImapAccountKind();
    Start({"slash"});
    User->OnlineTask = std::move(Online);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    ImapFolderListDovecot::TearDown();
    if (!fSaved.empty()) ProtocolHandlerClasses() = fSaved;
  }
  std::vector<TProtocolHandlerClass> fSaved;
  std::set<std::string> List(bool Subscribed) {
    std::string out;
    std::vector<std::string> args = {"mailbox", "list"};
    if (Subscribed) args.push_back("-s");
    Doveadm(args, &out);
    return Lines(out);
  }
  // The account makes the folder as the folder dialog does: on the server
  // first, then here, once the merge the server's listing asks for has run.
  TMailFolder *MakeFolder(const char16_t *Name) {
    TMailFolder *F = User->MakeFolder(Name, 0, 0, User->Folders);
    for (int i = 0; i < 50 && !F; ++i) {
      for (TObject *O : TakePosted()) {
        if (auto *T = dynamic_cast<TSmallTask *>(O)) T->_Execute();
        delete O;
      }
      F = User->FindFolder(Name);
      if (!F) SleepMs(20);
    }
    return F;
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
};

TEST_F(DelImapFolderFormDovecot, TheServerDeletesOrUnsubscribesAndOnlyThenTheFolderGoesHere) {
  struct TCase {
    const char16_t *Name;
    bool Delete;
    bool Removed;       // OnRemoved was called
    bool Listed;        // the mailbox is still on the server
    bool Subscribed;    // and subscribed
    const char *Error;  // the box's first line, "" for none
  } cases[] = {
      {u"Lists", false, true, true, false, ""},
      {u"Old", true, true, false, false, ""},
      // A folder that stands for the server's INBOX, which Dovecot never
      // deletes: the refusal is said and the folder stays.
      {u"Odd", true, false, true, true, "Cannot delete the IMAP folder"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    Boxes->Texts.clear();
    TMailFolder *F = MakeFolder(c.Name);
    ASSERT_NE(F, nullptr);
    const std::string name = Utf16ToUtf8(c.Name);
    ASSERT_TRUE(WaitUntil([&] { return List(true).count(name) > 0; }, 5000));
    if (name == "Odd") F->SetAStr(imapv::FullName, "INBOX");
    std::vector<TMailFolder *> removed;
    TDelImapFolderForm form(F, [&](TMailFolder *X) { removed.push_back(X); });
    EXPECT_NE(form.lbCaption->text().toStdU16String().find(F->DisplayName()), std::u16string::npos);
    EXPECT_TRUE(form.rbUnsubscribe->isChecked()) << "unsubscribing is offered first";
    (c.Delete ? form.rbDelete : form.rbUnsubscribe)->setChecked(true);
    form.OKClick();
    EXPECT_EQ(removed, c.Removed ? std::vector<TMailFolder *>{F} : std::vector<TMailFolder *>{});
    EXPECT_EQ(List(false).count(name) > 0, c.Listed);
    EXPECT_TRUE(WaitUntil([&] { return (List(true).count(name) > 0) == c.Subscribed; }, 5000));
    if (*c.Error) {
      ASSERT_EQ(Boxes->Texts.size(), 1u);
      EXPECT_EQ(Boxes->Texts[0], Utf8ToUtf16(c.Error) + u"\r\n" + F->DisplayName());
    } else {
      EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
    }
  }
}

TEST_F(DelImapFolderFormDovecot, ANewFolderOfTheAccountIsMadeAndSubscribedOnTheServer) {
  // The folder dialog's way: the account makes the folder, on the server first.
  TMailFolder *F = MakeFolder(u"Projects");
  ASSERT_NE(F, nullptr);
  EXPECT_TRUE(F->IsIMAP());
  EXPECT_EQ(F->GetAStr(imapv::Separator), "/");
  EXPECT_EQ(List(false).count("Projects"), 1u);
  EXPECT_TRUE(WaitUntil([&] { return List(true).count("Projects") > 0; }, 5000));
}

}  // namespace
