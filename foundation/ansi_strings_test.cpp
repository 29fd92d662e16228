#include "foundation/ansi_strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Items(const TAnsiStrings &list) {
  std::vector<std::string> out;
  for (const std::string &s : list) out.push_back(s);
  return out;
}

TAnsiStringList ListOf(std::initializer_list<const char *> strings) {
  TAnsiStringList list;
  for (const char *s : strings) list.Add(s);
  return list;
}

TEST(AnsiStringList, TextFormAndLineSplitting) {
  EXPECT_EQ(ListOf({"a", "b"}).Text(), "a\r\nb\r\n");
  EXPECT_EQ(ListOf({}).Text(), "");

  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\r\n", {"a"}},            // a final break adds no line
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"", {}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},  // bytes are kept as given
  };
  for (const auto &c : cases) {
    TAnsiStringList list;
    list.Add("old");
    list.SetText(c.text);
    EXPECT_EQ(Items(list), c.lines) << c.text;
  }
}

TEST(AnsiStringList, CommaTextReadAndWrite) {
  EXPECT_EQ(ListOf({"a b", "c"}).CommaText(), "\"a b\",c");
  EXPECT_EQ(ListOf({"say \"hi\"", "", "x"}).CommaText(), "\"say \"\"hi\"\"\",,x");
  // An item holding the delimiter is quoted, so that it reads back as one item.
  EXPECT_EQ(ListOf({"a,b", "c"}).CommaText(), "\"a,b\",c");

  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"a,b", {"a", "b"}},
      {"a, b", {"a", "", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a b", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"\",a", {"", "a"}},
      {"a,", {"a"}},
      {"\"unterminated, still", {"\"unterminated, still"}},  // ends inside a quote
      {"\"", {"\""}},
      {"", {}},
  };
  for (const auto &c : cases) {
    TAnsiStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }

  TAnsiStringList round = ListOf({"a b", "q\"q", "a,b", "", "plain"});
  TAnsiStringList back;
  back.SetCommaText(round.CommaText());
  EXPECT_EQ(Items(back), Items(round));
}

TEST(AnsiStringList, DelimitedTextWithOwnDelimiterAndStrictMode) {
  TAnsiStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  list.SetDelimitedText("a b;'c;d';e");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c;d", "e"}));
  EXPECT_EQ(list.DelimitedText(), "a;b;'c;d';e");

  list.SetStrictDelimiter(true);
  list.SetDelimitedText("a b;'c;d';e");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a b", "'c;d'", "e"}));
  EXPECT_EQ(list.DelimitedText(), "a b;'c;d';e");
}

TEST(AnsiStringList, SortedAddHonoursDuplicates) {
  TAnsiStringList list;
  list.SetSorted(true);
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("a"), 0);
  EXPECT_EQ(list.Add("b"), 1);  // dupIgnore: same index, nothing added
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));

  list.SetDuplicates(dupError);
  try {
    list.Add("a");
    FAIL();
  } catch (const EStringListError &e) {
    EXPECT_EQ(e.Message(), u"String list does not allow duplicates");
  }

  list.SetDuplicates(dupAccept);
  list.Add("b");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "b"}));
  int index = -1;
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 1) << "Find ends at the first equal string";
  EXPECT_FALSE(list.Find("ab", index));
  EXPECT_EQ(index, 1);
}

TEST(AnsiStringList, CaseSensitiveByDefault) {
  TAnsiStringList list;
  list.SetSorted(true);
  list.Add("abc");
  int index;
  EXPECT_FALSE(list.Find("ABC", index));
  EXPECT_EQ(list.IndexOf("ABC"), -1);
  list.SetCaseSensitive(false);
  EXPECT_TRUE(list.Find("ABC", index));
  EXPECT_EQ(index, 0);
}

TEST(AnsiStringList, SortAndCustomSort) {
  TAnsiStringList list = ListOf({"pear", "apple", "fig", "banana", "apple", "cherry", "date"});
  list.Sort();
  EXPECT_EQ(Items(list), (std::vector<std::string>{"apple", "apple", "banana", "cherry", "date", "fig", "pear"}));

  TAnsiStringList byLength = ListOf({"ccc", "a", "bb", "dddd", ""});
  byLength.CustomSort([](TAnsiStringList &l, int a, int b) {
    return static_cast<int>(l.Strings(a).size()) - static_cast<int>(l.Strings(b).size());
  });
  EXPECT_EQ(Items(byLength), (std::vector<std::string>{"", "a", "bb", "ccc", "dddd"}));

  // A comparison that contradicts itself gives some order, never a fault.
  TAnsiStringList wild = ListOf({"1", "2", "3", "4", "5", "6"});
  wild.CustomSort([](TAnsiStringList &, int, int) { return -1; });
  EXPECT_EQ(wild.Count(), 6);
}

