/*
 * Runs the real editor window on accounts seeded through the fixture and checks its tree, its undo
 * lists, the accounts' in-memory template lists and their stored files. Account() writes the seeds
 * to the store and loads them back before a test creates the editor, whose tree is already filled
 * once it is constructed. Edits are then typed into the panel's boxes and reach the template when
 * the selection moves on or a command commits them. Message boxes end in TScriptedBoxes, so a test
 * can read the question and choose the answer without a modal window. The sort column and the box
 * presenter are shared by the whole process, so the fixture sets them afresh around each test.
 */
#include "templates/ui/qt_templates_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account_test_support.h"
#include "model/template_stores.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

// Answers every question with a fixed button and keeps the texts shown.
class TScriptedBoxes : public TMessageBoxPresenter {
public:
  // The low four bits of Style name the button set; the mask drops the icon and default-button
  // flags, so a Yes/No/Cancel question is recognised whatever icon it carries. Other boxes are
  // answered with OK.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return (R.Style & 0xF) == MB_YESNOCANCEL ? Answer : IDOK;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDNO;
};

// A seed has no text field: Account() derives the text from the handle, so "bye" gets "text of
// bye", which the quick search test relies on.
struct TSeed {
  std::u16string Handle, Name;
  bool Common = false;
};

// Handle, name and text of each template, in the list's order.
using TSnapshot = std::vector<std::tuple<std::u16string, std::u16string, std::u16string>>;

// Copies the strings out, so a snapshot stays comparable after the list or its templates change.
// The shared flag and the hotkeys are not part of it.
TSnapshot Snap(TStringList *L) {
  TSnapshot S;
  for (int i = 0; i < L->Count(); ++i) {
    auto *T = static_cast<TQTemplate *>(L->Objects(i));
    S.emplace_back(T->Handle(), T->Name(), T->Template());
  }
  return S;
}

class QTEditorTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ResetWorkplaceSettings();
    fBoxes = std::make_shared<TScriptedBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  // Takes the setup apart in reverse, the base fixture last, so the scripted presenter does not
  // serve the next test.
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    ResetWorkplaceSettings();
    AccountFixture::TearDown();
  }
  // An open account whose store holds the templates, in this order.
  TUser *Account(const std::u16string &Name, const std::vector<TSeed> &Seeds, bool Open = true) {
    TUser *U = Add(Name);
    // With Open false the account counts as one whose password was not given, and only its shared
    // templates may appear.
    U->SetOKPassword(Open);
    TAccountFiles &F = AccountFiles(*U);
    F.LoadSettings(true);
    TQTStorage *S = F.QTBase();
    for (const TSeed &s : Seeds) {
      TQTemplate T;
      T.SetHandle(s.Handle);
      T.SetName(s.Name);
      T.SetCommon(s.Common);
      T.SetTemplate(u"text of " + s.Handle);
      S->UpdateItem(&T);
    }
    Reload(U);
    return U;
  }
  // Empties the list and drops the store object before loading, so what the list holds afterwards
  // was read from the store and is not left over from seeding.
  static void Reload(TUser *U) {
    TAccountFiles &F = AccountFiles(*U);
    F.QTemplates->Clear();
    F.fQTBase.reset();
    F.LoadTemplates(true);
  }
  // What the account's template file holds, read by a second reader.
  static TSnapshot OnDisk(TUser *U) {
    // A local object rather than the shared AccountFiles(*U), so changes the editor has made only
    // in memory cannot show up here.
    TAccountFiles F(*U);
    F.LoadTemplates(true);
    return Snap(F.QTemplates.get());
  }
  // The handles of an account row's templates, in the list's order.
  static std::vector<std::u16string> Handles(TQTemplatesEditor &E, TQTRow AccountRow) {
    std::vector<std::u16string> H;
    TXTVNodes &N = E.tvTemplates->Nodes();
    // FindTreeItem gives 0 for an account without a row; the guard turns that into an empty
    // result.
    for (TQTRow T = AccountRow > 0 ? N.FirstChild(AccountRow) : 0; T > 0; T = N.NextTo(T))
      H.push_back(E.TemplateOf(T)->Handle());
    return H;
  }
  // Compares the template's own handle, case included. A handle still pending in the edit panel is
  // not found, nor is the old one after a committed rename; both give 0.
  static TQTRow RowOf(TQTemplatesEditor &E, TUser *U, const std::u16string &Handle) {
    TXTVNodes &N = E.tvTemplates->Nodes();
    const TQTRow A = E.FindTreeItem(U);
    for (TQTRow T = A > 0 ? N.FirstChild(A) : 0; T > 0; T = N.NextTo(T))
      if (E.TemplateOf(T)->Handle() == Handle) return T;
    return 0;
  }
  static void TypeInto(QLineEdit *Box, const QString &Text) {
    Box->setText(Text);
    // Must follow setText, which clears the modified flag; setting it makes the text look typed by
    // the user.
    Box->setModified(true);
  }
  std::shared_ptr<TScriptedBoxes> fBoxes;
};

}  // namespace

