#include "organizer/notes_pads.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"

namespace {

std::string Narrow(const std::u16string &S) { return std::string(S.begin(), S.end()); }

std::string ReadRaw(const std::u16string &Path) {
  std::ifstream in(Narrow(Path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteRaw(const std::u16string &Path, const std::string &Bytes) {
  std::ofstream(Narrow(Path), std::ios::binary) << Bytes;
}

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
    store->ShowError = [this](const std::u16string &E) { fErrors.push_back(E); };
    return store;
  }
  // Writes Text into pad Index as the user's save does.
  void Save(TNotesPadStore &S, int Index, const std::u16string &Text) {
    S.Active = Index;
    bool modified = true;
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
    for (const char16_t *name : {u"one.txt", u"two.txt", u"three.txt"}) s->AddPad(fDir + name);
    s->Pads[3].second->Pos = {4, 9};
    s->SaveCfg();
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
  EXPECT_EQ(again->Pads[2].second->Pos.X, 4);
  TSmartPadConfig config;
  ASSERT_TRUE(ReadSmartPadConfig(config, fDir));
  EXPECT_EQ(config.Pads, (std::vector<std::u16string>{fDir + u"one.txt", fDir + u"three.txt"}));
}

TEST_F(NotesPadsTest, SameFileInAnotherCaseIsTheSamePad) {
  auto s = Store();
  const int first = s->AddPad(fDir + u"Notes.txt");
  EXPECT_EQ(s->AddPad(fDir + u"NOTES.TXT"), first);
  EXPECT_EQ(s->Pads.size(), 2u);
}

TEST_F(NotesPadsTest, ActiveTabOutOfRangeOpensTheMainPad) {
  struct Case {
    int Stored, Opened;
  } cases[] = {{7, 0}, {2, 2}, {3, 0}, {-1, 0}, {1, 1}};
  for (const Case &c : cases) {
    {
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
  Save(*s, i, u"caf\u00e9\r\n");
  EXPECT_EQ(ReadRaw(fDir + u"latin.txt"), "caf\xe9\r\n");
  EXPECT_EQ(s->Pads[i].second->FCharset, "iso-8859-1");
  Save(*s, i, u"5 \u20ac\r\n");
  EXPECT_EQ(ReadRaw(fDir + u"latin.txt"), std::string("5\0 \0\xac\x20\r\0\n\0", 10));
  EXPECT_EQ(TBigIniFile(SmartPadSettingsFile(fDir), true).ReadStringA("Pads", "Charset#1", ""), "unicode");
  auto again = Store();
  again->LoadCfg();
  EXPECT_EQ(again->ReadPad(1), u"5 \u20ac\r\n");  // no byte-order mark needed
  EXPECT_TRUE(fErrors.empty());
}

TEST_F(NotesPadsTest, ConvertsByCharsetOrCodePage) {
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
    TPellamPad pad;
    pad.FCharset = c.Charset;
    pad.FCodepage = c.Codepage;
    EXPECT_EQ(pad.ConvertTo8Bit(c.Text), c.Bytes) << c.Charset << " " << c.Codepage;
    EXPECT_EQ(pad.FCharset, c.CharsetAfter) << c.Charset << " " << c.Codepage;
  }
}

TEST_F(NotesPadsTest, ByteOrderMarkDecidesUnlessTheUserChose) {
  struct Case {
    std::string NewCharset, Expected;
  } cases[] = {{"", "utf-8"}, {"koi8-r", "koi8-r"}};
  for (const Case &c : cases) {
    WriteRaw(fDir + u"marked.txt", "\xef\xbb\xbfna\xc3\xafve");
    auto s = Store();
    const int i = s->AddPad(fDir + u"marked.txt");
    s->Pads[i].second->FCharset = "iso-8859-1";
    s->Pads[i].second->NewCharset = c.NewCharset;
    EXPECT_EQ(s->ReadPad(i), u"na\u00efve");
    EXPECT_EQ(s->Pads[i].second->FCharset, c.Expected);
  }
  auto s = Store();
  EXPECT_EQ(s->ReadPad(s->AddPad(fDir + u"missing.txt")), u"");
  EXPECT_TRUE(fErrors.empty());
}

TEST_F(NotesPadsTest, EncryptedStoreEnciphersExtPadsOnly) {
  SetStoreEncrypted(true);
  EXPECT_EQ(GetPadDefaultExt(), u"ext");
  auto s = Store();
  s->LoadCfg();
  const int ext = s->AddPad(fDir + u"secret.Ext");
  const int txt = s->AddPad(fDir + u"plain.txt");
  s->Pads[ext].second->FCharset = s->Pads[txt].second->FCharset = "utf-8";
  Save(*s, ext, u"hidden words");
  Save(*s, txt, u"open words");
  Save(*s, 0, u"main words");
  EXPECT_EQ(ReadRaw(fDir + u"plain.txt"), "open words");
  EXPECT_EQ(ReadRaw(fDir + u"secret.Ext").find("hidden"), std::string::npos);
  EXPECT_EQ(ReadRaw(SmartPadMainFile(fDir)).find("main"), std::string::npos);
  EXPECT_EQ(ReadRaw(SmartPadSettingsFile(fDir)).find("plain.txt"), std::string::npos);
  auto again = Store();
  again->LoadCfg();
  EXPECT_EQ(again->ReadPad(1), u"hidden words");
  EXPECT_EQ(again->ReadPad(2), u"open words");
  SetStoreEncrypted(false);
  EXPECT_EQ(GetPadDefaultExt(), u"txt");
  EXPECT_FALSE(IsEncipheredPadFile(fDir + u"secret.Ext"));
}

TEST_F(NotesPadsTest, SavingIntoAMissingFolderCreatesIt) {
  auto s = Store();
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
  const std::string before = ReadRaw(fDir + u"kept.ext");
  ClearStoreKey();  // the cipher cannot write without the store key
  bool modified = true;
  const bool saved = s->CheckModify(u"new", modified);
  SetStoreKey("0123456789abcdef", 16, 2);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(modified);
  EXPECT_EQ(fErrors.size(), 1u);
  EXPECT_EQ(ReadRaw(fDir + u"kept.ext"), before);
  EXPECT_EQ(s->ReadPad(i), u"old");
}

// A process killed at any moment of its saves leaves the pad with one whole text.
TEST_F(NotesPadsTest, KilledDuringSavesLeavesOldOrNewText) {
  const std::u16string file = fDir + u"pad.txt";
  const std::string oldText(20000, 'o'), newText(30000, 'n');
  for (int round = 0; round < 200; ++round) {
    WriteRaw(file, oldText);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TNotesPadStore s(fDir);
      s.ShowError = [](const std::u16string &) {};
      const int i = s.AddPad(file);
      s.Pads[i].second->FCharset = "utf-8";
      s.Active = i;
      for (;;) {
        bool modified = true;
        s.CheckModify(std::u16string(newText.begin(), newText.end()), modified);
      }
    }
    ::usleep(static_cast<useconds_t>(round * 37 % 2000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = ReadRaw(file);
    ASSERT_TRUE(now == oldText || now == newText) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
