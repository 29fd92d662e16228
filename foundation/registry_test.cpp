/*
 * Writes keys and values through one registry object and reads them back through a second one on
 * the same file, which checks the saved form, the defaults and the refusal of writes.
 */
#include "foundation/registry.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(Registry, IniBackedKeysAndDefaults) {
  const TTempDir temp("reg");
  std::filesystem::path dir = temp.Path();
  std::u16string file = (dir / "registry.ini").u16string();
  {
    TRegistryX reg(file);
    EXPECT_FALSE(reg.OpenKey(u"Software\\Pellam", false));
    ASSERT_TRUE(reg.OpenKey(u"Software\\Pellam", true));
    // LF, '=' and a backslash all have a meaning in the stored form and must come back unchanged.
    reg.WriteString(u"Name", u"line one\nline=two \\ end");
    reg.WriteString(u"Empty", u"");
    ASSERT_TRUE(reg.OpenKey(u"Sub", true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Pellam\\Sub");
  }
  // The first object is gone, so what this one knows comes from the file.
  TRegistryX reg(file);
  // Lower case finds the key saved as Software\Pellam.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\software\\pellam"));
  EXPECT_EQ(reg.Access, KEY_ALL_ACCESS);  // restored for later opens
  EXPECT_EQ(reg.ReadWideStringDef(u"Name", u"def"), u"line one\nline=two \\ end");
  EXPECT_EQ(reg.ReadWideStringDef(u"Empty", u"def"), u"");
  EXPECT_EQ(reg.ReadWideStringDef(u"Missing", u"def", {rrsNoExpand}), u"def");
  EXPECT_EQ(reg.ReadStringDef(u"Missing", u"d2"), u"d2");
  EXPECT_THROW(reg.ReadString(u"Missing"), ERegistryException);
  EXPECT_THROW(reg.WriteString(u"Name", u"x"), ERegistryException);  // opened read-only
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::u16string>{u"Sub"}));
  EXPECT_EQ(reg.GetValueNames().size(), 2u);
  reg.CloseKey();
  EXPECT_EQ(reg.ReadStringDef(u"Name", u"closed"), u"closed");
}