TEST_F(QTEditorTest, AHeaderClickSortsAndIsRemembered) {
  // Names and handles run in opposite directions: by name the list reads b (Ant), a (Bee), by
  // handle a, b. The first click therefore has to change the order visibly.
  TUser *U = Account(u"Acc", {{u"b", u"Ant"}, {u"a", u"Bee"}});
  WorkplaceSettings().LastQTSort = 0;
  TQTemplatesEditor E;
  E.resize(700, 400);
  E.show();
  // The window has to be shown and laid out before the header's rectangle and the mouse positions
  // mean anything.
  QApplication::processEvents();
  EXPECT_EQ(Handles(E, E.FindTreeItem(U)), (std::vector<std::u16string>{u"b", u"a"}));
  QWidget *vp = E.tvTemplates->viewport();
  // The "Handle" section (column 2), clicked once and then again.
  const TRect h = E.tvTemplates->Core().ItemCellScreenRect(0, 2);
  const QPoint p(h.Left + h.Width() / 2, h.Top + h.Height() / 2);
  // The first click sorts by handle ascending and stores 6; the second reverses the same column
  // and stores the negated value.
  for (int sort : {6, -6}) {
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, p, vp->mapToGlobal(p), Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(vp, &e);
    }
    EXPECT_EQ(WorkplaceSettings().LastQTSort, sort);
    EXPECT_EQ(Handles(E, E.FindTreeItem(U)),
              sort > 0 ? (std::vector<std::u16string>{u"a", u"b"}) : (std::vector<std::u16string>{u"b", u"a"}));
  }
  WorkplaceSettings().LastQTSort = 0;
}

TEST_F(QTEditorTest, SortsTemplatesByTheStoredSortColumn) {
  struct Case {
    int Sort;
    std::vector<std::u16string> Order;
  } cases[] = {
      {0, {u"a1", u"a2", u"b"}},   // by name, then by store identifier
      {-1, {u"b", u"a2", u"a1"}},  // descending, ties reversed too
      {2, {u"a2", u"a1", u"b"}},   // shared first, then by name
      {6, {u"a1", u"a2", u"b"}},
  };
  // a1 and a2 share the name Ant, so only the tie rule can order them, and a2 alone is shared.
  // Descending by name thus gives b (Bee), then a2 before a1; shared first gives a2, then a1 and b
  // by name.
  TUser *U = Account(u"Acc", {{u"b", u"Bee"}, {u"a1", u"Ant"}, {u"a2", u"Ant", true}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Sort);
    WorkplaceSettings().LastQTSort = c.Sort;
    // Built anew for each case, after the setting is stored, because the rows are checked as
    // construction leaves them.
    TQTemplatesEditor E;
    EXPECT_EQ(Handles(E, E.FindTreeItem(U)), c.Order);
  }
}

TEST_F(QTEditorTest, AccountsWithoutPasswordShowOnlySharedTemplates) {
  TUser *Open = Account(u"Open", {{u"x", u"X"}});
  // One shared and one private template in an account without password: the account gets a row,
  // but only s is listed. Closed has nothing shared and so gets no row at all.
  TUser *Shared = Account(u"Shared", {{u"s", u"S", true}, {u"p", u"P"}}, false);
  TUser *Closed = Account(u"Closed", {{u"c", u"C"}}, false);
  TUser *Locked = Account(u"Locked", {{u"l", u"L"}});
  // Its password is in order, so the lock alone must keep it out of the tree.
  Locked->SetIsLocked(true);
  TQTemplatesEditor E;
  ASSERT_NE(E.FindTreeItem(Open), 0);
  ASSERT_NE(E.FindTreeItem(Shared), 0);
  EXPECT_EQ(Handles(E, E.FindTreeItem(Shared)), std::vector<std::u16string>{u"s"});
  EXPECT_EQ(E.FindTreeItem(Closed), 0);
  EXPECT_EQ(E.FindTreeItem(Locked), 0);
  // No new template for an account that is not open.
  E.SetUser(Shared);
  E.NewQT();
  E.QuickAdd(Shared, u"text");
  E.QuickAdd(nullptr, u"text");
  // One check for all three calls: neither NewQT on the selected account nor QuickAdd with an
  // unopened or null account may record an action.
  EXPECT_TRUE(E.ChangeList.empty());
}

