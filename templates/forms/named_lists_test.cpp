/*
 * Checks named lists at two levels: the two texts of a single list, in memory, and the list file
 * on disk through TListDataIO. The store tests share a fixture that points the work folder at a
 * temporary folder and sets the store key, so a TListDataIO opened without a name works on a file
 * there. They build lists with MakeList, save them, and mostly read back through a new
 * TListDataIO, so the results come from the file and not from the object that saved. Some compare
 * the raw bytes on disk as well, and the last one kills a writing process.
 */
#include "templates/forms/named_lists.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/damaged_files.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

const std::u16string S(1, kListSep);

// Joins tokens, each followed by U+00A0.
std::u16string Tokens(std::initializer_list<std::u16string> Items) {
  // An empty item still adds its separator, so {u"a", u""} gives "a" followed by two separators.
  std::u16string s;
  for (const auto &t : Items) s += t + S;
  return s;
}

// Makes one field per column, named f0, f1 and so on. The edit width 80 and the visual width 60
// differ, so a mix-up of the two shows in a comparison. Read-only and key keep their constructor
// values, true and 0. The columns are copied, so the list owns its data.
std::unique_ptr<TListData> MakeList(const std::u16string &Name, const std::u16string &Scope,
                                    const std::vector<std::vector<std::u16string>> &Columns) {
  auto ld = std::make_unique<TListData>();
  ld->SetName(Name);
  ld->SetScope(Scope);
  ld->SetInfo(u"info of " + Name);
  for (std::size_t i = 0; i < Columns.size(); ++i) ld->AddFiled(u"f" + Utf8ToUtf16(std::to_string(i)), 80, 60);
  ld->SetData(std::make_unique<TListColumns>(Columns));
  return ld;
}

TEST(ListTexts, StructAndDataStringsReadBackAsWritten) {
  // A list without fields: field count 0 and no data tokens at all.
  TListData bare;
  bare.SetName(u"bare");
  // The struct tokens run name, info, scope, read-only, key, field count; "yes" is there because a
  // new list is read-only.
  EXPECT_EQ(bare.SaveStructToStr(), Tokens({u"bare", u"", u"", u"yes", u"0", u"0"}));
  EXPECT_EQ(bare.SaveDataToStr(), u"");
  TListData back;
  back.LoadStructFromStr(bare.SaveStructToStr());
  back.LoadDataFromStr(bare.SaveDataToStr());
  EXPECT_EQ(back.Name(), u"bare");
  EXPECT_EQ(back.FieldsCount(), 0);
  // A list without columns still has a column container; a null pointer would mean that the data
  // had been freed.
  ASSERT_NE(back.Data(), nullptr);
  EXPECT_TRUE(back.Data()->empty());

  // Two columns of three rows: counts first, then the first column's rows.
  auto two = MakeList(u"two", u"sc", {{u"a1", u"a2", u"a3"}, {u"b1", u"b2", u"b3"}});
  EXPECT_EQ(two->SaveDataToStr(), Tokens({u"2", u"3", u"a1", u"a2", u"a3", u"b1", u"b2", u"b3"}));
  TListData copy;
  copy.LoadStructFromStr(two->SaveStructToStr());
  copy.LoadDataFromStr(two->SaveDataToStr());
  EXPECT_EQ(copy.Info(), u"info of two");
  EXPECT_EQ(copy.Scope(), u"sc");
  EXPECT_EQ(copy.FieldNames(), (std::vector<std::u16string>{u"f0", u"f1"}));
  EXPECT_EQ(copy.EditWidths(), (std::vector<std::int32_t>{80, 80}));
  EXPECT_EQ(copy.VisualWidths(), (std::vector<std::int32_t>{60, 60}));
  EXPECT_EQ(*copy.Data(), *two->Data());

  // The row count stored is the last column's; shorter columns fill with empty values.
  auto ragged = MakeList(u"r", u"", {{u"x"}, {u"y1", u"y2"}});
  EXPECT_EQ(ragged->SaveDataToStr(), Tokens({u"2", u"2", u"x", u"", u"y1", u"y2"}));
}

