// "Forward of multiple messages" offscreen: the flags of each choice, the
// delivery an account that queues starts with, and the address history.

#include "dialogs/ui/multi_forwarder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "config/input_history.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"

namespace {

using MultiForwarderTest = AccountFixture;

// Answers the modal dialog once it shows: Act gets it, then OK or Cancel.
void Answer(std::function<void(TMultiForwarder &)> Act, bool Ok) {
  // The zero timer fires inside the event loop that exec starts, so Answer has to be called before
  // the dialog is opened.
  QTimer::singleShot(0, [Act, Ok] {
    auto *D = dynamic_cast<TMultiForwarder *>(QApplication::activeModalWidget());
    if (!D) return;
    if (Act) Act(*D);
    if (Ok)
      D->accept();
    else
      D->reject();
  });
}

TEST_F(MultiForwarderTest, TheAnswerFlagsOfEachChoice) {
  TUser *Now = AddWithDir(u"Now");
  TUser *Later = AddWithDir(u"Later");
  // An account that defers sending starts on another delivery than "send immediately", so the same
  // untouched OK gives flags without kMultiFwdSendNow for Later and with it for Now.
  TAccountSettings(*Later).Set_DeferredSend(true);
  struct Case {
    const char *Name;
    TUser *U;
    std::function<void(TMultiForwarder &)> Act;
    int Want;
  } Cases[] = {
      {"an account that queues, OK at once", Later, {}, kMultiFwdSeparate},
      {"an account that sends, OK at once", Now, {}, kMultiFwdSeparate | kMultiFwdSendNow},
      {"separate editors saved as drafts", Now, [](TMultiForwarder &D) { D.cbDelivery->setCurrentIndex(mfdDrafts); },
       0x41},
      {"as attachments, the delivery kept", Now, [](TMultiForwarder &D) { D.rbForwardMIME->click(); },
       kMultiFwdMime | kMultiFwdSendNow},
      {"to addresses, queued", Now,
       [](TMultiForwarder &D) {
         D.cbSingle->click();
         D.cbDelivery->setCurrentIndex(mfdQueue);
       },
       kMultiFwdAddress},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh history for each case keeps an address stored by one OK out of the next dialog.
    TInputHistory H;
    std::u16string Address;
    Answer(C.Act, true);
    EXPECT_EQ(AskMultiForward(C.U, Address, &H, nullptr), C.Want);
  }
}

TEST_F(MultiForwarderTest, CancelAnswersNothingAndKeepsNoHistory) {
  TUser *U = AddWithDir(u"Work");
  TInputHistory H;
  // The preset text shows whether a cancelled dialog writes to the caller's string; the address
  // typed in the dialog must reach neither it nor the history.
  std::u16string Address = u"kept";
  Answer(
      [](TMultiForwarder &D) {
        D.cbSingle->click();
        D.SetAddress(u"ann@example.test");
      },
      false);
  EXPECT_EQ(AskMultiForward(U, Address, &H, nullptr), 0);
  EXPECT_EQ(Address, u"kept");
  EXPECT_EQ(H.GetItemCount(u"FwdAddr"), 0);
}

TEST_F(MultiForwarderTest, TheAddressHistoryOffersTheLastAddress) {
  TUser *U = AddWithDir(u"Work");
  TInputHistory H;
  H.Add(u"FwdAddr", u"old@example.test");
  std::u16string Address;
  QStringList Offered;
  Answer(
      [&](TMultiForwarder &D) {
        // The address field opens disabled because separate editors are the starting choice;
        // clicking cbSingle enables it.
        EXPECT_FALSE(D.eAddr->isEnabled());
        D.cbSingle->click();
        EXPECT_TRUE(D.eAddr->isEnabled());
        // The blanks around the address check the trimming: the returned text and the stored entry
        // both have to come without them.
        D.SetAddress(u"  ann@example.test ");
      },
      true);
  EXPECT_EQ(AskMultiForward(U, Address, &H, nullptr), kMultiFwdAddress | kMultiFwdSendNow);
  EXPECT_EQ(Address, u"ann@example.test");
  // A second dialog over the same history shows the order of the entries: the address just
  // confirmed comes before the one added earlier.
  TMultiForwarder Again(U, &H);
  ASSERT_GE(Again.eAddr->count(), 2);
  EXPECT_EQ(Again.eAddr->itemText(0), QStringLiteral("ann@example.test"));
  EXPECT_EQ(Again.eAddr->itemText(1), QStringLiteral("old@example.test"));
}

}  // namespace