TEST_F(QTEditorTest, NewTemplatesGetNumberedHandles) {
  // The seed already occupies the unnumbered default handle, so the two new templates must get the
  // suffixes 1 and 2.
  TUser *U = Account(u"Acc", {{GetLngString(2994), u"Existing"}});
  TQTemplatesEditor E;
  E.SetUser(U);
  E.NewQT();
  E.NewQT();
  EXPECT_EQ(Handles(E, E.FindTreeItem(U)).size(), 3u);
  TStringList *L = AccountFiles(*U).QTemplates.get();
  EXPECT_GE(L->IndexOf(GetLngString(2994) + u"1"), 0);
  EXPECT_GE(L->IndexOf(GetLngString(2994) + u"2"), 0);
  // CurItem is the row of the template made last; its name is the plain default, without a number.
  EXPECT_EQ(E.TemplateOf(E.CurItem)->Name(), GetLngString(837));
  // QuickAdd takes the caller's text.
  E.QuickAdd(U, u"selected text");
  EXPECT_EQ(E.TemplateOf(E.CurItem)->Template(), u"selected text");
}

TEST_F(QTEditorTest, AHandleOfAnotherTemplateIsRefusedInAnyCase) {
  TUser *U = Account(u"Acc", {{u"sig", u"Signature"}, {u"bye", u"Farewell"}});
  TQTemplatesEditor E;
  TQTRow Bye = RowOf(E, U, u"bye");
  TQTRow Sig = RowOf(E, U, u"sig");
  E.SelectRow(Bye);
  TypeInto(E.eHandle, QStringLiteral("SIG"));
  // Leaving the row is what commits the edit. "SIG" collides with the other template's "sig", so
  // the commit is refused, one message appears and the selection goes back to Bye with no action
  // recorded.
  E.SelectRow(Sig);
  std::string shown;
  for (const std::u16string &T : fBoxes->Texts) shown += Utf16ToUtf8(T) + "\n";
  ASSERT_EQ(fBoxes->Texts.size(), 1u) << shown;
  std::u16string Expected = GetLngString(841);
  // Puts the refused handle, as typed, in place of the two-character placeholder. A message
  // without "%s" would make replace throw std::out_of_range.
  Expected.replace(Expected.find(u"%s"), 2, u"SIG");
  EXPECT_EQ(fBoxes->Texts[0], Expected);
  EXPECT_EQ(E.CurItem, Bye);
  EXPECT_EQ(E.CurrentRow(), Bye);
  EXPECT_TRUE(E.ChangeList.empty());

  // A template does not collide with itself: changing only the case of its own handle passes, so
  // the message count stays at 1 and one action is recorded.
  TypeInto(E.eHandle, QStringLiteral("BYE"));
  E.SelectRow(Sig);
  EXPECT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(E.CurItem, Sig);
  ASSERT_EQ(E.ChangeList.size(), 1u);
  EXPECT_GE(AccountFiles(*U).QTemplates->IndexOf(u"BYE"), 0);
  EXPECT_EQ(E.TemplateOf(Bye)->Handle(), u"BYE");
}

