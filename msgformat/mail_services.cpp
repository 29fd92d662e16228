/*
 * Sets up the three hook tables with PL_HOOK_TABLE and joins message id and folder name into a
 * delayed-send URL.
 */
#include "msgformat/mail_services.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TSortingOfficeServices, SortingOfficeServices)

PL_HOOK_TABLE(TTemplateServices, TemplateServices)

PL_HOOK_TABLE(TOrganizerServices, OrganizerServices)

std::u16string DelayedSendUrl(const std::u16string &MsgId, const std::u16string &OutboxName) {
  return u"msgid:" + MsgId + u"?folder=" + OutboxName;
}
