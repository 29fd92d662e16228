// The server presets: the order of the sources, the sections that serve a
// domain, the values read, the domain list, the built-in text itself and
// damaged override files.

#include "dialogs/server_presets.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/ini_files.h"
#include "foundation/program_resources.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". Texts passed in must hold bare LFs, since
// a CRLF already there would come out as CR CR LF.
std::string Crlf(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The parent folders are made first, because an ofstream creates a file but no folder. Binary mode
// keeps the line ends as given, and the temporary stream closes at the end of its statement, so
// the bytes are written out before a lookup reads them.
void WriteBytes(const fs::path &Path, const std::string &Bytes) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Reads in binary so that the result can be compared byte for byte with what WriteBytes was given.
// A file that can't be opened gives an empty string.
std::string ReadBytes(const fs::path &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The port table of the wizard, recorded: every cell starts at -7 so that a
// clear shows as 0 and an untouched cell as -7.
class TRecordingPorts : public IPresetPortTable {
public:
  TRecordingPorts() {
    for (auto &row : Cells) row.fill(-7);
  }
  void ClearPorts() override {
    for (auto &row : Cells) row.fill(0);
    ++Clears;
  }
  // at() throws on a row or column outside the table, so a wrong index fails the test instead of
  // writing past the array.
  void SetPort(int Row, int ConnType, int Port) override { Cells.at(Row).at(ConnType) = Port; }
  // Six rows, one per protocol with the last one spare, and three columns for the connection type:
  // 0 regular, 1 STARTTLS, 2 TLS.
  std::array<std::array<int, 3>, 6> Cells{};
  int Clears = 0;
};

// An INI text as the only source (the built-in one).
struct TOneSource {
  // Inside the body plain Text is the parameter, which is gone after the constructor, so
  // this->Text takes the address of the member. That pointer refers to this very object: a copy of
  // the struct would still point at the text of the one it was copied from.
  explicit TOneSource(std::string Text) : Text(Crlf(Text)) { Places.BuiltIn = &this->Text; }
  std::string Text;
  TServerPresetPlaces Places;
};

// A section that serves a domain by its SMTP host, named after Tag.
std::string TaggedSection(const std::string &Domain, const std::string &Tag) {
  // The tag shows which source answered: with order.test and "work" the section holds
  // SMTP=smtp.work, and the test compares just that host.
  return "[" + Domain + "]\nusername=user\ndefault=imap\nSMTP=smtp." + Tag + "\n";
}

// The current directory belongs to the whole process, so the destructor puts it back even when an
// ASSERT leaves the test early. Declare the guard after the temporary folder: it is then destroyed
// first, and the process is out of the folder before tmp goes.
class CurrentDirGuard {
public:
  explicit CurrentDirGuard(const fs::path &Dir) : fSaved(fs::current_path()) { fs::current_path(Dir); }
  ~CurrentDirGuard() { fs::current_path(fSaved); }

private:
  fs::path fSaved;
};

TEST(ServerPresets, SourcesAreTriedInOrderAndTheCurrentDirectoryNeverRead) {
  // None leaves the file out, Knows writes one with a section for order.test, and Other writes one
  // without it. The last two tell a source that is absent from one that is there but has no
  // answer.
  enum TFile { None, Knows, Other };
  struct TCase {
    const char *Name;
    TFile Work, Program, Current;
    bool BuiltInKnows;
    const char *Winner;  // tag of the SMTP host found, nullptr: not found
  };
  const TCase cases[] = {
      {"work wins over all", Knows, Knows, Knows, true, "work"},
      {"work not knowing leaves it to program", Other, Knows, Knows, true, "program"},
      {"missing work file is skipped", None, Knows, None, true, "program"},
      {"program not knowing leaves it to built-in", Other, Other, None, true, "builtin"},
      {"no files: built-in", None, None, None, true, "builtin"},
      {"current directory is never read, also as the only one knowing", Other, None, Knows, false, nullptr},
      {"current directory does not win over the built-in", None, None, Knows, true, "builtin"},
      {"nobody knows", Other, Other, None, false, nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir tmp("presets");
    const fs::path work = tmp / "work", program = tmp / "program", current = tmp / "current";
    fs::create_directories(work);
    fs::create_directories(program);
    fs::create_directories(current);
    // None meets neither condition, so no file is written and the source is missing on disk.
    auto put = [](TFile What, const fs::path &File, const std::string &Tag) {
      if (What == Knows) WriteBytes(File, Crlf(TaggedSection("order.test", Tag)));
      if (What == Other) WriteBytes(File, Crlf(TaggedSection("other.test", Tag)));
    };
    put(c.Work, work / "ServerInfo.INI", "work");
    put(c.Program, program / "Serversinfo" / "ServerInfo.INI", "program");
    // Both forms the current directory could be read in.
    put(c.Current, current / "ServerInfo.INI", "current");
    put(c.Current, current / "Serversinfo" / "ServerInfo.INI", "current");
    // The built-in text is present in each case. When it is not to know the domain it serves
    // none.test instead, so the search runs through its last source and still finds nothing.
    const std::string builtIn = Crlf(TaggedSection(c.BuiltInKnows ? "order.test" : "none.test", "builtin"));
    TServerPresetPlaces places;
    places.WorkDir = Utf8ToUtf16(work.string());
    places.ProgramDir = Utf8ToUtf16(program.string());
    places.BuiltIn = &builtIn;
    CurrentDirGuard cd(current);
    std::unique_ptr<TMailServerInfo> info;
    const bool found = FindServerInfo(u"someone@order.test", places, nullptr, info);
    // A lookup without a winner has to return false and also leave the pointer null, so a caller
    // that tests either one sees the same answer.
    if (!c.Winner) {
      EXPECT_FALSE(found);
      EXPECT_EQ(info, nullptr);
      continue;
    }
    ASSERT_TRUE(found);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Protocols[mspSmtp].Host, u"smtp." + Utf8ToUtf16(c.Winner));
  }
}

TEST(ServerPresets, SectionThatServesTheDomain) {
  // corp.mail.example stands here three times, as a cloud match, an alias and a section, to show
  // which one wins. The bücher literal is split because a hex escape takes in every hex digit that
  // follows, and the c of "cher" is one.
  const TOneSource src(
      "[.aliases.]\n"
      "alias.example=target.example\n"
      "corp.mail.example=aliased.example\n"
      "b\xc3\xbc" "cher.example=target.example\n"
      "eight.example=\xc3\xa9target.example\n"
      "blank.example=\xc3\xa9\n"
      "[.cloud.]\n"
      "*.mail.example=cloud.example\n"
      "[target.example]\nSMTP=smtp.target\n"
      "[aliased.example]\nSMTP=smtp.aliased\n"
      "[cloud.example]\nSMTP=smtp.cloud\n"
      "[corp.mail.example]\nSMTP=smtp.own\n"
      "[a.corp.mail.example]\nSMTP=smtp.deep\n"
      "[own.example]\nIMAP=imap.own\n"
      "[Mixed.Example]\nPOP=pop.mixed\n");
  struct TCase {
    std::u16string Address;
    const char16_t *Section;  // nullptr: not found
  };
  const TCase cases[] = {
      {u"x@alias.example", u"target.example"},
      {u"x@corp.mail.example", u"cloud.example"},  // cloud before alias and own section
      {u"x@a.corp.mail.example", u"a.corp.mail.example"},
      {u"x@own.example", u"own.example"},
      {u"own.example", u"own.example"},  // no "@": all domain
      {u"first@second@own.example", u"own.example"},
      {u"x@mixed.EXAMPLE", u"mixed.EXAMPLE"},  // section found without regard to case, named as typed
      {u"x@b\u00fccher.example", u"target.example"},  // key matched in UTF-8
      {u"x@eight.example", u"target.example"},         // bytes above 127 blanked
      {u"x@blank.example", nullptr},
      {u"x@", nullptr},
      {u"", nullptr},
      {u"x@unknown.example", nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Address));
    std::unique_ptr<TMailServerInfo> info;
    const bool found = FindServerInfo(c.Address, src.Places, nullptr, info);
    if (!c.Section) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(info->Domain, c.Section);
  }
}

TEST(ServerPresets, SectionWithOnlyAMapiHostIsNoMatchAndTheNextSourceAnswers) {
  TTempDir tmp("presets");
  // This section matches the domain by name, but MAPI is its one host. The search must treat it as
  // no answer and go on to the built-in text.
  WriteBytes(fs::path(tmp.Path()) / "ServerInfo.INI",
             Crlf("[mapi.example]\nusername=user\ndefault=mapi\nMAPI=exchange.mapi\nMAPIPort=5\n"));
  const std::string builtIn = Crlf(TaggedSection("mapi.example", "builtin"));
  TServerPresetPlaces places;
  places.WorkDir = Utf8ToUtf16(tmp.Path());
  places.BuiltIn = &builtIn;
  TRecordingPorts ports;
  std::unique_ptr<TMailServerInfo> info;
  ASSERT_TRUE(FindServerInfo(u"u@mapi.example", places, &ports, info));
  EXPECT_EQ(info->Protocols[mspSmtp].Host, u"smtp.builtin");
  EXPECT_EQ(info->Protocols[mspMapi].Host, u"");
  // The table holds what the answering source wrote, not the MAPI port.
  EXPECT_EQ(ports.Cells[pprMapi][0], 0);

  // Alone, the MAPI section drops a preset found before.
  TOneSource mapiOnly("[mapi.example]\nMAPI=exchange.mapi\n");
  EXPECT_FALSE(FindServerInfo(u"u@mapi.example", mapiOnly.Places, nullptr, info));
  EXPECT_EQ(info, nullptr);
}

TEST(ServerPresets, ConnectionSecurity) {
  struct TCase {
    const char *Value;  // nullptr: no TLS key
    TmailSrvTLS TLS;
  };
  // Case does not matter, and the short forms count like the long ones. "No" and "SSL" give the
  // same result as an empty or a missing key: no encryption.
  const TCase cases[] = {{"Yes", mstTLS},          {"YES", mstTLS},           {"TLS", mstTLS},
                         {"tls", mstTLS},          {"STARTTLS", mstStartTLS}, {"START", mstStartTLS},
                         {"starttls", mstStartTLS}, {"", mstNone},            {nullptr, mstNone},
                         {"No", mstNone},          {"SSL", mstNone}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(none)");
    std::string text = "[tls.example]\nPOP=pop.tls\nPOPPort=1100\n";
    // A null Value leaves the key out, while "" writes a bare "POPTLS=", so the missing key and
    // the empty value are both tried.
    if (c.Value) text += "POPTLS=" + std::string(c.Value) + "\n";
    const TOneSource src(text);
    TRecordingPorts ports;
    std::unique_ptr<TMailServerInfo> info;
    ASSERT_TRUE(FindServerInfo(u"u@tls.example", src.Places, &ports, info));
    EXPECT_EQ(info->Protocols[mspPop].TLS, c.TLS);
    // The TLS value doubles as the column number: port 1100 must land in column 2 for "Yes", 1 for
    // "START" and 0 for "No".
    EXPECT_EQ(ports.Cells[pprPop][c.TLS], 1100);
  }
}

TEST(ServerPresets, UserNameAndProtocolChoice) {
  struct TCase {
    const char *Keys;
    TMailSrvUserMode Mode;
    const char16_t *User;
    TPresetIncoming Incoming;
    int SetupMode;
  };
  // A missing default and an empty one differ: without the key the choice is POP, with "default="
  // nothing is chosen. A username value that isn't recognised gives msuOther, yet the name offered
  // is still the part before the "@". SetupMode stays -1 unless the default is ews (2) or mapi
  // (3).
  const TCase cases[] = {
      {"username=email\ndefault=IMAP4\n", msuEmail, u"jo.doe@v.example", ppiImap, -1},
      {"username=EMAIL\ndefault=imap\n", msuEmail, u"jo.doe@v.example", ppiImap, -1},
      {"username=user\ndefault=pop3\n", msuName, u"jo.doe", ppiPop, -1},
      {"username=name\ndefault=POP\n", msuName, u"jo.doe", ppiPop, -1},
      {"username=username\n", msuName, u"jo.doe", ppiPop, -1},  // default "pop"
      {"username=anything\ndefault=ews\n", msuOther, u"jo.doe", ppiKeep, 2},
      {"default=MAPI\n", msuName, u"jo.doe", ppiKeep, 3},
      {"default=\n", msuName, u"jo.doe", ppiKeep, -1},
      {"default=smtp\n", msuName, u"jo.doe", ppiKeep, -1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Keys);
    // The SMTP host makes the section count as a match, which a section with a MAPI host alone
    // would not. The keys of the case follow it in the same section.
    const TOneSource src("[v.example]\nSMTP=smtp.v\n" + std::string(c.Keys));
    std::unique_ptr<TMailServerInfo> info;
    ASSERT_TRUE(FindServerInfo(u"jo.doe@v.example", src.Places, nullptr, info));
    EXPECT_EQ(info->UserMode, c.Mode);
    EXPECT_EQ(PresetUserName(*info, u"jo.doe@v.example"), c.User);
    const TPresetSetup setup = PresetSetupChoice(*info);
    EXPECT_EQ(setup.Incoming, c.Incoming);
    EXPECT_EQ(setup.SetupMode, c.SetupMode);
  }
}

TEST(ServerPresets, EveryEntryLandsInItsRowAndColumnOfThePortTable) {
  const TOneSource src(
      "[p.example]\n"
      "POP=pop.p\nPOPPort=1995\nPOPTLS=TLS\nPOPRoot=ignored\n"
      "SMTP=smtp.p\nSMTPPort=1587\nSMTPTLS=STARTTLS\n"
      "IMAP=imap.p\nIMAPPort=1143\nIMAPRoot=INBOX.\n"
      "EWS=https://ews.p/EWS/Exchange.asmx\nEWSTLS=Yes\n"
      "MAPIPort=70000\nMAPITLS=start\n");
  TRecordingPorts ports;
  ports.Cells[5][1] = 99;  // the unused row is left alone
  std::unique_ptr<TMailServerInfo> info;
  ASSERT_TRUE(FindServerInfo(u"u@p.example", src.Places, &ports, info));
  // One lookup in one source clears the table once. A second clear between the entries would wipe
  // the ports already set.
  EXPECT_EQ(ports.Clears, 1);
  // The highest TCP port is 65535, so the 70000 of MAPIPort is dropped. A 0 can come from the
  // clear or from a written 0; the table alone does not tell them apart.
  const std::array<std::array<int, 3>, 6> expected = {{
      {1143, 0, 0},  // IMAP, regular
      {0, 0, 1995},  // POP, TLS
      {0, 0, 0},     // EWS: its port 0 written at TLS
      {0, 0, 0},     // MAPI: an impossible port counts as 0
      {0, 1587, 0},  // SMTP, STARTTLS
      {0, 0, 0},
  }};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(ports.Cells[row], expected[row]) << "row " << row;
  EXPECT_EQ(info->Protocols[mspImap].Root, u"INBOX.");
  EXPECT_EQ(info->Protocols[mspImap].Port, 1143);
  EXPECT_EQ(info->Protocols[mspEws].Host, u"https://ews.p/EWS/Exchange.asmx");
  EXPECT_EQ(info->Protocols[mspMapi].Port, 0);
  // The TLS key is read on its own: "start" still gives STARTTLS although the port beside it was
  // refused.
  EXPECT_EQ(info->Protocols[mspMapi].TLS, mstStartTLS);

  // A second lookup clears what the first one wrote.
  const TOneSource other("[q.example]\nPOP=pop.q\n");
  ASSERT_TRUE(FindServerInfo(u"u@q.example", other.Places, &ports, info));
  // A 1143 here, or a 1587 in the next check, would be left over from p.example.
  EXPECT_EQ(ports.Cells[pprImap][0], 0);
  EXPECT_EQ(ports.Cells[pprSmtp][1], 0);
}

TEST(ServerPresets, CollectDomainsFromAllSources) {
  TTempDir tmp("presets");
  WriteBytes(fs::path(tmp.Path()) / "ServerInfo.INI",
             Crlf("[zeta.example]\nSMTP=s\n[localhost]\nSMTP=s\n[.aliases.]\nBeta.example=zeta.example\n"
                  "alpha.example=zeta.example\n"));
  WriteBytes(fs::path(tmp.Path()) / "prog" / "Serversinfo" / "ServerInfo.INI",
             Crlf("[gamma.example]\nSMTP=s\n[.hidden.example]\nSMTP=s\n"));
  const std::string builtIn =
      Crlf("[zeta.example]\nSMTP=s\n[beta.example]\nSMTP=s\n[.cloud.]\n*.c.example=zeta.example\n"
           "[.aliases.]\nalpha.example=zeta.example\n");
  TServerPresetPlaces places;
  places.WorkDir = Utf8ToUtf16(tmp.Path());
  places.ProgramDir = Utf8ToUtf16(tmp / "prog");
  places.BuiltIn = &builtIn;
  // Alias names count as domains, so alpha.example is listed without a section of its own. Left
  // out are localhost, which has no dot, names that begin with a dot, and the cloud pattern.
  // Beta.example comes once, spelled as in the work directory, though the built-in text has
  // beta.example. The order ignores case: by plain character codes "B" would stand before "a".
  const std::vector<std::u16string> expected = {u"alpha.example", u"Beta.example", u"gamma.example",
                                                u"zeta.example"};
  EXPECT_EQ(CollectDomains(places), expected);
}

// The section names of an INI text in the order they stand, duplicates kept.
std::vector<std::string> RawSectionNames(const std::string &Text) {
  std::vector<std::string> names;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    // getline stops at the LF and leaves the CR of a CRLF on the line. It has to go first, or the
    // last character would not be "]".
    line = TrimA(line);
    // The length is tested first because front and back are undefined on an empty line.
    // "[a.example]" gives "a.example".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') names.push_back(line.substr(1, line.size() - 2));
  }
  return names;
}

