/*
 * Exercises the search dialogs against a real editor from TEditorTestBase and a TUser whose input
 * histories start unshared. Each test opens a dialog through TWMESearcher, fills in its fields,
 * clicks its buttons and checks the caret, the text, the histories or the messages. TBoxes stands
 * in for the message boxes, so a message is recorded instead of waiting for an answer.
 */
#include "texteditor/ui/search_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include "config/input_history.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "texteditor/editor_test_support.h"

namespace {

// Records the text of each message box and answers OK at once, which lets the tests run unattended
// and check the wording.
class TBoxes : public TMessageBoxPresenter {
public:
  std::vector<std::u16string> Texts;
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
};

class TSearchDialogTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    SetMessageBoxPresenter(boxes);
    // The owner is null, so the dialogs have no parent that could free them and the searcher's
    // destructor does it.
    searcher = std::make_unique<TWMESearcher>(nullptr, u"ReplaceText", u"SearchText", &lastY, &lastX, edit.get());
    searcher->OnUserNeeded = [this] { searcher->User = &user; };
  }
  void TearDown() override {
    // The searcher holds a plain pointer to the editor and its dialogs use it, so it goes before
    // the base class tears down.
    searcher.reset();
    SetMessageBoxPresenter(nullptr);
    TEditorTestBase::TearDown();
  }
  std::u16string Text() {
    std::u16string out;
    // Joins the lines with a carriage return, without one at the end: the lines "a" and "b" give
    // "a\rb".
    for (int i = 0; i < edit->Processor().GetLineCount(); ++i) out += (i ? u"\r" : u"") + edit->Processor().GetLine(i);
    return out;
  }
  static void SetText(QComboBox *B, const char *T) { B->setEditText(QString::fromUtf8(T)); }
  // -100 lies below the searcher's limit of -10, so the first dialog of a test is centred.
  int lastX = -100, lastY = 0;
  // The account's own input histories ("SearchText", "ReplaceText").
  std::vector<std::u16string> History(const char16_t *ID) {
    TStringList l;
    user.History()->GetList(ID, l);
    std::vector<std::u16string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
    return out;
  }
  TUser user;
  std::shared_ptr<TBoxes> boxes = std::make_shared<TBoxes>();
  std::unique_ptr<TWMESearcher> searcher;
};

TEST_F(TSearchDialogTest, ChangingOnlyAnOptionStartsANewSearch) {
  edit->SetText(u"ab Ab ab");
  searcher->MsgStartSearch(false, u"");
  TWMEFinder *f = searcher->Finder();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->windowTitle(), "Find text");
  int announced = 0;
  // The initialiser of inner copies the searcher's handler before the assignment replaces it, so
  // the history is still written while the calls are counted.
  f->OnSearch = [&announced, inner = f->OnSearch](TWMESearchForm *F, bool R, const std::u16string &T) {
    ++announced;
    inner(F, R, T);
  };
  SetText(f->eText, "ab");
  f->bSearch->click();
  const int first = edit->Caret().CharPos();
  f->bSearch->click();
  EXPECT_NE(edit->Caret().CharPos(), first);  // stepped to the next match
  EXPECT_EQ(announced, 1);
  f->cbCaseSensitive->setChecked(true);
  f->bSearch->click();
  EXPECT_EQ(announced, 2);  // announced again: a new search
  // Two announced searches for the same text leave one history entry.
  EXPECT_EQ(History(u"SearchText"), std::vector<std::u16string>{u"ab"});
  EXPECT_EQ(f->fLastOptions & mesoCaseSensitive, static_cast<unsigned>(mesoCaseSensitive));
  // A missing text: message 541 over the dialog, which stays.
  SetText(f->eText, "zz");
  // The changed text alone makes this a new search, and its failure is the first message of the
  // test.
  f->bSearch->click();
  ASSERT_EQ(boxes->Texts.size(), 1u);
  EXPECT_EQ(boxes->Texts[0], u"Search string \"zz\" not found");
  EXPECT_TRUE(f->isVisible());
}

