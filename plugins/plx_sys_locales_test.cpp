/*
 * Builds the language table, looks names up in it directly and through the templates' date macro,
 * and empties it again. The table is shared by the whole process, so each test fills it first and
 * clears it last.
 */
#include "plugins/plx_sys_locales.h"

#include <gtest/gtest.h>

#include "foundation/date_time.h"
#include "platform/utf.h"
#include "templates/builtin_macros.h"
#include "templates/template_processor.h"

namespace {

TEST(SysLocales, LanguageNamesFindTheirFirstSpecificLocaleAndOthersTheUserDefault) {
  InitializeSysLocales();
  const struct {
    const char16_t *Name;
    std::uint32_t Want;
  } cases[] = {
      {u" de ", 0x0407}, {u"DE", 0x0407}, {u"en", 0x0409}, {u"fr", 0x040C},
      {u"xx", kUserDefaultLocale}, {u"", kUserDefaultLocale}, {u"d\u00e9", kUserDefaultLocale},
  };
  // The name with a letter beyond ASCII is reduced to an empty one, which the table never holds. A
  // failure prints the name's length, 4 for " de ".
  for (const auto &c : cases) EXPECT_EQ(SysLocaleOfLanguage(c.Name), c.Want) << std::u16string(c.Name).size();
  FinalizeSysLocales();
  EXPECT_EQ(SysLocaleOfLanguage(u"de"), kUserDefaultLocale) << "the table is gone after shutdown";
}

// The date macros' picture with a language: the names come from the
// language's locale in the table; a name not in it keeps the program's own.
TEST(SysLocales, DatePicturesWithALanguageUseItsLocalesNames) {
  InitializeSysLocales();
  TTemplateProcessor p;
  p.HasOriginal = true;
  TDateTime d = 0;
  // 5 March 2024 was a Tuesday, which the expected texts give in German, French and the program's
  // own English.
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, d));
  p.SetFloat(tvOrigDate, d);
  const struct {
    const char16_t *Template, *Expected;
  } cases[] = {
      {u"%ODATE('dddd d mmmm yyyy', ' de ')", u"Dienstag 5 M\u00e4rz 2024"},
      {u"%ODATE('dddd d mmmm yyyy', FR)", u"mardi 5 mars 2024"},
      {u"%ODATE('dddd d mmmm yyyy', xx)", u"Tuesday 5 March 2024"},
      {u"%ODATE('dd.mm.yyyy', de)", u"05.03.2024"},
  };
  // Compared as UTF-8 so that a failure prints readable text.
  for (const auto &c : cases) EXPECT_EQ(Utf16ToUtf8(p.Parse(c.Template)), Utf16ToUtf8(c.Expected)) << Utf16ToUtf8(c.Template);
  FinalizeSysLocales();
}

}  // namespace
