// The address book window's messages from quick templates: one new message
// to the selection, or a mass mailing of one message per contact into the
// account's Outbox.

#include <QApplication>
#include <algorithm>

#include "addrbook/address_item.h"
#include "addrbook/mass_mailing.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/mass_mailer.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "model/model_services.h"
#include "model/template_stores.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

TUser *MainWindowAccount() {
  TMailFolder *F = MainWindowServices().CurrentFolder();
  return F ? F->User : nullptr;
}

}  // namespace

// Q is looked up by address among the templates offered at this moment; one that is no longer
// offered ends the command without a message. A single message goes out through WriteMessage,
// while a mass mailing asks first in its own dialog.
void TAddrWindow::NewQTClick(TQTemplate *Q, bool MassMailing) {
  if (!Q) return;
  try {
    TUser *current = MainWindowAccount();
    const std::vector<TQTemplate *> offered = CollectNewMessageTemplates(ChooseAccount(current, 0), current);
    if (std::find(offered.begin(), offered.end(), Q) == offered.end()) return;
    if (!MassMailing) {
      WriteMessage(MessageRecipients(xTree->hasFocus()), Q->Template());
      return;
    }
    // The inner handler gives failures of the mass mailing dialog and its run a log code of their
    // own, apart from the code for the steps before it.
    try {
      TMassMailer D(this);
      D.SetList(offered, Q, true, ChooseAccount(current, kChooseOpen | kChooseAsk));
      if (ExecMassMailer(D) != QDialog::Accepted) return;
      if (TQTemplate *T = D.CurrentTemplate()) RunMassMailing(T->Template(), D.CurrentUser(), D.AfterMake());
    } catch (const std::exception &e) {
      WriteExLog(u"AddrBook", u"20", &e);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"21", &e);
  }
}

void TAddrWindow::RunMassMailing(const std::u16string &Template, TUser *Account, TMsgAutoMakerAction Action) {
  try {
    bool wholeBook = false;
    TAddressGroup *group = nullptr;
    std::vector<TAddressItem *> L = ClipboardEntries(wholeBook, group);
    TUser *U = Account ? ChooseAccount(Account, kChooseOpen | kChooseAsk) : nullptr;
    // Without an account the list is emptied, so that the test below stops at L.empty() and does
    // not read Outbox through a null U.
    if (!U) L.clear();
    if (L.empty() || !U->Outbox) {
      QApplication::beep();
      return;
    }
    try {
      std::vector<TAddressItem *> distinct = SkipDuplicateRecipients(L);
      // A shorter list means that some recipients repeat. Yes mails the list without repeats, No
      // keeps L as it was, and Cancel returns before a message is made.
      if (distinct.size() < L.size()) {
        const int answer = AskYesNoCancel(GetLngString(6510), 0);
        if (answer == IDCANCEL) return;
        if (answer == IDYES) L = std::move(distinct);
      }
    } catch (const std::exception &e) {
      WriteExLog(u"AddrBook", u"17", &e);
      return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TMassMailingResult R = MakeMassMailing(*U, Template, Action, L);
    QApplication::restoreOverrideCursor();
    // Each stored message has told the Outbox's lists already.
    if (R.Failed) {
      WriteExLog(u"AddrBook", u"18");
      ErrorBox(FormatW(GetLngString(6511), {R.FailedRecipient}), 0);
    }
  } catch (const std::exception &e) {
    // An exception from MakeMassMailing jumps over the restore that follows it, which would leave
    // the hourglass standing. The test is needed because an earlier failure comes here with no
    // cursor set.
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    WriteExLog(u"AddrBook", u"19", &e);
  }
}