TEST(ListTexts, DefaultNewListAndTokenRules) {
  TListData def;
  // After the field count each field takes three tokens: name, edit width, visual width.
  def.LoadStructFromStr(Tokens({u"---", u"", u"default", u"yes", u"0", u"1", u"text", u"100", u"100"}));
  EXPECT_EQ(def.Name(), u"---");
  EXPECT_EQ(def.Info(), u"");
  EXPECT_EQ(def.Scope(), u"default");
  EXPECT_TRUE(def.RO());
  EXPECT_EQ(def.Key(), 0);
  ASSERT_EQ(def.FieldsCount(), 1);
  EXPECT_EQ(def.FieldName(0), u"text");
  EXPECT_EQ(def.EditWidth(0), 100);
  EXPECT_EQ(def.VisualWidth(0), 100);
  // No data text was loaded here, yet there is one column to match the one field.
  EXPECT_EQ(def.Data()->size(), 1u);

  struct Case {
    const char *what;
    std::u16string text;
    std::u16string name, scope;
    bool ro;
    std::int32_t key;
    int fields;
  };
  // Read-only is true in a new TListData, so the cases expecting false also show that the load
  // overwrites it. The text without a separator gives false because its read-only token is empty,
  // not "yes".
  const Case cases[] = {
      {"only exact yes is read-only (Yes)", Tokens({u"n", u"", u"s", u"Yes", u"0", u"0"}), u"n", u"s", false, 0, 0},
      {"only exact yes is read-only (no)", Tokens({u"n", u"", u"s", u"no", u"3", u"0"}), u"n", u"s", false, 3, 0},
      {"text after the last separator is ignored", Tokens({u"n", u"i", u"s", u"yes", u"2", u"0"}) + u"tail", u"n",
       u"s", true, 2, 0},
      {"no separator at all reads as empty tokens", u"name only", u"", u"", false, 0, 0},
      {"malformed numbers read as 0", Tokens({u"n", u"", u"s", u"yes", u"7x", u"zz"}), u"n", u"s", true, 0, 0},
      {"missing field tokens give empty fields", Tokens({u"n", u"", u"s", u"yes", u"0", u"2", u"a"}), u"n", u"s",
       true, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TListData ld;
    ld.LoadStructFromStr(c.text);
    EXPECT_EQ(ld.Name(), c.name);
    EXPECT_EQ(ld.Scope(), c.scope);
    EXPECT_EQ(ld.RO(), c.ro);
    EXPECT_EQ(ld.Key(), c.key);
    EXPECT_EQ(ld.FieldsCount(), c.fields);
  }

  TListData short_data;
  // Two columns of two rows need four values and only three are there: a and b fill the first
  // column, c starts the second, and its last row becomes empty.
  short_data.LoadDataFromStr(Tokens({u"2", u"2", u"a", u"b", u"c"}));
  EXPECT_EQ(*short_data.Data(), (TListColumns{{u"a", u"b"}, {u"c", u""}}));
}

// The reader takes the same tokens as TakeListToken taking them one by one
// from a copy: empty tokens, a tail without a separator, an empty text.
TEST(ListTexts, TheTokenReaderTakesWhatTakeListTokenTakes) {
  const std::u16string texts[] = {
      u"", S, S + S, Tokens({u"a", u"", u"bc"}), Tokens({u"a", u"b"}) + u"tail", u"no separator", S + u"x",
  };
  for (const auto &t : texts) {
    SCOPED_TRACE(Utf16ToUtf8(t));
    // TakeListToken cuts the text it is given, so it works on a copy, while the reader refers to t
    // itself, which stays unchanged.
    std::u16string rest = t;
    TListTokenReader reader(t);
    // The longest text holds three tokens, so six rounds also compare both ways of reading well
    // past the end.
    for (int i = 0; i < 6; ++i) {
      // HasToken has to be compared before the Next below, which moves the reader on and shortens
      // rest in the same step.
      EXPECT_EQ(reader.HasToken(), rest.find(kListSep) != std::u16string::npos) << i;
      EXPECT_EQ(reader.Next(), TakeListToken(rest)) << i;
      EXPECT_EQ(reader.AtEnd(), rest.empty()) << i;
    }
  }
}

TEST(ListTexts, CountsBeyondTheBoundsAreRefused) {
  // Each text breaks one bound: 4097 columns is one above kMaxFields; 1 x 2000000 and 1024 x 1025
  // = 1049600 cells are above kMaxCells, 1048576, although 1 and 1024 are allowed column counts.
  const std::u16string texts[] = {
      Tokens({u"4097"}),
      Tokens({u"1", u"2000000"}),
      Tokens({u"1024", u"1025"}),
  };
  for (const auto &t : texts) {
    TListData ld;
    EXPECT_THROW(ld.LoadDataFromStr(t), EListData);
  }
  TListData ld;
  EXPECT_THROW(ld.LoadStructFromStr(Tokens({u"n", u"", u"s", u"yes", u"0", u"100000"})), EListData);
}

class ListStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The closing slash lets the helpers append a bare file name.
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    // Puts SaveFullName inside the temporary folder. This and the key below must be set before a
    // test opens a store.
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fDir)});
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  // The key and the log folder are set through free functions and would outlast the fixture
  // object, so they are reset here.
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  // The bytes as they lie on disk, still enciphered. A missing file gives an empty string, so use
  // Exists to tell it from an empty file.
  std::string Raw(const std::string &Name) {
    std::ifstream in(fDir + Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string &Name) { return IsExistingFile(Utf8ToUtf16(fDir + Name)); }
  // Keeps what the file already holds and adds or replaces the given lists. The pointers are only
  // borrowed.
  void Add(std::initializer_list<TListData *> Lists) {
    TListDataIO io;
    io.AddListsBegin();
    for (TListData *l : Lists) io.SaveList(*l);
    io.SaveAll();
  }
  // Unlike Add, leaves only the given lists in the store, in the order given.
  void Rewrite(std::initializer_list<TListData *> Lists) {
    TListDataIO io;
    io.FullReSaveBegin();
    for (TListData *l : Lists) io.SaveList(*l);
    io.SaveAll();
  }
  std::vector<std::u16string> Names() { return TListDataIO().ListDataNames(); }
  // The key of a list as the index reports it: a separator between name and scope but none at the
  // end, unlike Tokens.
  static std::u16string K(const std::u16string &N, const std::u16string &Sc) { return N + S + Sc; }

  TTempDir fTemp{"lists"};
  std::string fDir;
};

