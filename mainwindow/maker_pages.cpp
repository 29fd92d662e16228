/*
 * Builds page addresses by appending to the configured site, and tells web addresses by their
 * scheme.
 */
#include "mainwindow/maker_pages.h"

#include "foundation/app_hooker.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"

std::u16string MakerFaqUrl(int Language) {
  const std::u16string site = MakerWebsite();
  // Joined, not formatted: the site's address may hold "%" escapes.
  return site.empty() ? site : site + u"faq.php?lang=" + GetLanguageCode(Language);
}

std::u16string MakerWizardsUrl() {
  const std::u16string site = MakerWebsite();
  return site.empty() ? site : site + u"wizards/";
}

bool IsWebAddress(const std::u16string &Address) {
  const std::u16string lower = LowerCaseW(Address);
  return lower.rfind(u"https://", 0) == 0 || lower.rfind(u"http://", 0) == 0;
}