TEST_F(QTEditorTest, UndoAndRedoFollowTheEditedRow) {
  TUser *U = Account(u"Acc", {{u"a", u"Alpha"}, {u"b", u"Beta"}});
  TQTemplatesEditor E;
  TQTRow A = RowOf(E, U, u"a");
  TQTRow B = RowOf(E, U, u"b");
  // Undo of an edit still pending reverts the panel; Redo brings the edit back as pending.
  E.SelectRow(A);
  TypeInto(E.eName, QStringLiteral("Changed"));
  E.UndoQT();
  EXPECT_EQ(E.eName->text(), QStringLiteral("Alpha"));
  EXPECT_FALSE(E.EditsPending());
  E.RedoQT();
  EXPECT_EQ(E.eName->text(), QStringLiteral("Changed"));
  EXPECT_TRUE(E.EditsPending());
  // Redo restored only the panel; the template keeps its old name until the edit is committed.
  EXPECT_EQ(E.TemplateOf(A)->Name(), u"Alpha");

  // Leaving the row commits; Undo from the other row first selects it, then reverts.
  E.SelectRow(B);
  EXPECT_EQ(E.TemplateOf(A)->Name(), u"Changed");
  E.UndoQT();
  EXPECT_EQ(E.CurrentRow(), A);
  // The first Undo merely selected the row concerned, so the change is still in force; the second
  // one reverts it.
  EXPECT_EQ(E.TemplateOf(A)->Name(), u"Changed");
  E.UndoQT();
  EXPECT_EQ(E.TemplateOf(A)->Name(), u"Alpha");
  EXPECT_EQ(E.eName->text(), QStringLiteral("Alpha"));
  E.RedoQT();
  EXPECT_EQ(E.TemplateOf(A)->Name(), u"Changed");
  EXPECT_EQ(E.eName->text(), QStringLiteral("Changed"));

  // Undo of a deletion brings the template back; Undo of a creation takes it away.
  E.DelQT();
  EXPECT_EQ(RowOf(E, U, u"a"), 0);
  EXPECT_EQ(AccountFiles(*U).QTemplates->IndexOf(u"a"), -1);
  E.UndoQT();
  ASSERT_NE(RowOf(E, U, u"a"), 0);
  EXPECT_GE(AccountFiles(*U).QTemplates->IndexOf(u"a"), 0);
  E.SetUser(U);
  E.NewQT();
  // The pointer stays usable after the undo because the editor owns the templates it made for as
  // long as it lives. Redo must bring back this same object, not a fresh copy.
  TQTemplate *Made = E.TemplateOf(E.CurItem);
  E.UndoQT();
  EXPECT_EQ(E.FindTreeItem(Made), 0);
  EXPECT_EQ(AccountFiles(*U).QTemplates->IndexOfObject(Made), -1);
  E.RedoQT();
  EXPECT_NE(E.FindTreeItem(Made), 0);
}

TEST_F(QTEditorTest, ClickingACheckColumnChangesOnlyTheEditedRow) {
  TUser *U = Account(u"Acc", {{u"a", u"Alpha"}, {u"b", u"Beta"}});
  // Needed before anything is painted, since alike() compares the drawn check images.
  LoadControlGlyphs();
  TQTemplatesEditor E;
  E.resize(700, 400);
  E.show();
  QApplication::processEvents();
  TQTRow A = RowOf(E, U, u"a");
  TQTRow B = RowOf(E, U, u"b");
  QWidget *vp = E.tvTemplates->viewport();
  // Asks the tree for the rectangle on every call instead of keeping it, so it matches the current
  // layout.
  auto cellAt = [&](TQTRow Row) {
    const TRect r = E.tvTemplates->Core().ItemCellScreenRect(Row, 1);
    return QRect(r.Left, r.Top, r.Width(), r.Height());
  };
  auto click = [&](TQTRow Row) {
    const QPoint p = cellAt(Row).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, p, vp->mapToGlobal(p), Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(vp, &e);
    }
  };
  // The "Shared" column shows each row's mark as a check image: two rows
  // that are not selected look alike while their marks are alike.
  auto alike = [&] {
    TXTVNodes &N = E.tvTemplates->Nodes();
    const TQTRow focused = N.SelectedItem();
    N.SetSelected(focused, false);
    N.SetSelectedItem(E.FindTreeItem(U));
    const bool same = vp->grab(cellAt(A)).toImage() == vp->grab(cellAt(B)).toImage();
    N.SetSelectedItem(focused);
    N.SetSelected(focused, true);
    return same;
  };
  E.SelectRow(A);
  // Two empty rectangles would also give equal images, and the comparison after it would then
  // prove nothing.
  ASSERT_FALSE(cellAt(B).isEmpty());
  EXPECT_TRUE(alike());
  click(B);  // another row than the edited one: it is only focused
  EXPECT_FALSE(E.TemplateOf(B)->Common());
  EXPECT_TRUE(E.ChangeList.empty());
  click(A);
  EXPECT_TRUE(E.TemplateOf(A)->Common());
  EXPECT_TRUE(E.cbCommon->isChecked());
  EXPECT_FALSE(alike());
}