TEST_F(ListStoreTest, ListsPersistEncipheredAcrossReloadsInSaveOrder) {
  EXPECT_EQ(TListDataIO::SaveFullName(), Utf8ToUtf16(fDir + "ListData.ENI"));
  auto a = MakeList(u"Colours", u"shop", {{u"red", u"green"}});
  auto b = MakeList(u"Colours", u"paint", {{u"ochre"}});
  auto c = MakeList(u"Sizes", u"shop", {{u"S", u"M"}, {u"small", u"medium"}});
  Add({a.get(), b.get()});
  // The list saved again keeps its first place in the index, ahead of Sizes, though it is saved
  // after it.
  Add({c.get(), a.get()});  // a again: replaced, listed once
  EXPECT_EQ(Names(), (std::vector<std::u16string>{K(u"Colours", u"shop"), K(u"Colours", u"paint"),
                                                   K(u"Sizes", u"shop")}));
  EXPECT_EQ(Raw("ListData.ENI").find("Colours"), std::string::npos) << "the list file is enciphered";

  TListDataIO io;
  auto got = io.CreateLD(u"Sizes", u"shop");
  EXPECT_EQ(got->Info(), u"info of Sizes");
  EXPECT_EQ(*got->Data(), *c->Data());
  EXPECT_EQ(*io.CreateLD(K(u"Colours", u"paint"))->Data(), *b->Data());
  // An unknown list comes back as an object whose Empty is true, not as a null pointer, so it can
  // be dereferenced.
  EXPECT_TRUE(io.CreateLD(u"Nothing", u"shop")->Empty());
}

TEST_F(ListStoreTest, IndexEntriesAreComparedExactly) {
  auto cab = MakeList(u"cab", u"x", {{u"1"}});
  // The key of this list is the tail of the key of cab. A plain substring search of the index
  // would take it as already listed and leave it out.
  auto ab = MakeList(u"ab", u"x", {{u"2"}});
  Add({cab.get()});
  Add({ab.get(), ab.get()});
  EXPECT_EQ(Names(), (std::vector<std::u16string>{K(u"cab", u"x"), K(u"ab", u"x")}));

  TListDataIO io;
  io.FullReSaveBegin();
  io.SaveList(*cab);
  io.SaveList(*cab);
  io.SaveAll();
  // io is still alive here, so the new file must be in place once SaveAll returns, without waiting
  // for the destructor.
  EXPECT_EQ(TListDataIO().ListDataNames(), (std::vector<std::u16string>{K(u"cab", u"x")}));
}

