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
    ASSERT_TRUE(mb.BeginWrite());
    TMemoryStream s(std::string("From: Ann Example <ann@shop.test>\r\nTo: Me Myself <me@home.test>\r\n"
                                "Subject: Re: Spring offers\r\n\r\nbody\r\n"));
    s.Seek(0, soBeginning);
    const std::int32_t idx = mb.StoreMsgExMemo(&s, "", 0, 0, u"");
    fMsg = mb.GetMsgHeader(idx, fInbox);
    mb.EndWrite();
    ASSERT_NE(fMsg, nullptr);
    fMsg->IncUse();
  }
  void TearDown() override {
    if (fMsg) fMsg->DecUse();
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
  EXPECT_GE(d.NameBox()->findText("Re: Spring offers"), 0);
  EXPECT_EQ(d.SenderEdit()->currentText(), "ann@shop.test");
  EXPECT_GE(d.SenderEdit()->findText("Ann Example <ann@shop.test>"), 0);
  EXPECT_EQ(d.SubjectEdit()->text(), "Spring offers");
  EXPECT_EQ(d.RecipientEdit()->currentText(), "me@home.test");
  EXPECT_EQ(d.FolderEdit()->text(), "Ann Example");
  EXPECT_TRUE(d.SenderBox()->isChecked());
  EXPECT_FALSE(d.SubjectEdit()->isEnabled());
  EXPECT_TRUE(d.OkButton()->isEnabled());
  d.FolderEdit()->clear();
  EXPECT_FALSE(d.OkButton()->isEnabled());
  EXPECT_FALSE(d.EditButton()->isEnabled());
  // Flag and unflag exclude each other, as do park and unpark.
  d.FlagBox()->setChecked(true);
  d.UnflagBox()->setChecked(true);
  EXPECT_FALSE(d.FlagBox()->isChecked());
  d.ParkBox()->setChecked(true);
  d.UnparkBox()->setChecked(true);
  EXPECT_FALSE(d.ParkBox()->isChecked());
}

TEST_F(FilterCreatorTest, BlankDetectTextsStillMoveAndAMissingFolderIsMade) {
  TFilterCreator d;
  d.SetData(fMsg, u"", u"");
  for (QCheckBox *b : {d.SenderBox(), d.SubjectBox(), d.RecipientBox()}) b->setChecked(true);
  d.SenderEdit()->setEditText("  ");
  d.SubjectEdit()->clear();
  d.RecipientEdit()->setEditText("");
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
  EXPECT_EQ(move->FFolder, made->FullUserNameSearchable());
  TMsgFilterList *set = AccountFilterStore(*fUser)->GetFilterSet(1);
  ASSERT_GE(set->Count(), 1);
  EXPECT_EQ(set->GetFilter(0), f);
  EXPECT_EQ(f->Name(), u"Ann Example");
}

TEST_F(FilterCreatorTest, DetectTextsBecomeConditionsAndEditOpensTheEditor) {
  TFilterCreator d;
  d.SetData(fMsg, u"", u"");
  d.SubjectBox()->setChecked(true);
  d.UseFor(3)->setChecked(true);
  d.FolderEdit()->setText("Inbox");
  TMessageFilter *opened = nullptr;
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
  EXPECT_EQ(AccountFilterStore(*fUser)->GetFilterSet(3)->GetFilter(0), d.Created());
}

TEST_F(FilterCreatorTest, EditOpensTheSortingOfficeOnTheNewFilter) {
  TFilterCreator d;
  d.SetData(fMsg, u"Ann Example <ann@shop.test>", u"Me Myself <me@home.test>");
  d.UseFor(1)->setChecked(true);
  d.FolderEdit()->setText("Inbox");
  d.EditButton()->click();
  ASSERT_NE(d.Created(), nullptr);
  TActionEditor *e = TActionEditor::Instance();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->LastUser, fUser);
  EXPECT_EQ(e->CurFilter, d.Created());
  EXPECT_EQ(e->NameEdit()->text().toStdU16String(), d.Created()->Name());
  e->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TActionEditor::Instance(), nullptr);
}

}  // namespace
