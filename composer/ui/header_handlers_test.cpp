// The header fields' handlers in the editor's grid: which handler serves a
// field, the keys of the search fields, storing an address field, choosing
// a suggestion in a list of addresses and the From history.

#include "composer/ui/header_handlers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "composer/header_columns.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "foundation/message_boxes.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"

namespace {

// A field editor without a window: its text and selection.
class TFakeEdit : public TXTInplaceTextEditor {
public:
  std::u16string Text;
  int SelStart = 0, SelEnd = 0;
  void SetPlacement(const TRect &) override {}
  void Show() override {}
  void Hide() override {}
  void SetFocus() override {}
  // The automatic address search returns at once for an editor without focus, so this one claims
  // to have it.
  bool IsFocused() override { return true; }
  std::u16string GetEditText() override { return Text; }
  // Leaves the selection alone, so the positions a test reads afterwards are those the handler set
  // itself.
  void SetEditText(const std::u16string &T, bool) override { Text = T; }
  void GetSelectionPos(int &S, int &E) override {
    S = SelStart;
    E = SelEnd;
  }
  void SetSelectionPos(int S, int E) override {
    SelStart = S;
    SelEnd = E;
  }
};

// Runs the handlers against a real message editor window but replaces both pickers with counters,
// so a test can tell whether a key opened one without any dialog appearing.
class HeaderHandlersTest : public ::testing::Test {
protected:
  void SetUp() override {
    Editor = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
    Editor->Show();
    Base = Editor->FieldHandlers();
    // A fatal assertion, because the lines below would dereference a null Base.
    ASSERT_NE(Base, nullptr);
    Base->PickAddresses = [this] { ++Picks; };
    Base->PickTags = [this](std::u16string &) {
      ++TagPicks;
      // Reports a cancelled dialog, so the handler leaves the tags text unchanged.
      return false;
    };
  }
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    // Deferred deletions normally wait for an event loop. Sending them here finishes them before
    // the next test creates its own editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Adds the field with an empty value if the header lacks it, so a test can name any field.
  TXTHeaderEditorHandler *HandlerOf(const std::u16string &Rfc) {
    TXHeaderField *f = Editor->Header().FindField(Rfc);
    if (!f) {
      f = Editor->Header().AddQuick(Rfc, Rfc, u"");
    }
    return Base->GetFieldHandler(f);
  }
  // K is a local copy that the handler may clear: 0 means the key was consumed, and an unchanged
  // code means it was passed on.
  int Key(TXTHeaderEditorHandler *H, TFakeEdit &E, int K, TShiftState S) {
    H->ProcessKeyDown(E, K, S);
    return K;
  }
  TMsgEditor *Editor = nullptr;
  TWAGHandlerBase *Base = nullptr;
  int Picks = 0, TagPicks = 0;
};

TEST_F(HeaderHandlersTest, EachKindOfFieldHasItsHandler) {
  EXPECT_NE(dynamic_cast<TWAGSubjectHandler *>(HandlerOf(u"Subject")), nullptr);
  EXPECT_NE(dynamic_cast<TWAGFromHandler *>(HandlerOf(u"From")), nullptr);
  EXPECT_NE(dynamic_cast<TWAGReplyToHandler *>(HandlerOf(u"reply-to")), nullptr);
  EXPECT_NE(dynamic_cast<TWAGTagHandler *>(HandlerOf(u"X-Message-Tags")), nullptr);
  EXPECT_NE(dynamic_cast<TWAGAddrListHandler *>(HandlerOf(u"To")), nullptr);
  // Both are address lists and share one slot, so the very same object is expected.
  EXPECT_EQ(HandlerOf(u"To"), HandlerOf(u"CC"));
  // An exact type comparison is needed here: the other handlers derive from TWAGBaseHandler, so a
  // dynamic_cast would accept them too.
  EXPECT_EQ(typeid(*HandlerOf(u"Comments")), typeid(TWAGBaseHandler));
  EXPECT_EQ(HandlerOf(u"To")->GetButtons(), HdrButton(xhbHistory) | HdrButton(xhbAddToAB) | HdrButton(xhbAddrBook));
}

TEST_F(HeaderHandlersTest, ShiftEnterOpensThePickerInAFilledFieldEnterOnlyInAnEmptyOrWhollySelectedOne) {
  TXTHeaderEditorHandler *to = HandlerOf(u"To");
  TFakeEdit e;
  e.Text = u"a@x.org";
  // The caret stands behind the 7 characters with nothing selected, the case in which plain Enter
  // must not open the picker.
  e.SelStart = e.SelEnd = 7;
  EXPECT_NE(Key(to, e, Qt::Key_Return, 0), 0);
  EXPECT_EQ(Picks, 0);
  EXPECT_EQ(Key(to, e, Qt::Key_Return, ssShift), 0);
  EXPECT_EQ(Picks, 1);
  // The selection now runs from 0 to 7 and covers the whole text, so plain Enter is enough.
  e.SelStart = 0;
  EXPECT_EQ(Key(to, e, Qt::Key_Enter, 0), 0);
  EXPECT_EQ(Picks, 2);
  TFakeEdit empty;
  EXPECT_EQ(Key(to, empty, Qt::Key_Return, 0), 0);
  EXPECT_EQ(Picks, 3);
  // Control with Enter is the window's (sending), not the picker's.
  e.SelStart = e.SelEnd = 7;
  EXPECT_NE(Key(to, e, Qt::Key_Return, ssCtrl), 0);
  EXPECT_EQ(Picks, 3);
}

TEST_F(HeaderHandlersTest, CtrlPlusInTheTagsFieldDoesNothingAndIsConsumed) {
  TXTHeaderEditorHandler *tags = HandlerOf(u"X-Message-Tags");
  TFakeEdit e;
  e.Text = u"work";
  e.SelStart = e.SelEnd = 4;
  // The tag handler's DoSearch is empty, yet ProcessKeyDown clears the key after calling it.
  EXPECT_EQ(Key(tags, e, Qt::Key_Plus, ssCtrl), 0);
  EXPECT_EQ(Key(tags, e, Qt::Key_Minus, ssCtrl), 0);
  EXPECT_EQ(e.Text, u"work");
  EXPECT_EQ(TagPicks, 0);
  EXPECT_EQ(Picks, 0);
}

// Completes "jo" with two candidates in turn, as the address book's scanner does.
class TSteppingBooks : public IAddressBookScanner {
public:
  void ScanAddressPart(const std::u16string &, bool, const std::function<bool(const std::u16string &)> &) override {}
  bool CompleteAddress(const std::u16string &Typed, int Step, std::u16string &Start, std::u16string &Ending) override {
    Asked.push_back(Typed);
    // The typed part comes as the last candidate spelt it: the book compares ignoring case.
    if (Typed != u"jo" && Typed != u"Jo") return false;
    // Adding 2 keeps the sum positive when stepping back. From 0 a forward step gives 3 % 2 = 1,
    // John Smith, and the next gives 4 % 2 = 0, Joan Doe.
    Index = (Index + 2 + (Step < 0 ? -1 : 1)) % 2;
    Start = u"Jo";
    Ending = Index ? u"hn Smith <john@x.org>" : u"an Doe <joan@x.org>";
    return true;
  }
  std::vector<std::u16string> Asked;
  int Index = 0;
};

TEST_F(HeaderHandlersTest, CtrlPlusCompletesTheTypedItemInlineAndSelectsWhatItAdds) {
  TSteppingBooks books;
  // Base only borrows the scanner. It is a local of this test, so the pointer is cleared again at
  // the end, before TearDown destroys the editor.
  Base->Books = &books;
  TXTHeaderEditorHandler *to = HandlerOf(u"To");
  TFakeEdit e;
  e.Text = u"a@x.org, jo";
  e.SelStart = e.SelEnd = 11;
  EXPECT_EQ(Key(to, e, Qt::Key_Plus, ssCtrl), 0);
  EXPECT_EQ(e.Text, u"a@x.org, John Smith <john@x.org>");
  EXPECT_EQ(e.SelStart, 11);
  EXPECT_EQ(e.SelEnd, 32);
  // The next step replaces the selected remainder with the next candidate.
  EXPECT_EQ(Key(to, e, Qt::Key_Plus, ssCtrl), 0);
  EXPECT_EQ(e.Text, u"a@x.org, Joan Doe <joan@x.org>");
  // The second request is "Jo", not the full candidate, which shows that the selected remainder is
  // left out of the typed part.
  EXPECT_EQ(books.Asked, (std::vector<std::u16string>{u"jo", u"Jo"}));
  Base->Books = nullptr;
}

TEST_F(HeaderHandlersTest, ATwoLineAddressValueIsStoredWithACommaBetween) {
  std::u16string text = u"a@x.org\r\nb@y.org";
  // Works on the passed text alone, so no field editor has to be open.
  HandlerOf(u"To")->FieldDone(text);
  EXPECT_EQ(text, u"a@x.org, b@y.org");
}

TEST_F(HeaderHandlersTest, AChosenSuggestionReplacesOnlyTheTypedItem) {
  auto *grid = Editor->findChild<TXTreeView *>();
  ASSERT_NE(grid, nullptr);
  TXHeaderField *to = Editor->Header().FindField(u"To");
  Editor->Header().SetField(u"To", u"a@x.org, an");
  // DropDownClose finds its editor through Base and takes none as a parameter, so a real in-place
  // editor must be open in the grid.
  grid->EditItem(to->Node, 1, true);
  TXTInplaceTextEditor *e = Base->Editor();
  ASSERT_NE(e, nullptr);
  e->SetEditText(u"a@x.org, an", false);
  e->SetSelectionPos(11, 11);
  TXTHeaderEditorHandler *h = HandlerOf(u"To");
  h->DropDownFocus(u"Anna Berg <anna@example.org>", hdmSuggestions);
  h->DropDownClose(u"Anna Berg <anna@example.org>", true);
  EXPECT_EQ(e->GetEditText(), u"a@x.org, Anna Berg <anna@example.org>");
  int s = 0, end = 0;
  e->GetSelectionPos(s, end);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(end, 37);
}

TEST_F(HeaderHandlersTest, TheFromHistoryListsTheCurrentAccountFirst) {
  int a = 0, b = 0, common = 0;
  // Addresses of plain ints serve as account identities, so nothing on this path may dereference
  // them.
  Base->SetUser(reinterpret_cast<TUser *>(&b));
  Base->AccountAddresses = [&](bool) {
    // The entry flagged true is expected to be left out, which is why three accounts give two
    // lines. The current account comes last here so that its move to the front is visible.
    return std::vector<TAccountAddress>{{&a, u"A <a@x.org>"}, {&common, u"C <c@x.org>", true}, {&b, u"B <b@x.org>"}};
  };
  TStringList list;
  HandlerOf(u"From")->GetHistoryList(list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.Get(0), u" B <b@x.org>");
  EXPECT_EQ(list.Get(1), u" A <a@x.org>");
  // The pointer refers to a local variable, so it is withdrawn before the editor is destroyed in
  // TearDown.
  Base->SetUser(nullptr);
}

}  // namespace