TEST_F(ListStoreTest, FullRewriteRenamesDeletesAndKeepsThePreviousGeneration) {
  auto a = MakeList(u"A", u"s", {{u"a"}});
  auto b = MakeList(u"B", u"s", {{u"b"}});
  Rewrite({a.get(), b.get()});
  EXPECT_FALSE(Exists("ListData.old")) << "no previous generation when there was no list file";
  EXPECT_FALSE(Exists("ListData.tmp"));
  const std::string first = Raw("ListData.ENI");

  // B deleted, A renamed to C and put last.
  auto d = MakeList(u"D", u"s", {{u"d"}});
  // The store learns nothing of a rename: A disappears because the rewrite below writes only the
  // lists it is given, and this one now goes in as C.
  a->SetName(u"C");
  Rewrite({d.get(), a.get()});
  EXPECT_EQ(Names(), (std::vector<std::u16string>{K(u"D", u"s"), K(u"C", u"s")}));
  EXPECT_TRUE(TListDataIO().CreateLD(u"A", u"s")->Empty());
  EXPECT_EQ(Raw("ListData.old"), first);
  // The previous generation is a complete list file of its own and opens by name with the same
  // key.
  TListDataIO old(Utf8ToUtf16(fDir + "ListData.old"));
  EXPECT_EQ(old.ListDataNames(), (std::vector<std::u16string>{K(u"A", u"s"), K(u"B", u"s")}));
}

TEST_F(ListStoreTest, AddListsFromStrMergesAnotherListFile) {
  auto a = MakeList(u"A", u"", {{u"a"}});
  auto b = MakeList(u"B", u"", {{u"old b"}});
  Add({a.get(), b.get()});
  const std::string mine = Raw("ListData.ENI");

  // The other file: B and C, as another store wrote it.
  auto b2 = MakeList(u"B", u"", {{u"new b"}});
  auto c = MakeList(u"C", u"", {{u"c"}});
  Rewrite({b2.get(), c.get()});
  const std::string theirs = Raw("ListData.ENI");
  {
    // Rewrite above replaced the list file to produce theirs, so the first content is put back.
    // The block closes the stream before the store opens the file.
    std::ofstream out(fDir + "ListData.ENI", std::ios::binary | std::ios::trunc);
    out << mine;
  }
  EXPECT_EQ(TListDataIO().AddListsFromStr(theirs), 0);
  // B keeps its place and takes the new data, while C, unknown until now, goes to the end.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{K(u"A", u""), K(u"B", u""), K(u"C", u"")}));
  EXPECT_EQ(*TListDataIO().CreateLD(u"B", u"")->Data(), *b2->Data());
}

TEST_F(ListStoreTest, ListsThatWouldShareASectionAreRefused) {
  auto lower = MakeList(u"colours", u"x", {{u"1"}});
  Add({lower.get()});
  // A section name is the key narrowed to ASCII, with the separator and other characters outside
  // ASCII turned into spaces, and it is compared without regard to case. Two keys with one section
  // would overwrite each other's texts, so the second is refused; the same key again is a
  // replacement.
  struct Case {
    std::u16string name, scope;
    bool refused;
  } cases[] = {
      {u"COLOURS", u"x", true},        // the name differs only in case
      {u"colours", u"X", true},        // the scope differs only in case
      {u"col\u00f6urs", u"x", false},  // narrows to "col urs x", another section
      {u"colours\u00e9", u"x", false},  // narrows to "colours  x", another section
      {u"colours", u"x", false},       // the same list again
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name + u"/" + c.scope));
    auto l = MakeList(c.name, c.scope, {{u"2"}});
    TListDataIO io;
    io.AddListsBegin();
    if (c.refused) {
      try {
        io.SaveList(*l);
        ADD_FAILURE() << "saved";
      } catch (const EListData &e) {
        // The search is case-sensitive, so the message has to name the stored list that owns the
        // section; "COLOURS / x" or "colours / X" would not match.
        EXPECT_NE(e.Message().find(u"colours / x"), std::u16string::npos) << Utf16ToUtf8(e.Message());
      }
    } else {
      EXPECT_NO_THROW(io.SaveList(*l));
    }
  }
  // Two new lists of one rewrite clash the same way.
  auto u1 = MakeList(u"\u00e4b", u"", {}), u2 = MakeList(u"\u00f6b", u"", {});
  // Both names narrow to a space and "b", so the clash is between two lists of this save, neither
  // of them in the file.
  TListDataIO io;
  io.FullReSaveBegin();
  io.SaveList(*u1);
  EXPECT_THROW(io.SaveList(*u2), EListData);
}

