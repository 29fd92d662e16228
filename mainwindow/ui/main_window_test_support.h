#pragma once
// What the main window's in-process tests share: a presenter that records
// every box and lets nothing go ahead, a fixture with the command
// definitions compiled and the window shown, and the walk over a menu's
// entries.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "widgets/treeview/draw_helpers.h"

// Records every box and answers No or Cancel, so that nothing goes ahead.
struct TRecordedBoxes : TMessageBoxPresenter {
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDCANCEL;
  }
  bool AskInput(const TInputRequest &R, std::u16string &) override {
    Texts.push_back(R.Prompt);
    return false;
  }
  std::vector<std::u16string> Texts;
};

// Accounts with message bases in a temporary folder, the built-in command
// definitions compiled, and no log, preview or tips at the window's start.
class TMainWindowUiTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    LoadControlGlyphs();
    MainWindowConfig() = TMainWindowConfig();
    TWorkplaceSettings &w = WorkplaceSettings();
    w.ShowLog = w.ShowAutoview = false;
    w.LastFolder.clear();
    w.ShowTips = false;
    FolderTreeHoldersTest::SetUp();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    InitializeTBXProps();
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    FinalizeTBXProps();
    FinalizeParserScope();
    FinalizePropertyManager();
    FolderTreeHoldersTest::TearDown();
  }
  // The main window shown with its sizes adjusted and its menus and toolbars laid out.
  std::unique_ptr<TMailerForm> ShownForm() {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    EXPECT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    form->ApplyLayoutCollection(CommandId(u"MailerForm"));
    return form;
  }
};

// The entries of a menu and its submenus, with the path of captions to each.
inline void CollectEntries(QMenu &Menu, const std::string &Path,
                           std::vector<std::pair<std::string, QAction *>> &Out) {
  // A menu fills some entries when it opens.
  emit Menu.aboutToShow();
  for (QAction *a : Menu.actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const std::string name = Path + " > " + a->text().section(u'\t', 0, 0).remove(u'&').toStdString();
    if (a->menu())
      CollectEntries(*a->menu(), name, Out);
    else
      Out.emplace_back(name, a);
  }
}
