// The folder commands given through the main window's own command table,
// offscreen over real message bases: "FolderEmpty" on the focused folder
// after its question, and "MessageImport" of message files chosen in the
// file dialog.

#include "mainwindow/ui/folder_commands_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

#include <fstream>
#include <initializer_list>
#include <set>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/ui/dialog_utils.h"
#include "widgets/ui/progress_form.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgbase/folder_actions.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_viewer.h"
#include "platform/message_loop.h"
#include "uidef/model/property_manager.h"

namespace {

class TAnsweringBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    if (OnShow) OnShow();
    return (R.Style & 0xF) == MB_OKCANCEL ? IDOK : IDYES;
  }
  std::vector<std::u16string> Texts;
  std::function<void()> OnShow;
};

class WindowFolderCommandsTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    MainWindowConfig() = TMainWindowConfig();
    WorkplaceSettings().LastFolder.clear();
    FolderTreeHoldersTest::SetUp();
    InitializeFldActions();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    // The folder actions are let go as the program ends them: rescans the
    // folder store starts on its own end before the folders go, and later
    // tests find the registry as they expect it.
    FinalizeFldActions();
    ProcessMessages();
    SetFileDialogHook(nullptr);
    SetMessageBoxPresenter(nullptr);
    FolderTreeHoldersTest::TearDown();
  }
  // The main window with the given commands defined, shown, its list on
  // Folder (the property manager stays until the test ends it).
  void OpenWindowOn(TMailFolder *Folder, std::initializer_list<const char16_t *> Commands,
                    std::unique_ptr<TMailerForm> &Form) {
    InitializePropertyManager();
    TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
    for (const char16_t *name : Commands) {
      TProperty *def = root->DefineProperty(CommandId(name));
      def->SetType(ptTrigger);
      def->Enable(true);
    }
    Form.reset(TBasicForm::CreateForm<TMailerForm>());
    Form->DoInitialize();
    Form->show();
    ASSERT_TRUE(PumpUntil([&] { return Form->SizesAdjusted; }));
    Form->Folders().SetSelectedDataEx(Folder);
    ASSERT_TRUE(PumpUntil([&] { return Form->ListFrame().Pane().CurFolder() == Folder; }));
  }
  std::shared_ptr<TAnsweringBoxes> Boxes = std::make_shared<TAnsweringBoxes>();
};

