/*
 * Runs the pad store against real files in a temporary folder, and one test against the default
 * mail folder, since the restore callbacks work only there. Most tests save through one store and
 * then look at the raw bytes, the settings file or a second store loaded from it, so that what
 * reached the disk is tested and not what stayed in memory. Store encryption, the store key and
 * the error box are process-wide, so tests that change them put them back.
 */
#include "organizer/notes_pads.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "backup/restore_thread.h"
#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "platform/utf.h"

namespace {

// Cuts each UTF-16 unit to one byte, which is right for ASCII paths only.
std::string Narrow(const std::u16string &S) { return std::string(S.begin(), S.end()); }

// Reads past the store cipher, so an enciphered pad shows its enciphered bytes. A missing file
// reads as an empty string.
std::string ReadRaw(const std::u16string &Path) {
  std::ifstream in(Narrow(Path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteRaw(const std::u16string &Path, const std::string &Bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file when the
  // function returns.
  std::ofstream(Narrow(Path), std::ios::binary) << Bytes;
}

// Every test starts with a plain store, a known key and an empty folder of its own; tests that
// need enciphered pads switch encryption on themselves.
class NotesPadsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fWasEncrypted = IsStoreEncrypted();
    SetStoreKey("0123456789abcdef", 16, 2);
    SetStoreEncrypted(false);
    fDir = AddBackslash(MakeTempDir());
    ASSERT_NE(fDir, u"/");
  }
  void TearDown() override {
    SetStoreEncrypted(fWasEncrypted);
    std::system(("rm -rf '" + Narrow(fDir) + "'").c_str());
  }
  // A store with its errors collected.
  std::unique_ptr<TNotesPadStore> Store() {
    auto store = std::make_unique<TNotesPadStore>(fDir);
    // The callback holds the fixture, so a store must not outlive its test. Only the store's own
    // errors land here; damage reports go to the program's error box.
    store->ShowError = [this](const std::u16string &E) { fErrors.push_back(E); };
    return store;
  }
  // Writes Text into pad Index as the user's save does.
  void Save(TNotesPadStore &S, int Index, const std::u16string &Text) {
    // CheckModify saves whichever pad is active, so Active stays at Index after this call.
    S.Active = Index;
    bool modified = true;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(S.CheckModify(Text, modified));
    EXPECT_FALSE(modified);
  }
  std::u16string fDir;
  std::vector<std::u16string> fErrors;
  bool fWasEncrypted = true;
};

TEST_F(NotesPadsTest, ClosingAPadKeepsTheStaleKeysOfTheLastOne) {
  {
    auto s = Store();
    s->LoadCfg();
    // The pads get the indexes 1, 2 and 3 behind the main pad, so Pads[3] below is "three.txt".
    for (const char16_t *name : {u"one.txt", u"two.txt", u"three.txt"}) s->AddPad(fDir + name);
    s->Pads[3].second->Pos = {4, 9};
    s->SaveCfg();
    // Moves "three.txt" from 3 to 2 and saves. Keys 1 and 2 are rewritten and Count drops to 2,
    // while the keys numbered 3 are not touched.
    s->ClosePad(2);
  }
  TBigIniFile ini(SmartPadSettingsFile(fDir), true);
  EXPECT_EQ(ini.ReadInteger("Pads", "Count", -1), 2);
  EXPECT_EQ(ini.ReadStringU("Pads", "Pad#3", u""), fDir + u"three.txt");  // stale, left in place
  EXPECT_EQ(ini.ReadInteger("Pads", "CursorY#3", 0), 9);
  EXPECT_EQ(ini.ReadStringU("Pads", "Pad#2", u""), fDir + u"three.txt");
  auto again = Store();
  again->LoadCfg();
  ASSERT_EQ(again->Pads.size(), 3u);
  EXPECT_EQ(again->Pads[1].second->FName, fDir + u"one.txt");
  EXPECT_EQ(again->Pads[2].second->FName, fDir + u"three.txt");
  // The caret moved along with its pad from number 3 to number 2.
  EXPECT_EQ(again->Pads[2].second->Pos.X, 4);
  TSmartPadConfig config;
  ASSERT_TRUE(ReadSmartPadConfig(config, fDir));
  EXPECT_EQ(config.Pads, (std::vector<std::u16string>{fDir + u"one.txt", fDir + u"three.txt"}));
}

TEST_F(NotesPadsTest, SameFileInAnotherCaseIsTheSamePad) {
  auto s = Store();
  const int first = s->AddPad(fDir + u"Notes.txt");
  // Both names give the same upper-cased key, so no second entry is made.
  EXPECT_EQ(s->AddPad(fDir + u"NOTES.TXT"), first);
  EXPECT_EQ(s->Pads.size(), 2u);
}

TEST_F(NotesPadsTest, ActiveTabOutOfRangeOpensTheMainPad) {
  struct Case {
    // Two further pads and the main pad make 0 to 2 the valid range: 2 is the last that is kept, 3
    // the first that falls back.
    int Stored, Opened;
  } cases[] = {{7, 0}, {2, 2}, {3, 0}, {-1, 0}, {1, 1}};
  for (const Case &c : cases) {
    {
      // The enclosing block ends this object before the store opens the same file, and the test
      // relies on the values having arrived by then.
      TBigIniFile ini(SmartPadSettingsFile(fDir), true);
      ini.WriteInteger("Pads", "Count", 2);
      ini.WriteStringU("Pads", "Pad#1", fDir + u"a.txt");
      ini.WriteStringU("Pads", "Pad#2", fDir + u"b.txt");
      ini.WriteInteger("Pads", "Active", c.Stored);
    }
    auto s = Store();
    s->LoadCfg();
    EXPECT_EQ(s->Active, c.Opened) << c.Stored;
  }
}

TEST_F(NotesPadsTest, MissingSettingsReadAsDefaults) {
  TSmartPadConfig config;
  // A leftover value, to show that reading resets the caller's object even when no settings file
  // exists.
  config.Active = 5;
  ASSERT_TRUE(ReadSmartPadConfig(config, fDir));
  EXPECT_TRUE(config.Pads.empty());
  EXPECT_EQ(config.Active, 0);
  EXPECT_FALSE(config.TaskBar);
  EXPECT_EQ(config.MainCodepage, LegacyAnsiCodePage());
  WriteSmartPadOptions(true, false, fDir);
  ASSERT_TRUE(ReadSmartPadConfig(config, fDir));
  EXPECT_TRUE(config.TaskBar);
  EXPECT_FALSE(config.StayOnTop);
}

TEST_F(NotesPadsTest, TextOutsideThePadsCharsetSavesAsUtf16) {
  auto s = Store();
  const int i = s->AddPad(fDir + u"latin.txt");
  s->Pads[i].second->FCharset = "iso-8859-1";
  // é fits iso-8859-1 as the single byte E9, so the pad keeps its charset.
  Save(*s, i, u"caf\u00e9\r\n");
  EXPECT_EQ(ReadRaw(fDir + u"latin.txt"), "caf\xe9\r\n");
  EXPECT_EQ(s->Pads[i].second->FCharset, "iso-8859-1");
  // The euro sign has no place in iso-8859-1, so this save turns the whole pad to UTF-16.
  Save(*s, i, u"5 \u20ac\r\n");
  // Five units of two bytes make ten: "5", space, 20AC as AC 20, CR and LF. The length is given
  // because the literal contains zero bytes.
  EXPECT_EQ(ReadRaw(fDir + u"latin.txt"), std::string("5\0 \0\xac\x20\r\0\n\0", 10));
  // The changed charset must be in the settings too: without a byte-order mark in the file, the
  // next store has only this entry to go by.
  EXPECT_EQ(TBigIniFile(SmartPadSettingsFile(fDir), true).ReadStringA("Pads", "Charset#1", ""), "unicode");
  auto again = Store();
  again->LoadCfg();
  EXPECT_EQ(again->ReadPad(1), u"5 \u20ac\r\n");  // no byte-order mark needed
  EXPECT_TRUE(fErrors.empty());
}

TEST_F(NotesPadsTest, ConvertsByCharsetOrCodePage) {
  // CharsetAfter shows whether the pad was turned to UTF-16. Code page 1252 holds the euro sign as
  // 80 and leaves the charset empty, but has no U+0416, which comes out as 16 04 with "unicode".
  // An unknown charset and a pad without any encoding end there as well.
  struct Case {
    std::string Charset;
    int Codepage;
    std::u16string Text;
    std::string Bytes, CharsetAfter;
  } cases[] = {
      {"unicode", 0, u"a\u00e9", std::string("a\0\xe9\0", 4), "unicode"},
      {"unicodeFFFE", 0, u"a\u00e9", std::string("\0a\0\xe9", 4), "unicodeFFFE"},
      {"utf-8", 0, u"a\u00e9", "a\xc3\xa9", "utf-8"},
      {"", 65001, u"\u20ac", "\xe2\x82\xac", ""},
      {"", 1201, u"a", std::string("\0a", 2), ""},
      {"", 0, u"a", std::string("a\0", 2), "unicode"},
      {"", 1252, u"\u20ac", "\x80", ""},
      {"", 1252, u"\u0416", std::string("\x16\x04", 2), "unicode"},
      {"no-such-charset", 0, u"a", std::string("a\0", 2), "unicode"},
  };
  for (const Case &c : cases) {
    // A bare pad is enough, since the conversion needs neither store nor file.
    TPellamPad pad;
    pad.FCharset = c.Charset;
    pad.FCodepage = c.Codepage;
    EXPECT_EQ(pad.ConvertTo8Bit(c.Text), c.Bytes) << c.Charset << " " << c.Codepage;
    EXPECT_EQ(pad.FCharset, c.CharsetAfter) << c.Charset << " " << c.Codepage;
  }
}

TEST_F(NotesPadsTest, ByteOrderMarkDecidesUnlessTheUserChose) {
  // The stored charset is iso-8859-1 in both cases. Without a choice by the user the mark in the
  // file replaces it; with one, the choice is recorded.
  struct Case {
    std::string NewCharset, Expected;
  } cases[] = {{"", "utf-8"}, {"koi8-r", "koi8-r"}};
  for (const Case &c : cases) {
    WriteRaw(fDir + u"marked.txt", "\xef\xbb\xbfna\xc3\xafve");
    auto s = Store();
    const int i = s->AddPad(fDir + u"marked.txt");
    s->Pads[i].second->FCharset = "iso-8859-1";
    s->Pads[i].second->NewCharset = c.NewCharset;
    // The text is the same in both cases: the mark governs the decoding and is not part of the
    // result, whatever charset is recorded afterwards.
    EXPECT_EQ(s->ReadPad(i), u"na\u00efve");
    EXPECT_EQ(s->Pads[i].second->FCharset, c.Expected);
  }
  auto s = Store();
  // A pad without a file is no error: the text is empty and nothing is shown.
  EXPECT_EQ(s->ReadPad(s->AddPad(fDir + u"missing.txt")), u"");
  EXPECT_TRUE(fErrors.empty());
}

TEST_F(NotesPadsTest, EncryptedStoreEnciphersExtPadsOnly) {
  SetStoreEncrypted(true);
  EXPECT_EQ(GetPadDefaultExt(), u"ext");
  auto s = Store();
  s->LoadCfg();
  // The mixed case of the extension is deliberate, as the test for enciphered pads ignores case.
  const int ext = s->AddPad(fDir + u"secret.Ext");
  const int txt = s->AddPad(fDir + u"plain.txt");
  s->Pads[ext].second->FCharset = s->Pads[txt].second->FCharset = "utf-8";
  Save(*s, ext, u"hidden words");
  Save(*s, txt, u"open words");
  Save(*s, 0, u"main words");
  EXPECT_EQ(ReadRaw(fDir + u"plain.txt"), "open words");
  // The words must not be found in the raw bytes, while the ".txt" pad above is readable as it
  // stands even in an encrypted store.
  EXPECT_EQ(ReadRaw(fDir + u"secret.Ext").find("hidden"), std::string::npos);
  EXPECT_EQ(ReadRaw(SmartPadMainFile(fDir)).find("main"), std::string::npos);
  // The settings file is not readable either, so it does not give away the pads' paths.
  EXPECT_EQ(ReadRaw(SmartPadSettingsFile(fDir)).find("plain.txt"), std::string::npos);
  auto again = Store();
  again->LoadCfg();
  // The second store gets "utf-8" from the settings, so deciphering and decoding both have to work
  // from what was saved.
  EXPECT_EQ(again->ReadPad(1), u"hidden words");
  EXPECT_EQ(again->ReadPad(2), u"open words");
  SetStoreEncrypted(false);
  EXPECT_EQ(GetPadDefaultExt(), u"txt");
  // The extension alone is not enough: once the store is plain, an ".Ext" file counts as a plain
  // pad.
  EXPECT_FALSE(IsEncipheredPadFile(fDir + u"secret.Ext"));
}

TEST_F(NotesPadsTest, SavingIntoAMissingFolderCreatesIt) {
  auto s = Store();
  // Two folder levels are missing, and the save has to create both before it writes.
  const int i = s->AddPad(fDir + u"new/deeper/pad.txt");
  s->Pads[i].second->FCharset = "utf-8";
  Save(*s, i, u"first");
  EXPECT_EQ(ReadRaw(fDir + u"new/deeper/pad.txt"), "first");
}

TEST_F(NotesPadsTest, FailedSaveKeepsTheOldTextAndTheModifiedFlag) {
  SetStoreEncrypted(true);
  auto s = Store();
  const int i = s->AddPad(fDir + u"kept.ext");
  s->Pads[i].second->FCharset = "utf-8";
  Save(*s, i, u"old");
  // Raw bytes are compared later, so even a rewrite that deciphers to the same text would be
  // noticed.
  const std::string before = ReadRaw(fDir + u"kept.ext");
  ClearStoreKey();  // the cipher cannot write without the store key
  bool modified = true;
  const bool saved = s->CheckModify(u"new", modified);
  // Put back before the checks, because ReadPad below needs the key to decipher the file.
  SetStoreKey("0123456789abcdef", 16, 2);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(modified);
  EXPECT_EQ(fErrors.size(), 1u);
  EXPECT_EQ(ReadRaw(fDir + u"kept.ext"), before);
  // The failed save had already moved the check of "old" to FOldCheck, so this read accepts the
  // file as an earlier whole text.
  EXPECT_EQ(s->ReadPad(i), u"old");
}

// An enciphered pad whose file is not what the program saved is told once
// and kept aside by the next save; a whole file, one whose last save did not
// get through and one of settings without a check read as they are.
TEST_F(NotesPadsTest, ADamagedEncipheredPadIsToldAndKeptAsideBeforeTheNextSave) {
  SetStoreEncrypted(true);
  std::vector<std::u16string> told;
  const auto savedBox = FoundationServices().ErrorBox;
  // Damage reports arrive through this process-wide box and not through ShowError, hence the
  // separate list.
  FoundationServices().ErrorBox = [&](const std::u16string &Text) { told.push_back(Text); };
  const std::u16string text(3000, u'x');
  // Harm gets a folder with one good save of the main pad and changes the file or the settings.
  // Damaged tells whether the next read must report it.
  struct TCase {
    const char *Name;
    bool Damaged;
    std::function<void(const std::u16string &Dir, const std::u16string &Pad)> Harm;
  } cases[] = {
      {"whole", false, [](const std::u16string &, const std::u16string &) {}},
      {"cut short", true,
       [](const std::u16string &, const std::u16string &Pad) {
         const std::string bytes = ReadRaw(Pad);
         WriteRaw(Pad, bytes.substr(0, bytes.size() / 2));
       }},
      {"not enciphered", true,
       [](const std::u16string &, const std::u16string &Pad) { WriteRaw(Pad, std::string(6000, 'p')); }},
      {"the last save did not get through", false,
       [&text](const std::u16string &Dir, const std::u16string &Pad) {
         // Saves a longer text, which stores its check beside the earlier one, and then puts the
         // earlier bytes back. The result looks as if the program had stopped between storing the
         // settings and writing the file.
         const std::string whole = ReadRaw(Pad);
         TNotesPadStore s(Dir);
         s.LoadCfg();
         s.Active = 0;
         bool modified = true;
         ASSERT_TRUE(s.CheckModify(text + u"more", modified));
         WriteRaw(Pad, whole);
       }},
      {"settings without a check", false,
       [](const std::u16string &Dir, const std::u16string &Pad) {
         // The same bytes as in the "not enciphered" case, but with both checks emptied below
         // there is nothing to compare them with, so no report may come.
         WriteRaw(Pad, std::string(6000, 'p'));
         TBigIniFile ini(SmartPadSettingsFile(Dir), true);
         ini.WriteStringA("Options", "MainTabCheck", "");
         ini.WriteStringA("Options", "MainTabOldCheck", "");
         ini.FlushFile();
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    told.clear();
    // A folder for each case keeps files and settings apart, and gives each pad a path that no
    // earlier case has reported.
    const std::u16string dir = fDir + Utf8ToUtf16(c.Name) + u"/";
    ForceDirectoriesLogged(dir);
    {
      TNotesPadStore s(dir);
      s.LoadCfg();
      s.Pads[0].second->FCharset = "utf-8";
      Save(s, 0, text);
    }
    const std::u16string pad = SmartPadMainFile(dir);
    // Checks apply to enciphered pads only; with any other extension the damaged cases would prove
    // nothing.
    ASSERT_EQ(GetFileExtUpper(pad), u".EXT");
    c.Harm(dir, pad);
    // Taken before the reads and the save, to compare with the copy kept aside.
    const std::string harmed = ReadRaw(pad);
    auto s = std::make_unique<TNotesPadStore>(dir);
    s->ShowError = [this](const std::u16string &E) { fErrors.push_back(E); };
    s->LoadCfg();
    s->ReadPad(0);
    s->ReadPad(0);  // told once
    EXPECT_EQ(told.size(), c.Damaged ? 1u : 0u);
    if (!told.empty()) {
      EXPECT_NE(told[0].find(pad), std::u16string::npos) << Utf16ToUtf8(told[0]);
    }
    Save(*s, 0, u"new words");
    EXPECT_EQ(IsExistingFile(pad + u".damaged"), c.Damaged);
    if (c.Damaged) {
      // The damaged file is kept byte for byte, so whatever can be recovered from it is still
      // there.
      EXPECT_EQ(ReadRaw(pad + u".damaged"), harmed);
    }
    TNotesPadStore again(dir);
    again.LoadCfg();
    // After the new save the file matches its stored check again, so this read adds no report.
    EXPECT_EQ(again.ReadPad(0), u"new words");
    EXPECT_EQ(told.size(), c.Damaged ? 1u : 0u);
  }
  FoundationServices().ErrorBox = savedBox;
  EXPECT_TRUE(fErrors.empty());
}

// A restore that merges into pad files makes the pads forget their checks:
// the merged files read without a report, a harmed pad beside them is told.
TEST_F(NotesPadsTest, PadsARestoreMergedIntoReadAsTheyAre) {
  SetStoreEncrypted(true);
  std::vector<std::u16string> told;
  const auto savedBox = FoundationServices().ErrorBox;
  FoundationServices().ErrorBox = [&](const std::u16string &Text) { told.push_back(Text); };
  // The restore callback looks in the default mail folder, so the test cannot use the fixture's
  // temporary one.
  const std::u16string dir = AddBackslash(GetDefaultMailDir());
  ForceDirectoriesLogged(dir);
  // The user is told once a process: a name of its own for every run.
  static int run = 0;
  const std::u16string further = dir + u"restored.ext", harmed = dir + u"harmed" + Utf8ToUtf16(std::to_string(++run)) + u".ext";
  {
    TNotesPadStore s(u"");
    s.LoadCfg();
    const int a = s.AddPad(further), b = s.AddPad(harmed);
    // All three pads are saved by the store first, so each has a check that the rewriting below
    // makes out of date.
    for (int i : {0, a, b}) {
      s.Pads[static_cast<std::size_t>(i)].second->FCharset = "utf-8";
      Save(s, i, u"saved words");
    }
  }
  // Changes all three files behind the store's back, as a merge would. They are properly
  // enciphered, so only the check can tell them from saved ones.
  for (const std::u16string &file : {SmartPadMainFile(u""), further, harmed}) {
    TStringList merged;
    merged.Add(u"saved words");
    merged.Add(u"archived words");
    SaveStringsToStoreFile(file, merged, 1);
  }
  // Two of the three files are announced as restored; "harmed" is left out on purpose and must
  // still be reported.
  RestoreServices().PadRestored(SmartPadMainFile(u""));
  RestoreServices().PadRestored(further);
  // The callback changes the settings only, so a store loaded after it is needed to see the
  // emptied checks.
  TNotesPadStore s(u"");
  s.LoadCfg();
  ASSERT_EQ(s.Pads.size(), 3u);
  EXPECT_EQ(s.ReadPad(0), u"saved words\r\narchived words\r\n");
  EXPECT_EQ(s.ReadPad(1), u"saved words\r\narchived words\r\n");
  EXPECT_TRUE(told.empty());
  // The file is longer than the "saved words" its check was made from, so it is reported.
  s.ReadPad(2);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(harmed), std::u16string::npos);
  FoundationServices().ErrorBox = savedBox;
  std::system(("rm -rf '" + Narrow(dir) + "'").c_str());
}

// A process killed at any moment of its saves leaves the pad with one whole text.
TEST_F(NotesPadsTest, KilledDuringSavesLeavesOldOrNewText) {
  const std::u16string file = fDir + u"pad.txt";
  // Differing letters and lengths make a cut or mixed file recognisable: it would equal neither
  // text.
  const std::string oldText(20000, 'o'), newText(30000, 'n');
  // The child is killed after round * 37 % 2000 microseconds, a different moment in each round: 37
  // in round 1, 220 in round 60.
  for (int round = 0; round < 200; ++round) {
    WriteRaw(file, oldText);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TNotesPadStore s(fDir);
      s.ShowError = [](const std::u16string &) {};
      const int i = s.AddPad(file);
      // One byte per character, so a finished save gives exactly the 30000 bytes of newText.
      s.Pads[i].second->FCharset = "utf-8";
      s.Active = i;
      for (;;) {
        // Set again on each pass, because a successful save clears it and the next call would then
        // write nothing.
        bool modified = true;
        s.CheckModify(std::u16string(newText.begin(), newText.end()), modified);
      }
    }
    ::usleep(static_cast<useconds_t>(round * 37 % 2000));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone, and no longer writing, before the file is
    // read.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = ReadRaw(file);
    ASSERT_TRUE(now == oldText || now == newText) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
