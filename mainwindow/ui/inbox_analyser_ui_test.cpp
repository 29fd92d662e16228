// Account > Inbox Analyzer from the main window's menu, over accounts with
// message bases in a temporary folder: the choice of the accounts, the
// collecting window, the analyser window and the work of its suggestions.

#include "mainwindow/ui/inbox_analyser_ui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "config/editor_sections.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/ui/inbox_analyzer_window.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_filters.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_msg_base.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "mainwindow/ui/main_window_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "platform/utf.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

class InboxAnalyserUiTest : public TMainWindowUiTest {};

// Account > Inbox Analyzer over the one account there is: no choice is
// asked, the collecting window walks the Inbox and the Sent folder, and the
// analyser window shows the sender whose messages fill the Inbox. Executing
// its suggestion makes the folder and moves the messages there. Of two
// accounts the user chooses which to walk.
TEST_F(InboxAnalyserUiTest, TheInboxAnalyzerChoosesItsAccountsShowsTheSendersAndExecutesASuggestion) {
  TUser *U = OpenAccount(u"Home");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  U->SentBox = NewTreeFolder(U, u"Sent");
  {
    TUnixMsgBase MB(U->Inbox);
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = 0; i < 24; ++i) {
      const std::string text = "From: Ann <ann@friends.test>\r\nTo: me@home.test\r\nSubject: note " +
                               std::to_string(i) + "\r\nMessage-ID: <n" + std::to_string(i) +
                               "@friends.test>\r\n\r\nHello\r\n";
      TMemoryStream S(text);
      ASSERT_GE(MB.StoreMsgExMemo(&S, "ann" + std::to_string(i), 0, 0, u""), 0);
    }
    MB.EndWrite();
  }
  // The folder walks of the collecting window, as the start-up registers them.
  InitializeFldActions();
  struct TEnd {
    ~TEnd() { FinalizeFldActions(); }
  } end;
  // The folders the analyser makes get bases of their own in the test's folder.
  MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
    auto it = fFiles.find(F);
    return it != fFiles.end() ? it->second : Utf8ToUtf16(fDir + "made-" + Utf16ToUtf8(F->Name()) + ".PLB");
  };
  // The account's filter store, which takes the analyser's filters.
  AccountFilters(*U).CreateFilterDB(Utf8ToUtf16(fDir + "Home.ERB"));
  const TAnalyzeSettings savedAnalyze = AnalyzeSettings();
  AnalyzeSettings().AnalyzeAutoEnterToInbox = false;
  auto boxes = std::make_shared<TRecordedBoxes>();
  SetMessageBoxPresenter(boxes);
  std::unique_ptr<TMailerForm> form = ShownForm();
  form->Folders().SetSelectedDataEx(U->Inbox);
  ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == U->Inbox; }));
  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  QAction *entry = nullptr;
  for (const auto &[name, a] : list)
    if (name == "Account > Inbox Analyzer...") entry = a;
  ASSERT_NE(entry, nullptr);
  // The collecting window is modal and closes itself once it walked the folders.
  entry->trigger();
  TAnalyzeSender *shown = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *a = qobject_cast<TAnalyzeSender *>(w); a && a->isVisible()) shown = a;
    return shown != nullptr;
  })) << (boxes->Texts.empty() ? std::string("no box") : Utf16ToUtf8(boxes->Texts.front()));
  QPointer<TAnalyzeSender> window = shown;
  EXPECT_TRUE(boxes->Texts.empty()) << Utf16ToUtf8(boxes->Texts.front());
  QTreeWidgetItem *ann = nullptr;
  for (int i = 0; i < shown->List()->topLevelItemCount(); ++i)
    if (shown->List()->topLevelItem(i)->text(0).contains(QStringLiteral("ann@friends.test")))
      ann = shown->List()->topLevelItem(i);
  ASSERT_NE(ann, nullptr);
  ASSERT_EQ(AnalyzeSettings().AnalyzeAccounts, u"*") << "the only account was chosen";
  // The suggestion for a correspondent who fills the Inbox: a folder of
  // their own below the analyser's root, with the messages moved there.
  shown->List()->clearSelection();
  ann->setSelected(true);
  shown->ApplyButton()->click();
  TMailFolder *target = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    bool existed = false;
    TMailFolder *root = FindFolderByPath(u"\\Analyze", U);
    (void)existed;
    target = root && root->Count() > 0 ? root->GetSubfolder(0) : nullptr;
    return target != nullptr;
  }));
  EXPECT_EQ(target->Name(), u"ann@friends.test");
  auto count = [this](TMailFolder *F) {
    std::vector<std::u16string> from;
    for (TMailMessage *M : Records(F)) {
      from.push_back(M->FromAddrW());
      M->DecUse();
    }
    return from;
  };
  EXPECT_TRUE(PumpUntil([&] { return count(target).size() == 24u; }));
  for (const std::u16string &f : count(target)) EXPECT_EQ(f, u"ann@friends.test");
  EXPECT_TRUE(count(U->Inbox).empty());
  EXPECT_TRUE(boxes->Texts.empty()) << Utf16ToUtf8(boxes->Texts.front());
  // Mail from the address goes there from now on: a filter at the top of the incoming set.
  TFilterStorage *store = AccountFilterStore(*U);
  ASSERT_NE(store, nullptr);
  TMsgFilterList *incoming = store->GetFilterSet(kFilterKindIncoming);
  ASSERT_NE(incoming, nullptr);
  ASSERT_GE(incoming->Count(), 1);
  TMessageFilter *made = incoming->GetFilter(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name(), u"Analyze move ann@friends.test");
  const std::u16string filterText = made->GetText();
  EXPECT_NE(filterText.find(u"ann@friends.test"), std::u16string::npos) << Utf16ToUtf8(filterText);
  // Its action moves to the new folder (the stored text escapes the backslashes).
  EXPECT_NE(filterText.find(u"MoveMessage"), std::u16string::npos) << Utf16ToUtf8(filterText);
  EXPECT_NE(filterText.find(u"Analyze\\5Cann@friends.test"), std::u16string::npos) << Utf16ToUtf8(filterText);
  if (window) window->close();
  // Of two accounts the user chooses; only the chosen one is walked, and
  // the choice is kept for the next run.
  TUser *W = OpenAccount(u"Work");
  W->Inbox = NewTreeFolder(W, u"Inbox");
  W->SentBox = NewTreeFolder(W, u"Sent");
  std::vector<std::u16string> offered;
  AccountDialogServices().SelectAccs = [&offered](std::u16string &Accs) {
    offered.push_back(Accs);
    Accs = u"Work";
    return true;
  };
  entry->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !boxes->Texts.empty(); }));
  EXPECT_EQ(offered, std::vector<std::u16string>{u"*"});
  EXPECT_EQ(AnalyzeSettings().AnalyzeAccounts, u"Work");
  // Work's empty Inbox gives no group to show.
  EXPECT_EQ(boxes->Texts, std::vector<std::u16string>{InterfaceServices().GetNamedUIString(u"InboxAnaNone")});
  entry->trigger();
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"*", u"Work"}));
  AccountDialogServices().SelectAccs = nullptr;
  form.reset();
  SetMessageBoxPresenter(nullptr);
  AnalyzeSettings() = savedAnalyze;
}

}  // namespace