TEST_F(QTEditorTest, CancelAnsweredNoLeavesTheStoreAsItWas) {
  TUser *U = Account(u"Acc", {{u"a", u"Alpha"}, {u"b", u"Beta"}, {u"c", u"Gamma"}});
  // Two snapshots are needed because the editor changes the account's list in memory at once but
  // the file only on confirmation; No must leave both as they were, order included.
  const TSnapshot Before = OnDisk(U);
  const TSnapshot InMemory = Snap(AccountFiles(*U).QTemplates.get());
  TQTemplatesEditor E;
  // The steps build one change of each kind: an edit of a, a new template and the deletion of b.
  E.SelectRow(RowOf(E, U, u"a"));
  TypeInto(E.eName, QStringLiteral("Renamed"));
  TypeInto(E.eHandle, QStringLiteral("z"));
  E.SetUser(U);  // commits the rename
  E.NewQT();
  E.SelectRow(RowOf(E, U, u"b"));
  E.DelQT();
  fBoxes->Answer = IDNO;
  E.CancelClicked();
  ASSERT_EQ(fBoxes->Texts.size(), 1u) << Utf16ToUtf8(fBoxes->Texts[0]);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(2993));
  EXPECT_EQ(E.result(), QDialog::Rejected);
  EXPECT_EQ(OnDisk(U), Before);
  EXPECT_EQ(Snap(AccountFiles(*U).QTemplates.get()), InMemory);
}

TEST_F(QTEditorTest, OKStoresChangesButNotATemplateMadeAndDeletedHere) {
  TUser *U = Account(u"Acc", {{u"a", u"Alpha"}, {u"b", u"Beta"}});
  TQTemplatesEditor E;
  E.SetUser(U);
  E.NewQT();
  TypeInto(E.eHandle, QStringLiteral("kept"));
  // Moving to the account row commits the handle "kept" before the next template is made.
  E.SetUser(U);
  E.NewQT();
  TypeInto(E.eHandle, QStringLiteral("gone"));
  // Deleted while the handle "gone" has just been typed; neither it nor a default handle may reach
  // the store.
  E.DelQT();
  E.SelectRow(RowOf(E, U, u"b"));
  E.DelQT();
  E.OKClicked();
  EXPECT_EQ(E.result(), QDialog::Accepted);
  std::vector<std::u16string> Stored;
  for (auto &[h, n, t] : OnDisk(U)) Stored.push_back(h);
  EXPECT_EQ(Stored, (std::vector<std::u16string>{u"a", u"kept"}));
}

TEST_F(QTEditorTest, QuickSearchWalksNamesHandlesAndTextsAround) {
  TUser *U = Account(u"Acc", {{u"hi", u"Greeting"}, {u"bye", u"Farewell"}, {u"sig", u"Signature"}});
  TQTemplatesEditor E;
  struct Case {
    const char *Label;
    QString Text;
    int Dir;
    const char16_t *Selected;  // handle, or null for no match
  } cases[] = {
      {"name in other case", QStringLiteral("greet"), 0, u"hi"},
      {"text of a template", QStringLiteral("TEXT OF B"), 0, u"bye"},
      // Rows by name: Farewell (bye), Greeting (hi), Signature (sig).
      {"from the row after", QStringLiteral("e"), 1, u"hi"},
      {"on", QStringLiteral("e"), 1, u"sig"},
      {"wraps around", QStringLiteral("e"), 1, u"bye"},
      {"backward wraps too", QStringLiteral("e"), -1, u"sig"},
      {"nothing", QStringLiteral("zzz"), 0, nullptr},
  };
  // The cases form a chain: each search starts from the row the previous one selected, so their
  // order matters.
  E.SelectRow(RowOf(E, U, u"bye"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    E.eSearch->setText(c.Text);
    // "text of ..." contains an "e", so "e" matches in every row and those cases test the stepping
    // alone: from bye forward to hi, sig and round to bye, then backward round to sig. "TEXT OF B"
    // starts at hi, fails there and at sig, and wraps to bye.
    const bool Found = E.QuickSearch(c.Dir);
    EXPECT_EQ(Found, c.Selected != nullptr);
    if (c.Selected) {
      EXPECT_EQ(E.TemplateOf(E.CurrentRow())->Handle(), c.Selected);
    } else {
      // A failed search is signalled by a red background of the search box.
      EXPECT_EQ(E.eSearch->palette().color(QPalette::Base), QColor(Qt::red));
    }
  }
}
