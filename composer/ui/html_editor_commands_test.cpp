// The HTML editor's formatting commands as the message editor window offers
// them: the built-in definitions give the window its format toolbar and
// menus, and the font, size, paragraph style and colour values reach the
// HTML body from the properties that changed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTextBlock>
#include <QToolBar>

#include "composer/ui/html_editor.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "composer/ui/msg_fill.h"
#include "foundation/message_boxes.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "uidef/ui/selection_items.h"

namespace {

// Drives the HTML body's formatting through a real message editor window and reads the outcome
// back from its document. SetUp compiles the built-in definitions into the property manager,
// builds a GUI controller on top and publishes it through the command hooks, so it must run before
// a window is created. Open then makes the window with a known text and selection, and the tests
// change a property, trigger a menu action or send an event. TearDown works in reverse: windows go
// first, then the controller, then the parser and property manager beneath it.
class HtmlEditorCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    OldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    Gui = std::make_unique<TGuiController>(*PropertyManager());
    // The copy is taken before Gui is put in, so that TearDown can restore hooks that do not point
    // at this test's controller.
    SavedCommandHooks = MsgEditorCommandHooks();
    MsgEditorCommandHooks().Gui = Gui.get();
    MsgEditorFillHooks().CreateBodyEditor = CreateHtmlBodyEditor;
  }
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    // Objects released with deleteLater during the test are destroyed here, while the controller
    // and the property manager still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The hooks filled when the program starts stay for the binary's later tests.
    MsgEditorCommandHooks() = SavedCommandHooks;
    MsgEditorFillHooks() = TMsgEditorFillHooks();
    Gui.reset();
    FinalizeParserScope();
    FinalizePropertyManager();
    SetMessageBoxPresenter(OldBoxes);
  }
  // A window with an HTML body holding "one two", "two" selected.
  THTMLEditCtl *Open() {
    E = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
    E->Show();
    E->ChangeEditorType(3);
    auto *html = dynamic_cast<THTMLEditCtl *>(&E->Body());
    if (!html) return nullptr;
    html->SetTextW(u"one two", false);
    QTextCursor c(html->Doc().Document());
    // In "one two" the letters of "two" have offsets 4 to 6, so anchor 4 and position 7 select
    // that word alone.
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    html->Editor()->setTextCursor(c);
    return html;
  }
  // Looks in the property collection of the window Open made, so it needs a successful Open first.
  TProperty *Prop(const char16_t *Name) { return E->PropCol()->FindProperty(UIIdentOf(Name)); }
  // A cursor's character format is that of the character before it, except at the start of a block
  // with text. Pos 6 in "one two" therefore reads the "w", inside the selection, and Pos 2 the
  // "n", outside it.
  static TRVTextStyle StyleAt(THTMLEditCtl &H, int Pos) {
    QTextCursor at(H.Doc().Document());
    at.setPosition(Pos);
    return H.Doc().StyleFromFormat(at.charFormat());
  }
  // Searches depth first and compares captions without the shortcut text after a tab and without
  // mnemonic marks, so "&Delete Row\tCtrl+D" would match "Delete Row". A submenu's own title is
  // compared before its entries. Null when nothing matches.
  static QAction *Find(const QList<QAction *> &Actions, const QString &Text) {
    for (QAction *A : Actions) {
      if (A->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == Text) return A;
      if (QMenu *Sub = A->menu())
        if (QAction *In = Find(Sub->actions(), Text)) return In;
    }
    return nullptr;
  }
  std::shared_ptr<TMessageBoxPresenter> OldBoxes;
  std::unique_ptr<TGuiController> Gui;
  TMsgEditorCommandHooks SavedCommandHooks;
  TMsgEditor *E = nullptr;
};

}  // namespace

TEST_F(HtmlEditorCommandsTest, FontSizeAndColourPropertiesFormatTheSelection) {
  THTMLEditCtl *html = Open();
  ASSERT_NE(html, nullptr);
  TProperty *name = Prop(u"FontNameN"), *size = Prop(u"FontSizeS"), *color = Prop(u"TextColor"),
            *back = Prop(u"BkColor");
  ASSERT_TRUE(name && size && color && back);
  name->SetAsString(u"Courier New", kSidName);
  size->SetAsInteger(20, kSidSize);
  // Colour properties hold blue in their high byte.
  color->SetAsColor(0x0000FF);
  back->SetAsColor(0xFF0000);
  const TRVTextStyle s = StyleAt(*html, 6);
  EXPECT_EQ(s.FontName, QStringLiteral("Courier New"));
  EXPECT_EQ(s.Size, 20);
  // Red went in as 0x0000FF and comes out as 0xFF0000: the text style holds red in its high byte,
  // the reverse of the property, so the bytes must be swapped on the way.
  EXPECT_EQ(s.Color, 0xFF0000);
  EXPECT_EQ(s.BackColor, 0x0000FF);
  // The unselected word keeps the size of the first text style, which shows that the change stayed
  // inside the selection.
  EXPECT_EQ(StyleAt(*html, 2).Size, html->Doc().TextStyles.front().Size);
}

