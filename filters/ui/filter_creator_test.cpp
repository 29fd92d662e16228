/*
 * Runs the dialog on one stored message and checks the fields it fills, the filter it makes and
 * the folder it targets. The fixture builds an account with a filter database, an Inbox and that
 * message. A test makes its own dialog, calls SetData, changes widgets through the accessors and
 * clicks OK or Edit where a filter is wanted. The outcome is read from Created(), TargetFolder()
 * and the account's filter sets; LoadItems comes before the filter's actions are looked at.
 */
#include "filters/ui/filter_creator.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "filters/ui/sorting_office.h"
#include "model/account_filters.h"

namespace {

class FilterCreatorTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    InstallFilterRunHooks();
    fUser = NewUser(u"Acc");
    RootUser() = fUser;
    UsersList().push_back(fUser);
    AccountFilters(*fUser).CreateFilterDB(Utf8ToUtf16(fDir + "Acc.ERB"));
    fInbox = NewTreeFolder(fUser, u"Inbox");
    TUnixMsgBase mb(fInbox);
    // An ASSERT that fails here leaves SetUp early with fMsg still null; the test body is then
    // skipped, but TearDown runs.
    ASSERT_TRUE(mb.BeginWrite());
    TMemoryStream s(std::string("From: Ann Example <ann@shop.test>\r\nTo: Me Myself <me@home.test>\r\n"
                                "Subject: Re: Spring offers\r\n\r\nbody\r\n"));
    s.Seek(0, soBeginning);
    const std::int32_t idx = mb.StoreMsgExMemo(&s, "", 0, 0, u"");
    // The header is fetched by the index that storing returned, while the message base is still
    // open for writing.
    fMsg = mb.GetMsgHeader(idx, fInbox);
    mb.EndWrite();
    ASSERT_NE(fMsg, nullptr);
    // Holds the message for the whole test; TearDown gives this use back, so the two calls stay
    // paired.
    fMsg->IncUse();
  }
  void TearDown() override {
    // Null when SetUp stopped before the message was read.
    if (fMsg) fMsg->DecUse();
    // Uses fUser, so it comes before the base class teardown.
    AccountFilters(*fUser).UnloadSorting();
    MsgActionsBaseTest::TearDown();
  }
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr;
  TMailMessage *fMsg = nullptr;
};

TEST_F(FilterCreatorTest, MessageFillsNameDetectFieldsAndFolder) {
  TFilterCreator d;
  d.SetData(fMsg, u"Ann Example <ann@shop.test>", u"Me Myself <me@home.test>");
  EXPECT_EQ(d.NameBox()->currentText(), "Ann Example");
  // The subject is offered as a second name and keeps its reply prefix here, while the subject
  // field below has lost it: "Re: Spring offers" becomes "Spring offers".
  EXPECT_GE(d.NameBox()->findText("Re: Spring offers"), 0);
  EXPECT_EQ(d.SenderEdit()->currentText(), "ann@shop.test");
  EXPECT_GE(d.SenderEdit()->findText("Ann Example <ann@shop.test>"), 0);
  EXPECT_EQ(d.SubjectEdit()->text(), "Spring offers");
  EXPECT_EQ(d.RecipientEdit()->currentText(), "me@home.test");
  EXPECT_EQ(d.FolderEdit()->text(), "Ann Example");
  // No box has been touched yet, so these are the states SetData leaves: detection by sender is on
  // and the subject text is disabled.
  EXPECT_TRUE(d.SenderBox()->isChecked());
  EXPECT_FALSE(d.SubjectEdit()->isEnabled());
  EXPECT_TRUE(d.OkButton()->isEnabled());
  // Nothing else changes, so the empty folder name alone disables both buttons.
  d.FolderEdit()->clear();
  EXPECT_FALSE(d.OkButton()->isEnabled());
  EXPECT_FALSE(d.EditButton()->isEnabled());
  // Flag and unflag exclude each other, as do park and unpark.
  d.FlagBox()->setChecked(true);
  // setChecked emits toggled but not clicked, so the exclusion has to follow the change of state,
  // not the mouse click.
  d.UnflagBox()->setChecked(true);
  EXPECT_FALSE(d.FlagBox()->isChecked());
  d.ParkBox()->setChecked(true);
  d.UnparkBox()->setChecked(true);
  EXPECT_FALSE(d.ParkBox()->isChecked());
}

TEST_F(FilterCreatorTest, BlankDetectTextsStillMoveAndAMissingFolderIsMade) {
  TFilterCreator d;
  d.SetData(fMsg, u"", u"");
  // All three detections are ticked while their texts are blank (two spaces, nothing, nothing). A
  // blank text must add no condition, so the filter text stays empty and the move is the only
  // action.
  for (QCheckBox *b : {d.SenderBox(), d.SubjectBox(), d.RecipientBox()}) b->setChecked(true);
  d.SenderEdit()->setEditText("  ");
  d.SubjectEdit()->clear();
  d.RecipientEdit()->setEditText("");
  // The C++ literal is the path Shops\Ann. The backslash separates levels, so two folders are
  // made, one inside the other.
  d.FolderEdit()->setText("Shops\\Ann");
  d.OverrideBox()->setChecked(true);
  d.OkButton()->click();
  TMessageFilter *f = d.Created();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->FilterText().empty());
  ASSERT_NE(fUser->Folders->FindSubfolder(u"Shops"), nullptr);
  TMailFolder *made = fUser->Folders->FindSubfolder(u"Shops")->FindSubfolder(u"Ann");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(d.TargetFolder(), made);
  f->LoadItems();
  ASSERT_EQ(f->Count(), 1);
  auto *move = dynamic_cast<TFilterMoveAction *>(f->GetAction(0));
  ASSERT_NE(move, nullptr);
  // The action refers to its folder by the searchable full name and not by pointer, so that name
  // is what has to match.
  EXPECT_EQ(move->FFolder, made->FullUserNameSearchable());
  // No UseFor button was clicked, so set 1 is the choice the dialog starts with for this message.
  TMsgFilterList *set = AccountFilterStore(*fUser)->GetFilterSet(1);
  ASSERT_GE(set->Count(), 1);
  EXPECT_EQ(set->GetFilter(0), f);
  EXPECT_EQ(f->Name(), u"Ann Example");
}

