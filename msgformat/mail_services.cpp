#include "msgformat/mail_services.h"

TSortingOfficeServices &SortingOfficeServices() {
  static TSortingOfficeServices services;
  return services;
}

TTemplateServices &TemplateServices() {
  static TTemplateServices services;
  return services;
}

TOrganizerServices &OrganizerServices() {
  static TOrganizerServices services;
  return services;
}

std::u16string DelayedSendUrl(const std::u16string &MsgId, const std::u16string &OutboxName) {
  return u"msgid:" + MsgId + u"?folder=" + OutboxName;
}