TEST_F(HtmlEditorCommandsTest, AParagraphStyleFromTheMenuAppliesAndTheChoiceResets) {
  THTMLEditCtl *html = Open();
  ASSERT_NE(html, nullptr);
  QAction *styles = Find(E->Docks()->menuBar()->actions(), QStringLiteral("Paragraph Style"));
  ASSERT_TRUE(styles && styles->menu());
  QAction *heading = Find(styles->menu()->actions(), QStringLiteral("Heading 1"));
  QAction *normal = Find(styles->menu()->actions(), QStringLiteral("Normal"));
  ASSERT_TRUE(heading && normal);
  heading->trigger();
  EXPECT_EQ(StyleAt(*html, 6).FontName, QStringLiteral("Arial"));
  EXPECT_EQ(StyleAt(*html, 6).Size, 16);
  // The property returns to -1 after the choice is applied, so choosing the same entry later is
  // again a change of value.
  EXPECT_EQ(Prop(u"TextStyle")->GetAsInteger(), -1);
  // The same choice again works again.
  normal->trigger();
  EXPECT_EQ(TRichTextDoc::StyleOf(QTextCursor(html->Doc().Document()->findBlock(6)).charFormat()), 0);
  heading->trigger();
  EXPECT_EQ(StyleAt(*html, 6).Size, 16);
}

TEST_F(HtmlEditorCommandsTest, TheMenusAndTheFormatToolbarReachTheHtmlCommands) {
  THTMLEditCtl *html = Open();
  ASSERT_NE(html, nullptr);
  const QList<QAction *> menu = E->Docks()->menuBar()->actions();
  for (const char *text : {"Insert Horizontal Line", "Table Properties...", "Merge Cells", "Delete Row"})
    EXPECT_NE(Find(menu, QString::fromLatin1(text)), nullptr) << text;
  // The format toolbar carries the font and size boxes and the colour buttons.
  bool fonts = false, sizes = false, colours = false;
  // The results are gathered with |= because the three kinds of control may sit on different
  // toolbars.
  for (QToolBar *t : Gui->Toolbars(*E->Docks())) {
    fonts |= t->findChild<QFontComboBox *>() != nullptr;
    for (QComboBox *c : t->findChildren<QComboBox *>()) sizes |= c->findText(QStringLiteral("72")) >= 0;
    colours |= t->findChild<TColorSelectorItem *>() != nullptr;
  }
  EXPECT_TRUE(fonts);
  EXPECT_TRUE(sizes);
  EXPECT_TRUE(colours);
  // Offset 3 lies between "one" and the space, so the command has to break the paragraph to place
  // its line.
  html->SetCarretPos(3);
  Find(menu, QStringLiteral("Insert Horizontal Line"))->trigger();
  int lines = 0;
  for (QTextBlock b = html->Doc().Document()->begin(); b.isValid(); b = b.next()) lines += IsHrLineBlock(b);
  EXPECT_EQ(lines, 1);
}

TEST_F(HtmlEditorCommandsTest, TheMenuKeyInTheBodyShowsTheWindowsEditorMenuAtTheCaret) {
  THTMLEditCtl *html = Open();
  ASSERT_NE(html, nullptr);
  html->SetCarretPos(2);
  // Both points are zero, so a menu at the right place must have got its position from the caret
  // and not from the event.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
  QApplication::sendEvent(html->Editor(), &key);
  QMenu *shown = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible()) shown = m;
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(Find(shown->actions(), QStringLiteral("Select All")), nullptr);
  EXPECT_NE(Find(shown->actions(), QStringLiteral("Paste as Plain Text")), nullptr);
  EXPECT_EQ(shown->pos(), html->CaretMenuPoint());
  // The popup is closed by hand so that it is not left open when the window is torn down.
  shown->hide();
}
