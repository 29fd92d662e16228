// The EWS page on the real folder properties dialog, offscreen, over the
// fake bridge library: which pages and controls an EWS folder's dialog
// shows, a new folder made on the server under the parent chosen in the
// dialog, and a rename that needs a refresh of the folder tree first.

#include "connectors/ui/ews_folder_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <memory>

#include "connectors/ews/ews_base_test_support.h"
#include "connectors/ews/ews_mail_folder.h"
#include "foundation/message_boxes.h"
#include "tests/support/recording_boxes.h"

namespace {

using ews::TEwsMailFolder;
using ews_test::TFakeBridge;

// A kind of the server's folders that is no standard folder.
constexpr char kMailFolderKind[] = "10";

class EwsFolderPageTest : public ews_test::EwsBaseTest {
protected:
  void SetUp() override {
    EwsBaseTest::SetUp();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    FolderEditorAnswerHook() = nullptr;
    for (auto &F : fOwned)
      if (F->Owner) F->Owner->DeleteSubFolder(F.get());
    EwsBaseTest::TearDown();
    fOwned.clear();
  }
  // An EWS account whose facade is connected to the fake.
  TUser *Connected(TFakeBridge *&B) {
    B = &Fake({"password\tS3cret-Pa55word"});
    TUser *U = Account();
    ews::TEwsFacade *F = ews::GetEwsFacade(U, U->ProtocolHandler(), std::make_shared<ews::TEwsTaskLink>());
    EXPECT_TRUE(F && F->Connected());
    if (F) F->RemoveJob();
    return U;
  }
  TEwsMailFolder *EwsFolder(TUser *U, const std::u16string &Name, const std::string &Key, const std::string &ChangeKey) {
    fOwned.push_back(std::make_unique<TEwsMailFolder>());
    TEwsMailFolder *F = fOwned.back().get();
    Folder(U, Name, F);
    F->SetAStr(ews::kEwsFolderKey, Key);
    F->SetAStr(ews::kEwsFolderChangeKey, ChangeKey);
    F->SetAStr(ews::kEwsFolderKind, kMailFolderKind);
    return F;
  }
  static TMailFolder *ByKey(TMailFolder *Parent, const std::string &Key) {
    for (int I = 0; I < Parent->Count(); ++I)
      if (Parent->GetSubfolder(I)->GetAStr(ews::kEwsFolderKey) == Key) return Parent->GetSubfolder(I);
    return nullptr;
  }
  static std::string Text(const std::u16string &S) { return Utf16ToUtf8(S); }

  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  std::vector<std::unique_ptr<TEwsMailFolder>> fOwned;
};

TEST_F(EwsFolderPageTest, AnExistingFoldersDialogShowsTheEwsPage) {
  TFakeBridge *B;
  TUser *U = Connected(B);
  TEwsMailFolder *F = EwsFolder(U, u"Archive", "archive-key", "ck-1");
  F->SetInt(ews::kEwsDownloadMode, 2);
  F->SetInt(ews::kEwsDownloadSeen, 1);
  F->SetBool(ews::kEwsDownloadOnManual, true);
  TFolderEditor D(F);
  EXPECT_EQ(D.HandlerKind(), fehEws);
  const TFolderEditPages shown = D.ShownPages();
  EXPECT_TRUE(shown[fepGeneral] && shown[fepImap] && shown[fepTemplates] && shown[fepIdentity] && shown[fepMemo]);
  for (TFolderEditPage P : {fepAdditional, fepImapDownload, fepSound, fepDeletion, fepFilter})
    EXPECT_FALSE(shown[P]) << P;
  EXPECT_EQ(Text(D.PageTitle(fepImap)), "EWS-Specific");
  // The page tree holds the pages shown, under their captions.
  std::vector<std::string> nodes;
  for (QTreeWidgetItemIterator it(D.tvOptions); *it; ++it) nodes.push_back((*it)->text(0).toStdString());
  EXPECT_EQ(nodes.size(), static_cast<std::size_t>(D.PageCount()));
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "EWS-Specific"), nodes.end());
  EXPECT_EQ(std::find(nodes.begin(), nodes.end(), "Sound"), nodes.end());

  TEwsFolderEditorPage page(D);
  const auto hidden = [&page](const char *Name) {
    QWidget *w = page.Control(Name);
    return w ? w->isHidden() : true;
  };
  for (const char *C : {"eImapName", "lbImapName"}) EXPECT_FALSE(hidden(C)) << C;
  for (const char *C : {"cobDefCharset", "lbDefCharset", "gbImapExit", "cbKeepMsgs", "eMaxMsgs", "cbKeepDays",
                        "eMaxDays"})
    EXPECT_TRUE(hidden(C)) << C;
  EXPECT_EQ(D.findChild<QLabel *>("lbImapName")->text().toStdString(), "Full EWS folder path:");
  EXPECT_EQ(D.eImapName->text().toStdString(), Text(F->FullDisplayName()));
  EXPECT_EQ(D.cobDownloadMode->currentIndex(), 2);
  EXPECT_EQ(D.cobSeen->currentIndex(), 1);
  EXPECT_TRUE(D.cbDwnOnManual->isChecked());
  EXPECT_FALSE(D.edName->isReadOnly());
  EXPECT_EQ(D.edName->text().toStdString(), "Archive");
  // The folder's own download preferences show; "Use parent's settings" shows what it inherits instead.
  auto *inherited = D.findChild<QTextEdit *>(QStringLiteral("reInheritedDwnPrefs"));
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(inherited->isHidden());
  EXPECT_FALSE(D.gbDownloadPreferences->isHidden());
  EXPECT_NE(inherited->toPlainText().toStdString().find("Unread messages: Get only message header"), std::string::npos)
      << inherited->toPlainText().toStdString();
  D.cobDownloadMode->setCurrentIndex(0);
  EXPECT_FALSE(inherited->isHidden());
  EXPECT_TRUE(D.gbDownloadPreferences->isHidden());
  D.cobDownloadMode->setCurrentIndex(2);
  // OK with nothing changed asks the server nothing and keeps the page's values.
  D.cbDwnOnTimer->setChecked(true);
  D.accept();
  EXPECT_EQ(D.result(), QDialog::Accepted);
  EXPECT_TRUE(F->GetBool(ews::kEwsDownloadOnTimer));
  EXPECT_EQ(F->GetInt(ews::kEwsDownloadMode), 2);
  EXPECT_TRUE(B->CallsOf("UpdateFolder").empty());
  EXPECT_TRUE(B->CallsOf("MoveFolder").empty());
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(EwsFolderPageTest, OkOnANewFolderMakesItOnTheServerUnderTheChosenParent) {
  TFakeBridge *B;
  TUser *U = Connected(B);
  TEwsMailFolder *Projects = EwsFolder(U, u"Projects", "projects-key", "ck-2");
  TNewFolderRequest R;
  R.Account = U;
  R.Parent = U->Folders;
  R.Caption = u"New folder";
  bool localMade = false;
  R.Create = [&localMade](TMailFolder *, const std::u16string &) -> TMailFolder * {
    localMade = true;
    return nullptr;
  };
  FolderEditorAnswerHook() = [&](TFolderEditor &D) {
    EXPECT_EQ(D.HandlerKind(), fehEws);
    // A new folder: only the General page.
    EXPECT_EQ(D.PageCount(), 1);
    EXPECT_TRUE(D.ShownPages()[fepGeneral]);
    D.edName->setText(QStringLiteral(" Reports "));
    EXPECT_TRUE(D.ChooseParent(Projects));
    return true;
  };
  TMailFolder *Made = RunNewFolderEditor(R, nullptr);
  EXPECT_FALSE(localMade);
  EXPECT_EQ(B->CallsOf("CreateFolder"), std::vector<std::string>{"CreateFolder parent=projects-key name=Reports"});
  // The folder came with the server's record, under the parent chosen, and the dialog answers it.
  ASSERT_TRUE(Made);
  EXPECT_EQ(Made, ByKey(Projects, "new-Reports"));
  EXPECT_TRUE(dynamic_cast<TEwsMailFolder *>(Made));
  EXPECT_EQ(Text(Made->DisplayName()), "Reports");
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(EwsFolderPageTest, ARenameWithoutChangeKeyKeepsTheDialogOpen) {
  TFakeBridge *B;
  TUser *U = Connected(B);
  TEwsMailFolder *F = EwsFolder(U, u"Old", "old-key", "");
  TFolderEditor D(F);
  D.show();
  D.edName->setText(QStringLiteral("New"));
  D.accept();
  EXPECT_TRUE(D.isVisible());
  EXPECT_NE(D.result(), QDialog::Accepted);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(Text(fBoxes->Texts[0]), "Please refresh the folders structure by receive new mail.");
  EXPECT_TRUE(B->CallsOf("UpdateFolder").empty());
  EXPECT_EQ(Text(F->Name()), "Old");
  // With the change key the server renames it; the dialog does not rename it again.
  F->SetAStr(ews::kEwsFolderChangeKey, "ck-3");
  D.accept();
  EXPECT_EQ(D.result(), QDialog::Accepted);
  EXPECT_EQ(B->CallsOf("UpdateFolder"), std::vector<std::string>{"UpdateFolder key=old-key ck=ck-3 name=New"});
  EXPECT_EQ(F->GetAStr(ews::kEwsFolderKey), "old-key#2");
  EXPECT_EQ(Text(F->Name()), "New");
  EXPECT_EQ(fBoxes->Texts.size(), 1u);
}

}  // namespace