TEST(AnsiStringList, NamesValuesAndSearches) {
  TAnsiStringList list = ListOf({"KeyX=1", "Key=Value", "Other=a=b", "plain"});
  EXPECT_EQ(list.Values("Key"), "Value");
  EXPECT_EQ(list.Values("Other"), "a=b");
  EXPECT_EQ(list.Values("Ke"), "");
  EXPECT_EQ(list.IndexOfName("Key"), 1);
  EXPECT_EQ(list.Names(2), "Other");
  EXPECT_EQ(list.Names(3), "");
  TObject marker;
  list.SetObjects(3, &marker);
  EXPECT_EQ(list.IndexOfObject(&marker), 3);
  EXPECT_EQ(list.IndexOf("plain"), 3);
  EXPECT_EQ(list.IndexOf("missing"), -1);
}

TEST(AnsiStringList, RangeAndSortedListErrors) {
  TAnsiStringList list = ListOf({"a", "b", "c"});
  try {
    list.Delete(5);
    FAIL();
  } catch (const EStringListError &e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (5)");
  }
  EXPECT_THROW(list.Get(-1), EStringListError);
  EXPECT_THROW(list.GetObject(3), EStringListError);
  EXPECT_THROW(list.Insert(4, "x"), EStringListError);
  EXPECT_THROW(list.SetCapacity(2), EStringListError);
  list.Insert(3, "d");
  list.Exchange(0, 3);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"d", "b", "c", "a"}));
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c", "d"}));
  try {
    list.Put(0, "z");
    FAIL();
  } catch (const EStringListError &e) {
    EXPECT_EQ(e.Message(), u"Operation not allowed on sorted list");
  }
}

TEST(AnsiStringList, CapacityGrowsInSteps) {
  TAnsiStringList list;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add(std::to_string(i));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(AnsiStringList, StreamsAndFilesKeepBytes) {
  const std::string bytes = "caf\xE9\r\nline two\nlast";
  TMemoryStream in(bytes);
  in.SetPosition(4);  // loading starts at the stream's position
  TAnsiStringList list;
  list.LoadFromStream(in);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"", "line two", "last"}));

  const TTempDir temp("ansilist");
  const std::u16string file = Utf8ToUtf16(temp / "list.txt");
  TAnsiStringList out = ListOf({"caf\xE9", "b"});
  out.SaveToFile(file);
  TAnsiStringList back;
  back.LoadFromFile(file);
  EXPECT_EQ(Items(back), Items(out));
  std::ifstream raw(Utf16ToUtf8(file), std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, "caf\xE9\r\nb\r\n") << "no byte order mark, bytes unchanged";
  EXPECT_THROW(back.LoadFromFile(Utf8ToUtf16(temp / "missing.txt")), EStreamError);
}

TEST(StringList, AssignConvertsThroughTheLegacyCodePage) {
  TAnsiStringList ansi = ListOf({"caf\xE9", "\x80uro"});
  TObject marker;
  ansi.SetObjects(1, &marker);
  ansi.SetSorted(true);
  TStringList wide;
  wide.Assign(ansi);
  ASSERT_EQ(wide.Count(), 2);
  EXPECT_GE(wide.IndexOf(u"caf\u00E9"), 0);
  const int euro = wide.IndexOf(u"\u20ACuro");
  ASSERT_GE(euro, 0);
  EXPECT_EQ(wide.Objects(euro), &marker);
  EXPECT_TRUE(wide.Sorted());
  EXPECT_TRUE(wide.CaseSensitive()) << "the settings come with the strings";

  TStringList source;
  source.Add(u"\u20AC \u4E2D");
  TAnsiStringList narrow;
  narrow.Assign(source);
  EXPECT_EQ(narrow.Strings(0), "\x80 ?");
  EXPECT_FALSE(narrow.CaseSensitive());
}

TEST(StringList, Utf16ListDefaultsAndStreamForm) {
  TStringList list;
  EXPECT_FALSE(list.CaseSensitive());
  list.SetCommaText(u"\"a b\",\u00E9");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(u"A B"), 0);

  TMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(stream.DataString(), "\xEF\xBB\xBF" "a b\r\n\xC3\xA9\r\n");
  stream.SetPosition(0);
  TStringList back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.Text(), list.Text());

  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0\xAC\x20", 6), u"a\u20AC\r\n"},
      {std::string("\xFE\xFF" "\0a", 4), u"a\r\n"},
      {"\xC3\xA9", u"\u00E9\r\n"},  // UTF-8 without a mark
      {"\xE9", u"\u00E9\r\n"},      // not UTF-8: the legacy code page
  };
  for (const auto &c : cases) {
    TMemoryStream s(c.bytes);
    back.LoadFromStream(s);
    EXPECT_EQ(back.Text(), c.text);
  }
}

}  // namespace