TEST_F(FilterCreatorTest, DetectTextsBecomeConditionsAndEditOpensTheEditor) {
  TFilterCreator d;
  // Both list texts are empty, yet the sender's address is expected in the filter text below, so
  // it has to come from the message itself.
  d.SetData(fMsg, u"", u"");
  d.SubjectBox()->setChecked(true);
  d.UseFor(3)->setChecked(true);
  d.FolderEdit()->setText("Inbox");
  TMessageFilter *opened = nullptr;
  // Replaces the default editor, so that the test sees which account and filter are handed over
  // without opening a window.
  d.OpenEditor = [&](TUser *U, TMessageFilter *F) {
    EXPECT_EQ(U, fUser);
    opened = F;
  };
  d.EditButton()->click();
  ASSERT_NE(d.Created(), nullptr);
  EXPECT_EQ(opened, d.Created());
  EXPECT_EQ(d.TargetFolder(), fInbox) << "an existing folder is used";
  const std::u16string text = d.Created()->FilterText();
  EXPECT_NE(text.find(u"ann@shop.test"), std::u16string::npos);
  EXPECT_NE(text.find(u"Spring offers"), std::u16string::npos);
  // UseFor counts from 1 and its number is the filter set's number: button 3 stores into set 3.
  EXPECT_EQ(AccountFilterStore(*fUser)->GetFilterSet(3)->GetFilter(0), d.Created());
}

TEST_F(FilterCreatorTest, ColourGroupsAreOfferedDefaultFirstAndTheChosenOneIsAssigned) {
  // The hook is global, so its former value is kept here and put back after the last case.
  const auto oldGroups = ColourGroupListHook();
  struct TCase {
    const char *Name;
    std::vector<TColourGroupEntry> Groups;
    QStringList Shown;
    int Choose;  // -1: the box stays clear
    std::uint32_t Assigned;
  } cases[] = {
      {"no groups", {}, {}, -1, 0},
      {"the second group", {{0, u""}, {7, u"Work"}, {9, u"Family"}}, {" ", "Work", "Family"}, 1, 7},
      {"the default group", {{3, u"Plain"}, {7, u"Work"}}, {"Plain", "Work"}, 0, 3},
      {"box left clear", {{0, u""}, {7, u"Work"}}, {" ", "Work"}, -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ColourGroupListHook() = [&c] { return c.Groups; };
    TFilterCreator d;
    d.SetData(fMsg, u"", u"");
    QStringList shown;
    for (int i = 0; i < d.ColourGroupList()->count(); ++i) shown << d.ColourGroupList()->itemText(i);
    // A group without a name is listed as a single space, so {0, ""} shows as " ".
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(d.ColourBox()->isEnabled(), !c.Groups.empty());
    if (!c.Groups.empty()) {
      EXPECT_EQ(d.ColourGroupList()->currentIndex(), 0) << "the first group is chosen";
    }
    EXPECT_FALSE(d.ColourGroupList()->isEnabled()) << "the list waits for the box";
    if (c.Choose >= 0) {
      d.ColourBox()->setChecked(true);
      EXPECT_TRUE(d.ColourGroupList()->isEnabled());
      // Choose is a position in the list while Assigned is the group's own number: position 1 of
      // the groups 0, 7 and 9 must give 7.
      d.ColourGroupList()->setCurrentIndex(c.Choose);
    }
    d.OkButton()->click();
    TMessageFilter *f = d.Created();
    ASSERT_NE(f, nullptr);
    f->LoadItems();
    // Stays null when no colour action is found, which is what the cases with a clear box expect.
    TFilterSetColourAction *colour = nullptr;
    for (int i = 0; i < f->Count(); ++i)
      if (auto *a = dynamic_cast<TFilterSetColourAction *>(f->GetAction(i))) colour = a;
    if (c.Choose < 0) {
      EXPECT_EQ(colour, nullptr);
    } else {
      ASSERT_NE(colour, nullptr);
      EXPECT_EQ(colour->CGroup, c.Assigned);
      // The colour comes after the move.
      EXPECT_NE(dynamic_cast<TFilterMoveAction *>(f->GetAction(0)), nullptr);
    }
  }
  ColourGroupListHook() = oldGroups;
}

TEST_F(FilterCreatorTest, EditOpensTheSortingOfficeOnTheNewFilter) {
  TFilterCreator d;
  d.SetData(fMsg, u"Ann Example <ann@shop.test>", u"Me Myself <me@home.test>");
  d.UseFor(1)->setChecked(true);
  d.FolderEdit()->setText("Inbox");
  // OpenEditor is left unset here, so the click takes the default way into the sorting office.
  d.EditButton()->click();
  ASSERT_NE(d.Created(), nullptr);
  TActionEditor *e = TActionEditor::Instance();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->LastUser, fUser);
  EXPECT_EQ(e->CurFilter, d.Created());
  EXPECT_EQ(e->NameEdit()->text().toStdU16String(), d.Created()->Name());
  e->reject();
  // No event loop runs in the test, so the deferred deletion is delivered by hand; the instance is
  // gone only after that.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TActionEditor::Instance(), nullptr);
}

}  // namespace