TEST_F(WindowFolderCommandsTest, TheWindowsTableEmptiesTheFocusedFolderAndImportsMessageFiles) {
  TUser *U = OpenAccount(u"Work");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  Fill(Lists, {1, 2, 3});
  {
    std::unique_ptr<TMailerForm> form;
    ASSERT_NO_FATAL_FAILURE(OpenWindowOn(Lists, {u"FolderEmpty", u"MessageImport"}, form));
    if (auto run = RunFolderAction("scan", nullptr, {Lists})) run->Wait();
    ASSERT_EQ(Lists->Total(), 3);

    form->PropCol()->FindProperty(CommandId(u"FolderEmpty"))->Trigger(0);
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    EXPECT_EQ(Boxes->Texts[0],
              FormatW(GetLngString(3436), {Lists->DisplayName()}) + u"\n\n" + FormatW(GetLngString(324), {3}));
    EXPECT_TRUE(Payloads(Lists).empty());

    const std::vector<std::string> files = {fDir + "a.eml", fDir + "b.eml"};
    const std::vector<std::string> texts = {"From: a@example.org\r\nSubject: a\r\n\r\nfirst\r\n",
                                            "From: b@example.org\r\nSubject: b\r\n\r\nsecond\r\n"};
    for (std::size_t i = 0; i < files.size(); ++i) std::ofstream(files[i], std::ios::binary) << texts[i];
    QString title;
    SetFileDialogHook([&](QFileDialog &D) {
      title = D.windowTitle();
      TFileDialogAnswer a;
      for (const std::string &f : files) a.Files << QString::fromStdString(f);
      return a;
    });
    form->PropCol()->FindProperty(CommandId(u"MessageImport"))->Trigger(0);
    EXPECT_EQ(title.toStdU16String(), GetLngString(147));
    EXPECT_EQ(Payloads(Lists), texts);

    // A Unix mailbox imports under the progress window "Importing mailbox",
    // which has closed when the count is shown.
    const std::string box = fDir + "box.mbox";
    std::ofstream(box, std::ios::binary) << "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: boxed\n\nin a box\n\n";
    SetFileDialogHook([&](QFileDialog &) {
      TFileDialogAnswer a;
      a.Files << QString::fromStdString(box);
      return a;
    });
    // What became of progress windows: shown with their title, then whether
    // any was still shown when the count came up.
    struct TWatch : QObject {
      bool eventFilter(QObject *O, QEvent *E) override {
        if (auto *p = qobject_cast<TProgressForm *>(O)) {
          if (E->type() == QEvent::Show) Shown.push_back(p->windowTitle().toStdU16String());
          if (E->type() == QEvent::Show) Visible.insert(p);
          if (E->type() == QEvent::Hide || E->type() == QEvent::Destroy) Visible.erase(p);
        }
        return false;
      }
      std::vector<std::u16string> Shown;
      std::set<QObject *> Visible;
    } watch;
    qApp->installEventFilter(&watch);
    std::size_t visibleAtCount = 99;
    Boxes->OnShow = [&] { visibleAtCount = watch.Visible.size(); };
    Boxes->Texts.clear();
    form->PropCol()->FindProperty(CommandId(u"MessageImport"))->Trigger(1);
    Boxes->OnShow = nullptr;
    qApp->removeEventFilter(&watch);
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    EXPECT_EQ(Boxes->Texts[0], FormatW(GetLngString(499), {1}));
    EXPECT_EQ(watch.Shown, std::vector<std::u16string>{GetLngString(898)});
    EXPECT_EQ(visibleAtCount, 0u);
  }
  FinalizePropertyManager();
}

TEST_F(WindowFolderCommandsTest, TheWindowsTableDistributesColumnsAndBrowsesTheListsFolder) {
  TUser *U = OpenAccount(u"Work");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  Fill(Lists, {1, 2});
  {
    std::unique_ptr<TMailerForm> form;
    ASSERT_NO_FATAL_FAILURE(OpenWindowOn(Lists, {u"FolderDistributeColumns", u"FolderBrowse", u"FolderAction"}, form));

    // Both routes: the command itself and the folder action by identifier.
    std::vector<std::u16string> titles;
    FolderSelectorRunHook() = [&](TFolderSelector &D) {
      titles.push_back(D.windowTitle().toStdU16String());
      D.bCancel->click();
    };
    form->PropCol()->FindProperty(CommandId(u"FolderDistributeColumns"))->Trigger(0);
    form->PropCol()->FindProperty(CommandId(u"FolderAction"))->Trigger(CommandId(u"FolderDistributeColumns"));
    FolderSelectorRunHook() = nullptr;
    EXPECT_EQ(titles, std::vector<std::u16string>(2, GetLngString(2193)));

    ASSERT_TRUE(TMsgListViewer::OpenViewers().empty());
    form->PropCol()->FindProperty(CommandId(u"FolderBrowse"))->Trigger(0);
    ASSERT_EQ(TMsgListViewer::OpenViewers().size(), 1u);
    EXPECT_EQ(TMsgListViewer::OpenViewers()[0]->LFrame().Pane().CurFolder(), Lists);
    form->PropCol()->FindProperty(CommandId(u"FolderAction"))->Trigger(CommandId(u"FolderBrowse"));
    ASSERT_EQ(TMsgListViewer::OpenViewers().size(), 2u);
    EXPECT_EQ(TMsgListViewer::OpenViewers()[1]->LFrame().Pane().CurFolder(), Lists);
    while (!TMsgListViewer::OpenViewers().empty()) delete TMsgListViewer::OpenViewers().back();
  }
  FinalizePropertyManager();
}

}  // namespace
