// Print settings: the defaults of a fresh container, the INI form with its
// older keys and fallbacks, the print template of older settings, the
// stored block form, and the hooks the model and the filters reach.

#include "viewer/print/print_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/store_files.h"
#include "filters/rules/viewer_services.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "platform/utf.h"

namespace viewer {
namespace {

// A temporary folder for settings files, written without the store cipher.
struct TempDir {
  // The tests write and compare the raw bytes of INI files, so the cipher stays off while the
  // folder lives. The destructor turns it on without asking how it stood before, so two of these
  // folders should not overlap in time.
  TempDir() : Path(MakeTempDir()) { SetStoreEncrypted(false); }
  ~TempDir() {
    SetStoreEncrypted(true);
    std::filesystem::remove_all(Utf16ToUtf8(Path));
  }
  std::u16string File(const char16_t *Name) const { return Path + u"/" + Name; }
  std::u16string Write(const std::string &Text) const {
    const std::u16string F = File(u"print.ini");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned. Binary mode keeps the \r\n pairs as given. A second call
    // replaces the same print.ini.
    std::ofstream(Utf16ToUtf8(F), std::ios::binary) << Text;
    return F;
  }
  std::string Read(const std::u16string &F) const {
    std::ifstream In(Utf16ToUtf8(F), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  std::u16string Path;
};

// Every setting of a container as one text, to compare two containers.
std::string AllOf(TMsgPrintControl &C) {
  // std::to_string prints a double with six decimals, so margins count as equal here when they
  // agree to that precision. Brackets mark the ends of the template, which can hold spaces and
  // line breaks itself.
  return std::to_string(_Unit(C)) + " " + std::to_string(DefColor(C)) + " " + Utf16ToUtf8(DefFont(C)) + " " +
         Utf16ToUtf8(DefPre(C)) + " " + std::to_string(DefSize(C)) + " " + std::to_string(DefStyle(C)) + " " +
         std::to_string(HColor(C)) + " " + std::to_string(MBottom(C)) + " " + std::to_string(MLeft(C)) + " " +
         std::to_string(MRight(C)) + " " + std::to_string(MTop(C)) + " " + std::to_string(NumAlign(C)) + " " +
         std::to_string(Numbers(C)) + " " + std::to_string(NumColor(C)) + " " + Utf16ToUtf8(NumFont(C)) + " " +
         std::to_string(NumOnTop(C)) + " " + std::to_string(NumSize(C)) + " " + std::to_string(NumStyle(C)) + " " +
         Utf16ToUtf8(NumTemplate(C)) + " " + std::to_string(NumUseTemplate(C)) + " " + std::to_string(QColor(C)) +
         " " + Utf16ToUtf8(QFont(C)) + " " + std::to_string(QSize(C)) + " " + std::to_string(QStyle(C)) + " [" +
         Utf16ToUtf8(TemplateW(C)) + "] " + std::to_string(VProfileID(C));
}

TEST(PrintSettings, AFreshContainerHoldsTheDefaults) {
  TMsgPrintControl C;
  EXPECT_EQ(MTop(C), 1.0);
  EXPECT_EQ(MBottom(C), 1.0);
  EXPECT_EQ(MLeft(C), 1.0);
  EXPECT_EQ(MRight(C), 1.0);
  EXPECT_EQ(DefFont(C), u"Courier New");
  EXPECT_EQ(DefPre(C), u"Courier New");
  EXPECT_EQ(DefSize(C), 10);
  EXPECT_EQ(DefColor(C), 0u);
  EXPECT_EQ(DefStyle(C), 0u);
  EXPECT_EQ(QFont(C), u"Courier New");
  EXPECT_EQ(QSize(C), 9);
  EXPECT_EQ(QStyle(C), static_cast<std::uint32_t>(fsBold));
  // With red in the low byte, 0x000080 is a dark red for quotes and 0xFF0000 below is pure blue
  // for links.
  EXPECT_EQ(QColor(C), 0x000080u);
  EXPECT_EQ(HColor(C), 0xFF0000u);
  EXPECT_FALSE(Numbers(C));
  EXPECT_FALSE(NumOnTop(C));
  EXPECT_FALSE(NumUseTemplate(C));
  EXPECT_EQ(NumAlign(C), alNone);
  EXPECT_EQ(NumFont(C), u"Courier New");
  EXPECT_EQ(NumSize(C), 8);
  EXPECT_EQ(NumColor(C), 0u);
  EXPECT_EQ(NumTemplate(C), u"- %PAGENUMBER of %TOTALPAGES -");
  EXPECT_EQ(_Unit(C), 1);
  EXPECT_EQ(VProfileID(C), 0);
  // The default template: a rule line of 80 characters, the header lines, the text.
  const std::u16string Sep = u"-=-" + [] {
    std::u16string S;
    for (int i = 0; i < 38; ++i) S += u"-=";
    return S;
  }() + u"-";
  ASSERT_EQ(Sep.size(), 80u);
  EXPECT_EQ(TemplateW(C), Sep + u"\r\n    From: %FromName <%FromAddr>\r\n      To: %ToList\r\n"
                                u"    Date: %ODateEn %OTimeLongEn\r\n Subject: %Subj\r\n"
                                u"  Folder: %FolderName/%AccountName\r\n" +
                                Sep + u"\r\n\r\n%Text\r\n\r\n" + Sep);
  // Stored defaults read the same, and a copy carries them.
  TMsgPrintControl Stored;
  SetPrintDefaults(Stored);
  EXPECT_EQ(AllOf(Stored), AllOf(C));
  // AllOf cannot tell a stored value from a default that is merely read, so this asks the
  // container whether the item itself is there.
  EXPECT_GE(Stored.FindType(prnv::MTop), 0);
  TMsgPrintControl Copy;
  Copy.AssignPrintValues(Stored);
  EXPECT_EQ(AllOf(Copy), AllOf(C));
}

TEST(PrintSettings, TheIniFormKeepsEveryValue) {
  TempDir D;
  TMsgPrintControl C;
  SetMTop(C, 0.5);
  SetMBottom(C, 1.25);
  // This is 10 / 25.4, a margin of 10 mm, with more digits than the file is required to hold. The
  // check below asks for 14 of them, and AllOf then compares six decimals.
  SetMLeft(C, 0.3937007874015748);
  SetMRight(C, 2);
  // The text mixes what an INI line could lose or misread: an equals sign, quotes, line breaks, a
  // space that starts a line, and characters outside ASCII.
  SetTemplateW(C, u"A=\"b\"\r\n c = d\r\n%Text\r\nGr\u00fc\u00dfe \u20ac");
  SetDefFont(C, u"Dej\u00e0 Vu Sans");
  SetDefPre(C, u"Mono");
  SetDefSize(C, 12);
  SetDefStyle(C, fsItalic | fsUnderline);
  SetDefColor(C, 0x123456);
  SetQFont(C, u"Q");
  SetQSize(C, 7);
  SetQStyle(C, 0);
  SetQColor(C, 0x00FF00);
  SetHColor(C, 0x0000FF);
  Set_Unit(C, 0);
  SetNumbers(C, true);
  SetNumOnTop(C, true);
  SetNumUseTemplate(C, true);
  SetNumAlign(C, alRight);
  SetNumTemplate(C, u"Page %PAGENUMBER \u00e9");
  SetNumFont(C, u"N");
  SetNumSize(C, 6);
  SetNumStyle(C, fsBold);
  SetNumColor(C, 0x808080);
  SetVProfileID(C, -1);
  const std::u16string F = D.File(u"PRINT.INI");
  SaveToIniFile(C, F);
  const std::string Text = D.Read(F);
  // Keys in their order, margins with a decimal point, the template escaped.
  std::size_t At = 0;
  // Each search starts at the previous hit, so a key that is present but out of order fails as
  // well. Entries ending in "=" check the place alone; their values are covered by the comparison
  // after loading. The "=" also keeps PgNumTemplate from matching PgNumTemplateUTF.
  for (const char *Key : {"MarginTop=0.5", "MarginBottom=1.25", "MarginLeft=0.39370078740157", "MarginRight=2",
                          "Template=A\\3D\\22b\\22\\0D\\0A\\20c\\20\\3D\\20d\\0D\\0A%Text", "DefFont=", "DefPre=",
                          "DefSize=12", "DefStyle=6", "DefColor=", "QuoteFont=", "QuoteSize=7", "QuoteStyle=0",
                          "QuoteColor=", "LinkColor=", "Units=0", "Numbers=", "PgNumOnTop=", "PgNumUseTemplate=",
                          "PgNumAlign=4", "PgNumTemplate=Page\\20%PAGENUMBER\\20", "PgNumTemplateUTF=Page %PAGENUMBER",
                          "PgNumFont=N", "PgNumSize=6", "PgNumStyle=1", "PgNumColor=", "ViewerProfile=-1"}) {
    const std::size_t Next = Text.find(Key, At);
    ASSERT_NE(Next, std::string::npos) << Key << "\n" << Text;
    At = Next;
  }
  TMsgPrintControl Back;
  EXPECT_TRUE(LoadFromIniFile(Back, F));
  EXPECT_EQ(AllOf(Back), AllOf(C));
  // The model's reader is this one.
  TMsgPrintControl ThroughModel;
  // This goes through the container's own method, which reaches the viewer's loader by way of the
  // installed hook, and must give the same result as the direct call above.
  EXPECT_TRUE(ThroughModel.LoadFromIniFile(F));
  EXPECT_EQ(AllOf(ThroughModel), AllOf(C));
  // A missing file or missing keys keep what the settings hold.
  TMsgPrintControl Kept;
  SetDefSize(Kept, 14);
  EXPECT_FALSE(LoadFromIniFile(Kept, D.File(u"none.ini")));
  // The two loads run on one container: the size 14 has to survive both the missing file and a
  // file without its key. "wide" is no number, and the top margin still reads 1.0 afterwards.
  EXPECT_TRUE(LoadFromIniFile(Kept, D.Write("[Print]\r\nQuoteSize=11\r\nMarginTop=wide\r\n")));
  EXPECT_EQ(DefSize(Kept), 14);
  EXPECT_EQ(QSize(Kept), 11);
  EXPECT_EQ(MTop(Kept), 1.0);
}

TEST(PrintSettings, MarginsReadWithAPointOrACommaWhateverTheLocale) {
  TempDir D;
  TMsgPrintControl C;
  EXPECT_TRUE(LoadFromIniFile(C, D.Write("[Print]\r\nMarginTop=0,75\r\nMarginLeft=1.5\r\n")));
  EXPECT_EQ(MTop(C), 0.75);
  EXPECT_EQ(MLeft(C), 1.5);
  // Written under a locale with a decimal comma, read back under C.
  const std::string Old = std::setlocale(LC_ALL, nullptr);
  // On a machine without this locale the call returns null and changes nothing. The saving part
  // then runs under the current locale, and the second reading below is left out.
  const bool German = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  SetMBottom(C, 2.5);
  SaveToIniFile(C, D.File(u"de.ini"));
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(D.Read(D.File(u"de.ini")).find("MarginBottom=2.5"), std::string::npos);
  TMsgPrintControl Back;
  EXPECT_TRUE(LoadFromIniFile(Back, D.File(u"de.ini")));
  EXPECT_EQ(MBottom(Back), 2.5);
  // C still held 0.75 from the comma form of the first file, so this margin has gone from "0,75"
  // through a save and a second load.
  EXPECT_EQ(MTop(Back), 0.75);
  if (German) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    TMsgPrintControl Again;
    EXPECT_TRUE(LoadFromIniFile(Again, D.File(u"de.ini")));
    EXPECT_EQ(MBottom(Again), 2.5);
  }
  // The locale belongs to the whole process, so it is put back for later tests. The checks above
  // are EXPECTs, which carry on after a failure; an ASSERT would return before this line.
  std::setlocale(LC_ALL, Old.c_str());
}

TEST(PrintSettings, TemplatesFallBackOnTheirDefaultsAndOlderKeys) {
  TempDir D;
  const std::u16string Default = GetLngString(51);
  // The second form unescapes to two spaces and a line break, so a template of nothing but white
  // space counts as blank too. Starting from "own" shows that the default replaces the old text
  // rather than the old text staying.
  for (const char *Blank : {"Template=\r\n", "Template=\\20\\20\\0D\\0A\r\n"}) {
    TMsgPrintControl C;
    SetTemplateW(C, u"own");
    EXPECT_TRUE(LoadFromIniFile(C, D.Write(std::string("[Print]\r\n") + Blank)));
    EXPECT_EQ(TemplateW(C), Default) << Blank;
  }
  struct Case {
    const char *Ini, *Want;
  } Cases[] = {
      // An empty UTF-8 form falls back on the older escaped form.
      {"[Print]\r\nPgNumTemplateUTF=\r\nPgNumTemplate=Seite\\20%PAGENUMBER\r\n", "Seite %PAGENUMBER"},
      // Without the UTF-8 form the current template stays, whatever the older form says.
      {"[Print]\r\nPgNumTemplate=Seite\\20%PAGENUMBER\r\n", "kept"},
      {"[Print]\r\nPgNumTemplateUTF=S. %PAGENUMBER\r\nPgNumTemplate=x\r\n", "S. %PAGENUMBER"},
  };
  for (const auto &C : Cases) {
    TMsgPrintControl P;
    // The starting text differs from each text in the files, so the result tells which source won:
    // the UTF-8 key, the older key or the value already held.
    SetNumTemplate(P, u"kept");
    EXPECT_TRUE(LoadFromIniFile(P, D.Write(C.Ini)));
    EXPECT_EQ(Utf16ToUtf8(NumTemplate(P)), C.Want) << C.Ini;
  }
  TMsgPrintControl Fresh;
  // The same older key without a stored template: it is passed over again, and the default shows
  // through.
  EXPECT_TRUE(LoadFromIniFile(Fresh, D.Write("[Print]\r\nPgNumTemplate=x\r\n")));
  EXPECT_EQ(NumTemplate(Fresh), GetLngString(867));
}

TEST(PrintSettings, TheTemplateOfOlderSettings) {
  TMsgPrintControl C;
  // Writes value 725 alone, as older settings have it. With no 726 stored, TemplateW has to fall
  // back on it.
  C.SetWStr(prnv::OldTemplate, u"older");
  EXPECT_EQ(TemplateW(C), u"older");
  SetTemplateW(C, u"newer");
  EXPECT_EQ(TemplateW(C), u"newer");
  EXPECT_EQ(C.GetWStr(prnv::Template), u"newer");
  EXPECT_EQ(C.GetWStr(prnv::OldTemplate), u"newer");
}

// Block items: an id and a length as a type byte and a little-endian value, then the bytes.
std::string Item(int Id, const std::string &Value, int Length = -1) {
  // Length replaces the count that is written but not the bytes that follow, so a test can
  // announce 1000 bytes and supply four.
  auto Int = [](int V) {
    std::string S;
    // Small values take type 2 and one signed byte, so id 6 becomes 02 06 and the end id -1
    // becomes 02 FF. Others take type 4 and four bytes: 1000 becomes 04 E8 03 00 00. The braces
    // build a string of these two characters; parentheses would build two copies of the second.
    if (V >= -128 && V < 128) return std::string{2, static_cast<char>(V)};
    S += 4;
    for (int i = 0; i < 4; ++i) S += static_cast<char>((static_cast<unsigned>(V) >> (8 * i)) & 0xFF);
    return S;
  };
  return Int(Id) + Int(Length < 0 ? static_cast<int>(Value.size()) : Length) + Value;
}
std::string Double(double D) {
  std::string S(8, '\0');
  // Copies the bytes as they lie in memory, in the byte order of the machine, whereas Le32 fixes
  // the order itself.
  std::memcpy(S.data(), &D, 8);
  return S;
}
std::string Le32(std::uint32_t V) {
  std::string S;
  for (int i = 0; i < 4; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
  return S;
}

TEST(PrintSettings, StoredBlocksSetTheirItems) {
  // The template is UTF-8 while the font name holds one byte per character, E9 for é. The literal
  // is split before "e" because a hex escape would swallow that letter as another digit. Item 10
  // has two bytes, 12 34, which read as 0x3412. Id 99 is unknown and skipped, and item 12 lies
  // behind the end item, so the quote size keeps its default.
  const std::string Block = Item(1, Double(0.25)) + Item(2, "abcd") + Item(5, "Gr\xc3\xbc\xc3\x9f" "e %Text") +
                            Item(6, "Caf\xe9") + Item(8, Le32(11)) + Item(9, "\x03") + Item(10, "\x12\x34") +
                            Item(17, "\x01") + Item(20, Le32(3)) + Item(99, "skipped") + Item(-1, "") +
                            Item(12, Le32(5));
  TMsgPrintControl C;
  LoadFromBlock(C, Block.data(), Block.size());
  EXPECT_EQ(MTop(C), 0.25);
  EXPECT_EQ(MBottom(C), 0.0);  // a margin of 4 bytes
  EXPECT_EQ(TemplateW(C), u"Gr\u00fc\u00dfe %Text");
  EXPECT_EQ(DefFont(C), u"Caf\u00e9");
  EXPECT_EQ(DefSize(C), 11);
  EXPECT_EQ(DefStyle(C), 3u);
  EXPECT_EQ(DefColor(C), 0x3412u);  // missing bytes read as zero
  EXPECT_TRUE(Numbers(C));
  EXPECT_EQ(NumAlign(C), alLeft);
  EXPECT_EQ(QSize(C), 9);  // after the end item
  EXPECT_EQ(VProfileID(C), 0);
  // A top margin of four bytes is 0.0.
  const std::string Four = Item(1, "abcd");
  TMsgPrintControl T;
  LoadFromBlock(T, Four.data(), Four.size());
  EXPECT_EQ(MTop(T), 0.0);
  // Confirms that 0.0 was stored: a top margin that had been skipped would leave no item and read
  // as 1.0.
  EXPECT_GE(T.FindType(prnv::MTop), 0);
  // A length past the buffer is cut at its end; a damaged id stops the block.
  const std::string Short = Item(6, "Mono") + Item(7, "Sans", 1000);
  TMsgPrintControl S;
  LoadFromBlock(S, Short.data(), Short.size());
  EXPECT_EQ(DefFont(S), u"Mono");
  EXPECT_EQ(DefPre(S), u"Sans");
  // After a good item comes type byte 9, which is neither of the two forms Item writes. The item
  // before it has taken effect and reading stops there. The null buffer of size 0 that follows
  // must change nothing either.
  const std::string Bad = Item(6, "Mono") + std::string("\x09\x01\x02", 3);
  LoadFromBlock(S, Bad.data(), Bad.size());
  LoadFromBlock(S, nullptr, 0);
  EXPECT_EQ(DefFont(S), u"Mono");
}

TEST(PrintSettings, TheFiltersReadTheGlobalTemplate) {
  std::u16string T;
  ASSERT_TRUE(GlobalPrintTemplateW(T));
  EXPECT_EQ(T, TemplateW(GlobalPrintControl()));
  // Changes the container that the whole process shares; the filters must see the new text at
  // their next call, not a copy taken earlier.
  SetTemplateW(GlobalPrintControl(), u"global %Text");
  ASSERT_TRUE(GlobalPrintTemplateW(T));
  EXPECT_EQ(T, u"global %Text");
  // Drops the changed container, so that the template set above does not carry over into tests
  // that run later.
  FreeGlobalPrintControl();
}

}  // namespace
}  // namespace viewer
