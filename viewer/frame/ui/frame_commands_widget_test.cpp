// The view popup of the running frame: built from the frame's layout
// collection over its own commands, given to the viewers, and acting.

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/model/uidef_test_support.h"
#include "uidef/ui/gui_controller.h"
#include "msgformat/charset_registry.h"
#include "viewer/frame/frame_commands.h"
#include "viewer/frame/ui/charset_chooser.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

QAction *FindAction(QMenu &M, const QString &Caption) {
  for (QAction *A : M.actions()) {
    // The caption without accelerator marks and the shortcut after the tab.
    QString T = A->text().section(QLatin1Char('\t'), 0, 0);
    T.remove(QLatin1Char('&'));
    if (T == Caption) return A;
  }
  return nullptr;
}

class FrameCommandsWidget : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    SetMainThread();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    Gui = std::make_unique<TGuiController>(M());
    TMsgViewFrameWidget::MenuController = Gui.get();
  }
  void TearDown() override {
    TMsgViewFrameWidget::MenuController = nullptr;
    Gui.reset();
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  std::unique_ptr<TGuiController> Gui;
};

TEST_F(FrameCommandsWidget, TheViewPopupIsBuiltFromTheDefinitionsAndItsItemsAct) {
  TParsedMessage Msg("From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain\r\n\r\n"
                     "Hello Bob, see https://example.org/page\r\n");
  TMsgContent *C = Msg.Msg.release();
  C->IncUse();
  {
    TMsgViewFrameWidget W;
    W.resize(480, 260);
    W.show();
    QMenu *Popup = W.ViewPopupMenu();
    ASSERT_NE(Popup, nullptr);
    EXPECT_EQ(W.Frame().ViewPopup() != nullptr, true) << "the viewers get the frame's menu";
    W.LoadMessage(C);
    PumpQtEvents(20);
    ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
    EXPECT_FALSE(W.Frame().HasSelection());

    emit Popup->aboutToShow();
    QAction *SelectAll = FindAction(*Popup, QStringLiteral("Select All"));
    ASSERT_NE(SelectAll, nullptr);
    SelectAll->trigger();
    PumpQtEvents(10);
    EXPECT_TRUE(W.Frame().HasSelection());
    EXPECT_NE(W.Frame().SelectedTextW().find(u"Hello Bob"), std::u16string::npos);

    // With the selection, the popup offers the link found in it, and copies it.
    std::u16string Copied;
    W.Commands().SetClipboardText = [&](const std::u16string &T) { Copied = T; };
    emit Popup->aboutToShow();
    QAction *CopyLink = FindAction(*Popup, QStringLiteral("Copy URL"));
    ASSERT_NE(CopyLink, nullptr);
    EXPECT_TRUE(CopyLink->isVisible());
    ASSERT_NE(FindAction(*Popup, QStringLiteral("Open URL")), nullptr);
    EXPECT_TRUE(FindAction(*Popup, QStringLiteral("Open URL"))->isVisible());
    CopyLink->trigger();
    EXPECT_EQ(Copied, u"https://example.org/page");
    W.Clear();
  }
  C->DecUse();
}

TEST(CharsetChooser, ListsTheOfferedCharsetsWithTheCurrentOneSelectedAndPreviewsEachPick) {
  SetMainThread();
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  std::vector<std::uint32_t> Previewed;
  TXLATChooser D(Koi, [&](std::uint32_t X) { Previewed.push_back(X); }, nullptr);
  QListWidget &L = D.Charsets();
  ASSERT_GT(L.count(), 1);
  ASSERT_NE(L.currentItem(), nullptr);
  EXPECT_EQ(L.currentItem()->data(Qt::UserRole).toULongLong(), XlatTables().NormalIndex(Koi));
  EXPECT_TRUE(Previewed.empty()) << "opening previews nothing";
  const int Other = L.currentRow() == 0 ? 1 : 0;
  L.setCurrentRow(Other);
  ASSERT_EQ(Previewed.size(), 1u);
  EXPECT_EQ(Previewed[0], L.item(Other)->data(Qt::UserRole).toULongLong());
  EXPECT_EQ(D.windowTitle(), QStringLiteral("Browse Character Sets"));
}

}  // namespace