TEST(ServerPresets, BuiltInPresetsAreWhole) {
  const std::string *text = FindProgramResource(u"SERVERINFO_INI");
  ASSERT_NE(text, nullptr);
  const std::vector<std::string> raw = RawSectionNames(*text);
  std::set<std::string> names;
  // insert reports false for a name already in the set. Names are lower-cased because sections are
  // found without regard to case, so [A.example] and [a.example] would be the same section twice.
  for (const std::string &n : raw) EXPECT_TRUE(names.insert(LowerCaseAsciiA(n)).second) << "twice: " << n;
  ASSERT_TRUE(names.count(".aliases.") && names.count(".cloud."));

  TMemoryStream stream(*text);
  auto ini = TBigIniFile::CreateFromStream(&stream);
  for (const char *special : {".aliases.", ".cloud."}) {
    TAnsiStringList values;
    ini->ReadSectionValues(special, values);
    // An empty list would let the loop below pass without checking a thing.
    EXPECT_GT(values.Count(), 0) << special;
    for (int i = 0; i < values.Count(); ++i) {
      const std::string line = values.Get(i);
      const std::size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      // The value has to be a section itself, because an entry that names none leads to no preset.
      EXPECT_TRUE(names.count(LowerCaseAsciiA(value))) << special << " names no section: " << line;
      // With an entry here and a section as well, a domain would have two candidate presets. The
      // built-in text must offer just one.
      EXPECT_FALSE(names.count(LowerCaseAsciiA(key))) << "alias of a domain with its own section: " << line;
      if (std::string(special) == ".cloud.") {
        // rfind with position 0 can match only at the start, so this tests that the key begins
        // with "*.".
        EXPECT_TRUE(key.rfind("*.", 0) == 0) << line;
      }
    }
  }
  // Both directories stay empty, so the answers come from the built-in text and not from a file on
  // the machine that runs the test.
  const TServerPresetPlaces builtIn{{}, {}, text};
  for (const std::string &name : raw) {
    if (name.front() == '.') continue;
    SCOPED_TRACE(name);
    // The default "\x01" marks a missing key. A key that is present but empty returns "" and
    // passes.
    for (const char *key : {"username", "default"}) EXPECT_NE(ini->ReadStringA(name, key, "\x01"), "\x01") << key;
    // Every host of the presets is reached over TLS or STARTTLS.
    for (const std::string proto : {"POP", "IMAP", "SMTP", "EWS"}) {
      // A protocol without a host is not offered, so it needs no TLS key.
      if (ini->ReadStringA(name, proto, "").empty()) continue;
      const std::string tls = LowerCaseAsciiA(ini->ReadStringA(name, proto + "TLS", ""));
      EXPECT_TRUE(tls == "tls" || tls == "starttls") << proto;
    }
    TRecordingPorts ports;
    std::unique_ptr<TMailServerInfo> info;
    // Passing the recorder also checks the table positions of each real preset, since SetPort
    // throws on an index out of range.
    ASSERT_TRUE(FindServerInfo(u"someone@" + Utf8ToUtf16(name), builtIn, &ports, info));
    // The name coming back unchanged shows that no alias or cloud pattern takes the domain away
    // from its own section.
    EXPECT_EQ(info->Domain, Utf8ToUtf16(name));
  }
  TAnsiStringList aliases;
  ini->ReadSectionValues(".aliases.", aliases);
  for (int i = 0; i < aliases.Count(); ++i) {
    const std::string line = aliases.Get(i);
    std::unique_ptr<TMailServerInfo> info;
    // Runs each alias through the whole lookup: the name left of the "=" goes in as an address,
    // and the section right of it must answer. Cloud keys are patterns, not domains, so they have
    // no such loop.
    ASSERT_TRUE(FindServerInfo(u"someone@" + Utf8ToUtf16(line.substr(0, line.find('='))), builtIn, nullptr, info))
        << line;
    EXPECT_EQ(info->Domain, Utf8ToUtf16(line.substr(line.find('=') + 1)));
  }
}

