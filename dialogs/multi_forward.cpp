/*
 * Combines one mode bit with at most one delivery bit into the flags word, and picks the delivery
 * that suits the account.
 */
#include "dialogs/multi_forward.h"

#include "model/account.h"
#include "model/account_settings.h"

int MultiForwardFlags(TMultiFwdMode Mode, TMultiFwdDelivery Delivery) {
  int Flags = Mode == mfmMime ? kMultiFwdMime : Mode == mfmSeparate ? kMultiFwdSeparate : kMultiFwdAddress;
  // Queueing adds no bit: mfmMime gives 2 when queued and 0x42 for drafts.
  if (Delivery == mfdSendNow) Flags |= kMultiFwdSendNow;
  if (Delivery == mfdDrafts) Flags |= kMultiFwdDrafts;
  return Flags;
}

TMultiFwdDelivery DefaultMultiFwdDelivery(TUser *U) {
  return U && TAccountSettings(*U).Get_DeferredSend() ? mfdQueue : mfdSendNow;
}