TEST_F(ListStoreTest, PlainOlderFileIsReadAndRewrittenEnciphered) {
  // The bytes C2 A0 are U+00A0 in UTF-8. The literal is split where a digit or the letter f
  // follows, because a hex escape would otherwise swallow that character.
  const std::string plain = "[_main]\r\n_names=Old\xC2\xA0s\xC2\xA0\r\n[Old s]\r\n_struct=Old\xC2\xA0\xC2\xA0s\xC2\xA0no\xC2\xA0"
                            "0\xC2\xA0" "1\xC2\xA0" "f\xC2\xA0" "10\xC2\xA0" "20\xC2\xA0\r\n"
                            "_data=1\xC2\xA0" "1\xC2\xA0v\xC2\xA0\r\n";
  {
    std::ofstream out(fDir + "ListData.ENI", std::ios::binary);
    out << plain;
  }
  {
    // The inner block destroys the store before the raw comparison, so a write by the destructor
    // would be noticed.
    TListDataIO io;
    auto old = io.CreateLD(u"Old", u"s");
    EXPECT_FALSE(old->RO());
    EXPECT_EQ(old->VisualWidth(0), 20);
    EXPECT_EQ(*old->Data(), (TListColumns{{u"v"}}));
  }
  EXPECT_EQ(Raw("ListData.ENI"), plain) << "reading alone writes nothing";
  auto n = MakeList(u"New", u"s", {{u"n"}});
  Add({n.get()});
  EXPECT_EQ(Raw("ListData.ENI").find("_names"), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{K(u"Old", u"s"), K(u"New", u"s")}));
}

TEST_F(ListStoreTest, UnreadableFileIsKeptAsideBeforeANewOne) {
  std::string junk(300, '\0');
  // A fixed pattern, not random bytes, so that the copy kept aside can be compared byte for byte.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 37) & 0xFF);
  {
    std::ofstream out(fDir + "ListData.ENI", std::ios::binary);
    out << junk;
  }
  // An unreadable file reads as a store without lists instead of raising, and it is reported as
  // damaged.
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(IsReportedDamaged(Utf8ToUtf16(fDir + "ListData.ENI")));
  auto a = MakeList(u"A", u"", {{u"a"}});
  Add({a.get()});
  EXPECT_EQ(Raw("ListData.ENI.damaged"), junk);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{K(u"A", u"")}));
}

// The store is rewritten over and over by a child that is killed at a random
// moment; whatever moment it is, the list file holds one whole generation.
TEST_F(ListStoreTest, KilledFullRewriteLeavesOneWholeGeneration) {
  constexpr int kLists = 12;
  // Every list of generation g carries g in its first cell, which lets the reader tell which
  // rewrite a list came from.
  auto generation = [&](int g) {
    std::vector<std::unique_ptr<TListData>> lists;
    for (int i = 0; i < kLists; ++i)
      lists.push_back(MakeList(u"L" + Utf8ToUtf16(std::to_string(i)), u"s",
                               {{Utf8ToUtf16(std::to_string(g)), std::u16string(200, u'x')}}));
    return lists;
  };
  auto write = [&](int g) {
    auto lists = generation(g);
    TListDataIO io;
    io.FullReSaveBegin();
    for (auto &l : lists) io.SaveList(*l);
    io.SaveAll();
  };
  // A whole generation must exist before the first fork, since a child may be killed before it
  // finishes its first rewrite.
  write(0);
  // The fixed seed repeats the sequence of delays, but where a kill lands still depends on
  // scheduling.
  std::mt19937 rng(20261219);
  for (int round = 0; round < 60; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit condition, which keeps the child out of the parent's checks below; it
      // runs until the kill. SIGKILL runs no destructors, so the next round starts from whatever
      // was left in the folder.
      for (int g = 1;; ++g) write(g);
    }
    ::usleep(std::uniform_int_distribution<unsigned>(200, 20000)(rng));
    ::kill(child, SIGKILL);
    // The child is waited for before the store is opened, so nothing is still writing while the
    // parent reads.
    int status = 0;
    ::waitpid(child, &status, 0);

    TListDataIO io;
    const auto names = io.ListDataNames();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kLists)) << "round " << round;
    std::u16string g;
    for (const auto &k : names) {
      auto ld = io.CreateLD(k);
      // This must stop the test at once, because the cell access below needs a list that was
      // really loaded.
      ASSERT_FALSE(ld->Empty()) << "round " << round;
      const std::u16string mine = (*ld->Data())[0][0];
      // The first list sets the expected generation; if L0 carries 7 and a later list 8, the file
      // mixes two rewrites.
      if (g.empty()) g = mine;
      ASSERT_EQ(mine, g) << "round " << round << ": lists of two generations";
    }
  }
}

}  // namespace
