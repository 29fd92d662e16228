#include "texteditor/ui/search_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "foundation/message_boxes.h"
#include "texteditor/editor_test_support.h"

namespace {

class TFakeHistories : public TSearchHistories {
public:
  std::map<std::u16string, std::vector<std::u16string>> Lists;
  std::vector<std::u16string> Items(const std::u16string &ID) override { return Lists[ID]; }
  void Add(const std::u16string &ID, const std::u16string &Text) override {
    auto &l = Lists[ID];
    l.insert(l.begin(), Text);
  }
};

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
    searcher = std::make_unique<TWMESearcher>(nullptr, u"ReplaceText", u"SearchText", &lastY, &lastX, edit.get());
    searcher->OnUserNeeded = [this] { return &histories; };
  }
  void TearDown() override {
    searcher.reset();
    SetMessageBoxPresenter(nullptr);
    TEditorTestBase::TearDown();
  }
  std::u16string Text() {
    std::u16string out;
    for (int i = 0; i < edit->Processor().GetLineCount(); ++i) out += (i ? u"\r" : u"") + edit->Processor().GetLine(i);
    return out;
  }
  static void SetText(QComboBox *B, const char *T) { B->setEditText(QString::fromUtf8(T)); }
  int lastX = -100, lastY = 0;
  TFakeHistories histories;
  std::shared_ptr<TBoxes> boxes = std::make_shared<TBoxes>();
  std::unique_ptr<TWMESearcher> searcher;
};

TEST_F(TSearchDialogTest, ChangingOnlyAnOptionStartsANewSearch) {
  edit->SetText(u"ab Ab ab");
  searcher->MsgStartSearch(false, u"");
  TWMEFinder *f = searcher->Finder();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->windowTitle(), "Find text");
  SetText(f->eText, "ab");
  f->bSearch->click();
  const int first = edit->Caret().CharPos();
  f->bSearch->click();
  EXPECT_NE(edit->Caret().CharPos(), first);  // stepped to the next match
  EXPECT_EQ(histories.Lists[u"SearchText"].size(), 1u);
  f->cbCaseSensitive->setChecked(true);
  f->bSearch->click();
  EXPECT_EQ(histories.Lists[u"SearchText"].size(), 2u);  // announced again: a new search
  EXPECT_EQ(f->fLastOptions & mesoCaseSensitive, static_cast<unsigned>(mesoCaseSensitive));
  // A missing text: message 541 over the dialog, which stays.
  SetText(f->eText, "zz");
  f->bSearch->click();
  ASSERT_EQ(boxes->Texts.size(), 1u);
  EXPECT_EQ(boxes->Texts[0], u"Search string \"zz\" not found");
  EXPECT_TRUE(f->isVisible());
}

TEST_F(TSearchDialogTest, TheFirstReplaceOnlyFindsAndGroupsAreSubstituted) {
  struct {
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
    r->close();
  }
  EXPECT_EQ(histories.Lists[u"ReplaceText"].front(), u"[$1]");
  EXPECT_EQ(histories.Lists[u"SearchText"].front(), u"(a.)=(c.)");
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
  edit->Caret().DeselectAll();
  searcher->MsgStartSearch(true, u"");  // the finder closes, the replacer opens
  EXPECT_FALSE(searcher->Finder());
  EXPECT_FALSE(searcher->Replacer()->cbSelected->isEnabled());
  EXPECT_FALSE(searcher->Replacer()->cbSelected->isChecked());
  searcher->Replacer()->move(120, 90);
  const QPoint at = searcher->Replacer()->pos();
  searcher->Replacer()->close();
  EXPECT_FALSE(searcher->Replacer());
  EXPECT_EQ(lastX, at.x());
  EXPECT_EQ(lastY, at.y());
  searcher->MsgStartSearch(true, u"");
  EXPECT_EQ(searcher->Replacer()->pos(), at);
}

}  // namespace