TEST_F(TSearchDialogTest, TheFirstReplaceOnlyFindsAndGroupsAreSubstituted) {
  struct {
    // "$1" and "$2" stand for the groups, "$$" for a dollar sign, and "$9", a group the pattern
    // lacks, for nothing; other characters such as the brackets are kept.
    const char *rep;
    const char16_t *result;
  } cases[] = {{"$1-$2", u"x ab-cd y"}, {"$$", u"x $ y"}, {"$9", u"x  y"}, {"[$1]", u"x [ab] y"}};
  for (const auto &c : cases) {
    edit->SetText(u"x ab=cd y");
    At(0, 0);
    searcher->MsgStartSearch(true, u"");
    TWMEReplacer *r = searcher->Replacer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->windowTitle(), "Search And Replace");
    r->cbRegExp->setChecked(true);
    SetText(r->eText, "(a.)=(c.)");
    SetText(r->eReplace, c.rep);
    r->bReplace->click();
    EXPECT_EQ(Text(), u"x ab=cd y") << c.rep;  // only found
    r->bReplace->click();
    EXPECT_EQ(Text(), c.result) << c.rep;
    // Closing discards the dialog, so the next case starts with a new one whose first press finds
    // again instead of replacing.
    r->close();
  }
  // The latest replacement stands first, while the pattern, searched once per case, is listed
  // once.
  EXPECT_EQ(History(u"ReplaceText").front(), u"[$1]");
  EXPECT_EQ(History(u"SearchText"), std::vector<std::u16string>{u"(a.)=(c.)"});
  // Opened again, the dialog offers the account's searched texts.
  searcher->MsgStartSearch(true, u"");
  ASSERT_EQ(searcher->Replacer()->eText->count(), 1);
  EXPECT_EQ(searcher->Replacer()->eText->itemText(0), "(a.)=(c.)");
  EXPECT_EQ(searcher->Replacer()->eReplace->itemText(0), "[$1]");
}

TEST_F(TSearchDialogTest, ReplaceAllWithGroupsSubstitutesPerMatch) {
  edit->SetText(u"a1 b2 c3");
  At(0, 0);
  searcher->MsgStartSearch(true, u"");
  TWMEReplacer *r = searcher->Replacer();
  r->cbRegExp->setChecked(true);
  SetText(r->eText, "([a-z])([0-9])");
  SetText(r->eReplace, "$2$1");
  r->bReplaceAll->click();
  // The groups are taken from the match being replaced: "a1" has "a" and "1" and becomes "1a",
  // "b2" becomes "2b".
  EXPECT_EQ(Text(), u"1a 2b 3c");
  EXPECT_EQ(boxes->Texts.back(), u"3 replaces were made");
}

TEST_F(TSearchDialogTest, InSelectionBoxesFollowTheSelectionAndTheDialogReopensWhereItWas) {
  edit->SetText(u"one two");
  searcher->MsgStartSearch(false, u"");
  EXPECT_FALSE(searcher->Finder()->cbSelected->isEnabled());
  EXPECT_FALSE(searcher->Finder()->cbSelected->isChecked());
  SelectRange(0, 0, 0, 3);
  searcher->MsgStartSearch(false, u"");
  EXPECT_TRUE(searcher->Finder()->cbSelected->isEnabled());
  searcher->Finder()->cbSelected->setChecked(true);
  // With the selection gone, the replacer opened next must start with its box disabled and
  // unchecked, although the finder's was checked.
  edit->Caret().DeselectAll();
  searcher->MsgStartSearch(true, u"");  // the finder closes, the replacer opens
  EXPECT_FALSE(searcher->Finder());
  EXPECT_FALSE(searcher->Replacer()->cbSelected->isEnabled());
  EXPECT_FALSE(searcher->Replacer()->cbSelected->isChecked());
  searcher->Replacer()->move(120, 90);
  // The position is read back rather than assumed to be 120, 90, since the window system may place
  // the window differently.
  const QPoint at = searcher->Replacer()->pos();
  searcher->Replacer()->close();
  EXPECT_FALSE(searcher->Replacer());
  EXPECT_EQ(lastX, at.x());
  EXPECT_EQ(lastY, at.y());
  searcher->MsgStartSearch(true, u"");
  EXPECT_EQ(searcher->Replacer()->pos(), at);
}

// The dialogs are the owner's children: a window that goes before its
// searcher frees them, and the searcher's end must not free them again.
TEST_F(TSearchDialogTest, ASearcherOutlivingItsOwnerAndDialogsEndsCleanly) {
  auto owner = std::make_unique<QWidget>();
  auto own = std::make_unique<TWMESearcher>(owner.get(), u"ReplaceText", u"SearchText", &lastY, &lastX, edit.get());
  own->MsgStartSearch(false, u"");
  ASSERT_TRUE(own->Finder());
  // Frees the finder as a child widget; the searcher's QPointer turns null by itself, so its
  // destructor has nothing left to delete.
  owner.reset();
  EXPECT_EQ(own->Finder(), nullptr);
  own.reset();
}

}  // namespace
