#include "dialogs/confirmation_box.h"

#include "foundation/message_boxes.h"
#include "foundation/startup_mgr.h"

TConfirmationBoxPresenter &ConfirmationBoxPresenter() {
  static TConfirmationBoxPresenter presenter;
  return presenter;
}

int ShowConfirmationBox(const TConfirmationRequest &Request) {
  if (const TConfirmationBoxPresenter &p = ConfirmationBoxPresenter()) return p(Request);
  // The button set, icon and default button bits are the message box's own.
  return MessageBoxCaption(Request.Message, Request.Flags & 0xFFF, Request.Owner, Request.Caption);
}

namespace {

void InstallConfirmationBox() { AccountDialogServices().ConfirmationDlgShowWith = ShowConfirmationBox; }

TStartupRegistration gInstallConfirmationBox(InstallConfirmationBox, slmAppCreated, 2, u"InstallConfirmationBox");

}  // namespace
