#include "plugins/plx_sys_locales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/startup_mgr.h"
#include "templates/builtin_macros.h"

namespace {

// Upper-case ISO 639 name → locale identifier; written only by the start-up
// and shutdown steps, before and after other threads run.
std::map<std::string, std::uint32_t> &Table() {
  static std::map<std::string, std::uint32_t> table;
  return table;
}

std::string UpperTrimmedAscii(const std::u16string &Name) {
  std::size_t b = 0, e = Name.size();
  while (b < e && Name[b] <= u' ') ++b;
  while (e > b && Name[e - 1] <= u' ') --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    const char16_t c = Name[i];
    if (c >= 0x80) return {};  // no language name has such a letter
    out += static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c);
  }
  return out;
}

TStartupRegistration gSteps[] = {
    {InitializeSysLocales, slmStartImmediately, 171, u"InitializeSysLocales"},
    {FinalizeSysLocales, slmShutdown, 16630, u"FinalizeSysLocales"},
};

// The date macros of templates find the locale of a language name here.
struct TFillTemplateLocales {
  TFillTemplateLocales() { TemplateLocaleServices().LocaleOfLanguage = SysLocaleOfLanguage; }
} gFillTemplateLocales;

}  // namespace

void InitializeSysLocales() {
  // Specific locales only (a sublanguage besides the language), in the order
  // of their identifiers, so that a name keeps its lowest one ("DE" 0x0407).
  std::vector<std::pair<std::uint32_t, std::string>> found;
  const std::int32_t n = uloc_countAvailable();
  for (std::int32_t i = 0; i < n; ++i) {
    const char *locale = uloc_getAvailable(i);
    char lang[ULOC_LANG_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    const std::int32_t len = uloc_getLanguage(locale, lang, sizeof lang, &err);
    if (U_FAILURE(err) || len <= 0 || len >= static_cast<std::int32_t>(sizeof lang)) continue;
    const std::uint32_t lcid = uloc_getLCID(locale);
    if ((lcid >> 10) == 0) continue;
    found.emplace_back(lcid, UpperTrimmedAscii(std::u16string(lang, lang + len)));
  }
  std::sort(found.begin(), found.end());
  auto &table = Table();
  table.clear();
  for (auto &[lcid, name] : found)
    if (!name.empty()) table.emplace(std::move(name), lcid);  // a name present keeps its first locale
}

void FinalizeSysLocales() { Table().clear(); }

std::uint32_t SysLocaleOfLanguage(const std::u16string &Name) {
  const auto &table = Table();
  auto it = table.find(UpperTrimmedAscii(Name));
  return it == table.end() ? kUserDefaultLocale : it->second;
}