TEST(ServerPresets, DamagedOverrideIsReadWithoutHarmAndTheBuiltInStillAnswers) {
  // 37 is odd, so i * 37 modulo 256 meets all 256 byte values in each run of 256 steps, starting
  // 0, 37, 74. The 4096 bytes hold 16 such runs, with NUL, CR, LF, "[" and "=" among them.
  const std::string binary = [] {
    std::string b;
    for (int i = 0; i < 4096; ++i) b += static_cast<char>((i * 37) & 0xFF);
    return b;
  }();
  struct TCase {
    const char *Name;
    std::string Bytes;
  };
  // The header without "]" must not open a gmail.com section: if it did, the planted host would
  // win over the built-in one. 5 << 20 is 5242880 characters, for a reader that might assume short
  // lines.
  const TCase cases[] = {
      {"binary bytes", binary},
      {"binary bytes in a section", "[gmail.com]\r\nSMTP" + binary + "\r\n"},
      {"a 5 MB line", "[other.example]\r\nSMTP=" + std::string(5 << 20, 'x') + "\r\n"},
      {"a 5 MB section header", "[" + std::string(5 << 20, 'g') + "]\r\nSMTP=s\r\n"},
      {"unterminated section header", "[gmail.com\r\nSMTP=smtp.planted.example\r\n"},
      {"duplicate sections", "[other.example]\r\nSMTP=a\r\n[other.example]\r\nSMTP=b\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir tmp("presets");
    const fs::path file = fs::path(tmp.Path()) / "ServerInfo.INI";
    WriteBytes(file, c.Bytes);
    // The defaults are taken for their built-in text. The work directory is then pointed at the
    // damaged file and the program directory emptied, so an installed override can't supply the
    // answer.
    TServerPresetPlaces places = DefaultServerPresetPlaces();
    places.WorkDir = Utf8ToUtf16(tmp.Path());
    places.ProgramDir.clear();
    std::unique_ptr<TMailServerInfo> info;
    ASSERT_TRUE(FindServerInfo(u"someone@gmail.com", places, nullptr, info));
    EXPECT_EQ(info->Domain, u"gmail.com");
    EXPECT_EQ(info->Protocols[mspSmtp].Host, u"smtp.gmail.com");
    const std::vector<std::u16string> domains = CollectDomains(places);
    EXPECT_TRUE(std::binary_search(domains.begin(), domains.end(), u"gmail.com"));
    // Reading never writes the override back.
    EXPECT_EQ(ReadBytes(file), c.Bytes);
  }
}

}  // namespace
