#include "foundation/dep_status.h"

#include <gtest/gtest.h>

#include "foundation/neighbour_services.h"

namespace {

const char kCpuWithNx[] =
    "processor\t: 0\nvendor_id\t: GenuineIntel\nflags\t\t: fpu vme pae nx syscall lm\n";
const char kCpuWithoutNx[] = "processor\t: 0\nflags\t\t: fpu vme pae syscall lm nxe_like\n";
const char kMapsClean[] =
    "55d0c0000000-55d0c0021000 rw-p 00000000 00:00 0                          [heap]\n"
    "7ffc9a000000-7ffc9a021000 rw-p 00000000 00:00 0                          [stack]\n"
    "7f0000000000-7f0000001000 r-xp 00000000 08:01 1234                       /usr/lib/libc.so.6\n";
const char kMapsExecStack[] =
    "55d0c0000000-55d0c0021000 rw-p 00000000 00:00 0                          [heap]\n"
    "7ffc9a000000-7ffc9a021000 rwxp 00000000 00:00 0                          [stack]\n";
// One blank before the name reads the same as the padded lines above, since the fields are split
// at runs of blanks.
const char kMapsExecHeap[] = "55d0c0000000-55d0c0021000 rwxp 00000000 00:00 0 [heap]\n";

TEST(DepStatus, IsReadFromCpuFlagsAndMappings) {
  struct TCase {
    const char *CpuInfo;
    const char *Maps;
    int Status;
  } cases[] = {
      {kCpuWithNx, kMapsClean, 2},
      {kCpuWithNx, kMapsExecStack, 1},
      {kCpuWithNx, kMapsExecHeap, 1},
      {kCpuWithoutNx, kMapsClean, 0},  // "nxe_like" is not the flag
      {"", "", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(DepStatusFromProcTexts(c.CpuInfo, c.Maps), c.Status) << c.Maps;
}

TEST(DepStatus, SetValueOverridesAndNamesItsCaption) {
  // The hook belongs to the whole process, so the test puts it back at its end.
  auto saved = InterfaceServices().GetNamedUIString;
  InterfaceServices().GetNamedUIString = [](const std::u16string &name) { return u"<" + name + u">"; };
  struct TCase {
    int Status;
    std::u16string Caption;
  } cases[] = {{0, u"<DEP_Caption_Missing>"}, {1, u"<DEP_Caption_Disabled>"}, {2, u"<DEP_Caption_OK>"}, {7, u""}};
  for (const auto &c : cases) {
    SetDepStatus(c.Status);
    EXPECT_EQ(GetDepStatus(), c.Status);
    EXPECT_EQ(GetDepStatusCaption(), c.Caption);
  }
  // Without this the 7 of the last row would still be cached and returned below.
  ResetDepStatus();
  const int real = GetDepStatus();
  EXPECT_TRUE(real >= 0 && real <= 2);
  InterfaceServices().GetNamedUIString = saved;
}

TEST(CopyrightLine, CopyrightPrefixBecomesTheSign) {
  EXPECT_EQ(CopyrightLineOf(u"Copyright (C) 2024 The Pellam developers"), u"\u00A92024 The Pellam developers");
  EXPECT_EQ(CopyrightLineOf(u"Copyright (C) 2024"), u"\u00A92024");
  EXPECT_EQ(CopyrightLineOf(u"(C) 2024 someone"), u"(C) 2024 someone");
  EXPECT_EQ(CopyrightLineOf(u""), u"");
}

}  // namespace
