/*
 * Checks what the map scanner answers: tests write small map texts to a temporary directory, scan
 * them and ask for units, routines and lines. The scanner's constructor does the whole scan, so a
 * test goes straight from construction to lookups. TwoUnitMap gives the well-formed map that
 * several tests share; others write shorter texts around one special case. The last test needs no
 * file and checks how a map's path is made from a module's.
 */
#include "foundation/map_file_parser.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

class MapFileTest : public ::testing::Test {
protected:
  std::string Write(const std::string &Text, const std::string &Name = "prog.map") {
    const std::string path = fDir / Name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a scanner maps it. An existing file of that name is truncated.
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  TTempDir fDir{"mapfile"};
};

// Two units; the first class starts at the given offset.
std::string TwoUnitMap(const std::string &ClassStart) {
  // System holds 0 to 0xFF and MainUnit 0x100 to 0x2FF; the rest of the class, from 0x300 on,
  // belongs to no unit. From 0x100 to 0x11F MainUnit has no symbol yet, and two names share 0x180.
  return " Start         Length     Name                   Class\n"
         " 0001:" + ClassStart + " 00001000H .text                   CODE\n"
         " 0002:00000000 00000100H .data                   DATA\n"
         "\n\nDetailed map of segments\n\n"
         " 0001:00000000 00000100 C=CODE     S=.text    G=(none)   M=System ACBP=A9\n"
         " 0001:00000100 00000200 C=CODE     S=.text    G=(none)   M=MainUnit extra ACBP=A9\n"
         "\n\n  Address         Publics by Name\n\n"
         " 0001:00000010       SysInit\n"
         "\n\n  Address         Publics by Value\n\n"
         " 0001:00000010       SysInit\n"
         " 0001:00000040       System.Move (inline)\n"
         " 0001:00000120       TForm1.Button1Click with blanks(Sender)\n"
         " 0001:00000180       First\n"
         " 0001:00000180       Second\n"
         "\n\nLine numbers for System(System.pas) segment .text\n\n"
         "    10 0001:00000010    11 0001:00000014    12 0001:00000040\n"
         "\nLine numbers for MainUnit(Main Unit.pas) segment .text\n\n"
         "   100 0001:00000120   101 0001:00000130\n"
         "   102 0001:00000180\n";
}

TEST_F(MapFileTest, ClassesAtZeroGiveTheWrittenOffsetsAndAt401000RelativeOnes) {
  for (const std::string start : {"00000000", "00401000"}) {
    SCOPED_TRACE(start);
    // With the class at 00401000 every offset of the map is read from there.
    const std::string text = TwoUnitMap(start);
    TMapScanner m(Write(text));
    // operator[] does not check its index, so the count is asserted first. Five is the by-value
    // table alone: SysInit from the by-name table adds no record.
    ASSERT_EQ(m.ProcNames().Count(), 5u);
    EXPECT_EQ(m.ProcNames()[0].VA, 0x10u);
    std::uint32_t off = 99;
    EXPECT_EQ(m.ProcNameFromAddr(0x48, off), "System.Move ");
    EXPECT_EQ(off, 8u);
    EXPECT_EQ(m.ModuleNameFromAddr(0x48), "System");
    EXPECT_EQ(m.ModuleNameFromAddr(0x150), "MainUnit");
    // 0x100 + 0x200 = 0x300 is MainUnit's exclusive end, so this address is already outside it.
    EXPECT_EQ(m.ModuleNameFromAddr(0x300), "");
    EXPECT_EQ(m.LineNumberFromAddr(0x16, off), 11);
    EXPECT_EQ(off, 2u);
    EXPECT_EQ(m.LineNumberFromAddr(0x135, off), 101);
    EXPECT_FALSE(m.LinkerBug());
    EXPECT_EQ(m.LineNumberErrors(), 0);
  }
}

TEST_F(MapFileTest, VAsOfA401000MapAreRelativeToItsFirstClass) {
  TMapScanner m(Write(" Start Length Name Class\n 0001:00401000 00002000H .text CODE\n"
                      "\nDetailed map of segments\n\nAddress Publics by Name\n\nAddress Publics by Value\n\n"
                      " 0001:00000020 Alpha\n 0001:00000400 Beta\n"));
  ASSERT_EQ(m.ProcNames().Count(), 2u);
  EXPECT_EQ(m.ProcNames()[0].VA, 0x20u);
  EXPECT_EQ(m.ProcNames()[1].VA, 0x400u);
  std::uint32_t off = 0;
  // The segment table is empty here, so there is no unit start to rule the routine out and the
  // nearest symbol below is taken.
  EXPECT_EQ(m.ProcNameFromAddr(0x401, off), "Beta");
  EXPECT_EQ(off, 1u);
}

TEST_F(MapFileTest, AnAddressBelowItsUnitsFirstSymbolHasNoRoutineAndNoLine) {
  TMapScanner m(Write(TwoUnitMap("00000000")));
  std::uint32_t off = 7;
  // 0x108 lies in MainUnit, whose first routine is at 0x120; the nearest
  // routine and line (0x40) belong to System.
  EXPECT_EQ(m.ProcNameFromAddr(0x108, off), "");
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(m.LineNumberFromAddr(0x108, off), 0);
  // Below every symbol at all.
  EXPECT_EQ(m.ProcNameFromAddr(0x4, off), "");
  EXPECT_EQ(m.LineNumberFromAddr(0x4, off), 0);
}

TEST_F(MapFileTest, TwoRoutinesAtOneAddressAnswerTheFirstAfterSorting) {
  TMapScanner m(Write(TwoUnitMap("00000000")));
  // The order of two names at one address is not fixed by this test: it reads which came first and
  // expects the answers to follow.
  std::size_t first = 0;
  while (m.ProcNames()[first].VA != 0x180) ++first;
  const std::string expected = m.MapStringToStr(m.ProcNames()[first].ProcName, true);
  EXPECT_TRUE(expected == "First" || expected == "Second");
  std::uint32_t off = 0;
  EXPECT_EQ(m.ProcNameFromAddr(0x180, off), expected);
  // Between two symbols the nearest one below is the last of the pair.
  const std::string other = expected == "First" ? "Second" : "First";
  EXPECT_EQ(m.ProcNameFromAddr(0x1F0, off), other);
  EXPECT_EQ(off, 0x70u);
}

TEST_F(MapFileTest, MapStringsFollowTheirThreeForms) {
  TMapScanner m(Write(TwoUnitMap("00000000")));
  std::uint32_t off = 0;
  // Routine names run to "(" or the line end, blanks included.
  EXPECT_EQ(m.ProcNameFromAddr(0x120, off), "TForm1.Button1Click with blanks");
  // Unit names stop at the first blank.
  EXPECT_EQ(m.ModuleNameFromAddr(0x120), "MainUnit");
  const char *text = m.Stream()->Memory();
  // A copy for searching only. Map strings must be positions in the mapping, so an offset found
  // here is added to text.
  const std::string all(text, static_cast<std::size_t>(m.Stream()->GetSize()));
  // A "(" string gives its inside, up to ")" or the line end.
  EXPECT_EQ(m.MapStringToStr(text + all.find("(Main Unit.pas)")), "Main Unit.pas");
  EXPECT_EQ(m.MapStringToStr(text + all.find("(Sender)"), true), "Sender");
  EXPECT_EQ(m.MapStringToStr(text + all.find("(none)   M=System"), false), "none");
  EXPECT_EQ(m.MapStringToStr(nullptr), "");
  char small[6];
  // Six bytes hold five characters and the NUL; the length returned is that of the cut text.
  EXPECT_EQ(m.MapStringToBuf(text + all.find("TForm1"), true, small, sizeof small), 5u);
  EXPECT_STREQ(small, "TForm");
}

TEST_F(MapFileTest, DescendingLineOffsetsSetLinkerBugWithTheirBlocksUnit) {
  const std::string text =
      " Start Length Name Class\n 0001:00000000 00001000H .text CODE\n"
      "\nDetailed map of segments\n\nAddress Publics by Name\n\nAddress Publics by Value\n\n 0001:00000010 A\n"
      "\nLine numbers for Good(good.pas) segment .text\n\n    1 0001:00000010     2 0001:00000020\n"
      "\nLine numbers for Broken(broken.pas) segment .text\n\n    5 0001:00000030     6 0001:00000018\n"
      "\nLine numbers for Later(later.pas) segment .text\n\n    7 0001:00000008\n";
  TMapScanner m(Write(text));
  EXPECT_TRUE(m.LinkerBug());
  EXPECT_EQ(m.LinkerBugUnitName(), "Broken");
  EXPECT_EQ(m.LineNumbers().Count(), 5u);

  // Needs a second file name: m still maps prog.map, which Write would truncate under it.
  TMapScanner ok(Write(TwoUnitMap("00000000"), "ok.map"));
  EXPECT_FALSE(ok.LinkerBug());
  EXPECT_EQ(ok.LinkerBugUnitName(), "");
}

TEST_F(MapFileTest, EntriesOutsideEveryClassAreDroppedAndLinesCounted) {
  TMapScanner m(Write(" Start Length Name Class\n 0001:00000000 00000100H .text CODE\n"
                      "\nDetailed map of segments\n\nAddress Publics by Name\n\nAddress Publics by Value\n\n"
                      " 0001:00000010 In\n 0001:00000200 Beyond\n 0003:00000010 NoClass\n"
                      "\nLine numbers for U(u.pas) segment .text\n\n"
                      "    1 0001:00000000     2 0001:00000010     3 0001:00000300     4 0005:00000010\n"));
  EXPECT_EQ(m.ProcNames().Count(), 1u);
  // The line at VA 0 is no line either.
  EXPECT_EQ(m.LineNumbers().Count(), 1u);
  EXPECT_EQ(m.LineNumberErrors(), 3);
}

TEST_F(MapFileTest, AMissingFileAnswersEmptyAndAnEmptyOneRaises) {
  TMapScanner missing(fDir / "absent.map");
  EXPECT_EQ(missing.Stream(), nullptr);
  std::uint32_t off = 1;
  EXPECT_EQ(missing.ProcNameFromAddr(0x10, off), "");
  EXPECT_EQ(missing.LineNumberFromAddr(0x10, off), 0);
  EXPECT_EQ(missing.ModuleNameFromAddr(0x10), "");
  EXPECT_EQ(missing.ModuleStartFromAddr(0x10), -1);

  const std::string empty = Write("", "empty.map");
  // The braces matter: TMapScanner(empty) as a statement would declare a variable named empty
  // instead of building a scanner from the path.
  EXPECT_THROW(TMapScanner{empty}, EFileMappingError);
  // The no-throw form takes it for a missing file.
  TMapScanner quiet(empty.c_str(), TFileMappingStream::TNoThrow{});
  EXPECT_EQ(quiet.Stream(), nullptr);
  // The throw itself is checked above; this block looks only at the message, which names the
  // failed step and then, after a line break, the system's error.
  try {
    TMapScanner again(empty);
  } catch (const EFileMappingError &e) {
    EXPECT_NE(e.Message().find(u"Failed to create FileMapping: "), std::u16string::npos);
    EXPECT_NE(e.Message().find(u"\r\nWin32: "), std::u16string::npos);
  }
}

TEST_F(MapFileTest, TablesMissingFromTheTextAreSkipped) {
  // No class table: the header search runs to the end and nothing else is
  // read; the same for a missing segment table.
  TMapScanner m(Write("Address Publics by Value\n\n 0001:00000010 A\n"));
  EXPECT_EQ(m.ProcNames().Count(), 0u);
  // Lacks the "Detailed map of segments" heading that the next map has, so its symbol is never
  // reached.
  TMapScanner noSegments(Write(" Start Length Name Class\n 1:0 100h .text CODE\n"
                               "Address Publics by Name\nAddress Publics by Value\n 1:10 A\n",
                               "noseg.map"));
  EXPECT_EQ(noSegments.ProcNames().Count(), 0u);
  // Short numbers and a lower-case h are accepted, in an offset as in a length: 1Ah is 0x1A.
  TMapScanner hex(Write(" Start Length Name Class\n 1:0 100h .text CODE\n"
                        "Detailed map of segments\nAddress Publics by Name\nAddress Publics by Value\n 1:1Ah Lower\n",
                        "hex.map"));
  ASSERT_EQ(hex.ProcNames().Count(), 1u);
  EXPECT_EQ(hex.ProcNames()[0].VA, 0x1Au);
}

TEST(MapFileName, ReplacesTheExtensionOrAddsOne) {
  // The dot in the directory a.b does not count as an extension, nor does one that begins the file
  // name. For libfoo.so.6 the cut is at ".so", not at the last dot.
  const struct {
    const char *Module, *Map;
  } cases[] = {
      {"/opt/p/pellam", "/opt/p/pellam.map"},
      {"/opt/p/prog.bin", "/opt/p/prog.map"},
      {"/usr/lib/libfoo.so.6", "/usr/lib/libfoo.map"},
      {"/usr/lib/libfoo.so", "/usr/lib/libfoo.map"},
      {"/a.b/prog", "/a.b/prog.map"},
      {"/x/.hidden", "/x/.hidden.map"},
  };
  for (const auto &c : cases) EXPECT_EQ(MapFileNameOf(std::string(c.Module)), c.Map) << c.Module;
  char tiny[8];
  // The result needs 17 characters and a NUL, 18 bytes against the 8 given.
  EXPECT_FALSE(MapFileNameOf("/opt/p/pellam", tiny, sizeof tiny));
}

}  // namespace
