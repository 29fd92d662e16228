// OPML reading and writing: a fixture file read into a recording receiver,
// the written text checked byte for byte and read back by Python's XML parser
// and by our own reader; imports into and exports out of a feed account whose
// folders live in a real folder store.

#include "connectors/rss/rss_opml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "connectors/rss/rss_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"

namespace {

// Turns each callback into one string in call order, so a test compares a whole walk with a single
// vector. Nesting shows only through the order of "begin" and "end": a feed inside a group stands
// between the two. AddFeed(u"A", u"u") is recorded as "feed A u", with no mark where the name
// stops and the URL starts.
class TRecorder : public IRssStructureReceiver {
public:
  // Grows for as long as the recorder lives, since nothing clears it. Tests that need separate
  // walks use separate recorders.
  std::vector<std::u16string> Events;
  void AddFeed(const std::u16string &Name, const std::u16string &Url) override {
    Events.push_back(u"feed " + Name + u" " + Url);
  }
  void BeginFolder(const std::u16string &Name) override { Events.push_back(u"begin " + Name); }
  void EndFolder() override { Events.push_back(u"end"); }
};

// PELLAM_TESTDATA_DIR has to be a string literal: the compiler joins it to "/feeds/" before Name
// is appended at run time.
std::u16string Fixture(const char *Name) { return Utf8ToUtf16(std::string(PELLAM_TESTDATA_DIR "/feeds/") + Name); }

std::u16string InTemp(const TTempDir &D, const char *Name) { return Utf8ToUtf16(D.Path() + "/" + Name); }

// Binary mode keeps the bytes as given. The stream closes when the function returns, so the file
// is complete before a reader opens it.
void WriteFile(const std::u16string &Path, const std::string &Bytes) {
  std::ofstream f(Utf16ToUtf8(Path), std::ios::binary);
  f << Bytes;
}

// Gives the raw bytes, line ends included, for byte-for-byte comparison. A file that cannot be
// opened comes back as an empty string.
std::string ReadFile(const std::u16string &Path) {
  std::ifstream f(Utf16ToUtf8(Path), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fixed Tuesday, 3 March 2020, 09:05:07. The one-digit values show the padding of the written
// date: the day stays "3" while the time becomes "09:05:07".
TDateTime March3() {
  TSystemTime t;
  t.wYear = 2020;
  t.wMonth = 3;
  t.wDay = 3;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 7;
  return SystemTimeToDateTime(t);
}

}  // namespace

TEST(OpmlSource, ReadsGroupsAndFeedsOfTheFirstBody) {
  TRssStructureSource_Opml src(Fixture("subscriptions.opml"));
  TRecorder r;
  src.GetStructure(r);
  // Events come in document order. The ampersands and angle brackets are plain here because the
  // reader has already resolved the escapes.
  const std::vector<std::u16string> want = {
      u"begin News",
      u"feed Daily & Weekly http://example.org/feed?a=1&b=2",
      u"feed Titled only http://example.org/titled",
      u"end",
      // "RSS" in capitals is not the feed type: a group without children.
      u"begin Capital type",
      u"end",
      u"begin Empty group",
      u"end",
      u"feed \u00dcn\u00efcode <feed> http://example.org/u",
  };
  EXPECT_EQ(r.Events, want);
}

// GetStructure parses the whole document before it walks any outline. In broken.opml a complete
// feed "a" stands ahead of the mismatched tag, so a reader that delivered while parsing would
// leave "feed a u" in the recorder. In nobody.opml the outline sits directly under the root, not
// under a body, so it is passed over without an error.
TEST(OpmlSource, MalformedOrMissingFilesThrowBeforeDeliveringAndNoBodyGivesNothing) {
  TTempDir dir("opml");
  struct Case {
    const char *Name;
    std::string Text;
    bool Throws;
  };
  const Case cases[] = {
      {"broken.opml", "<opml><body><outline text=\"a\" type=\"rss\" xmlUrl=\"u\"/><outline text=\"b\"></body></opml>",
       true},
      {"nobody.opml", "<opml><head/><outline text=\"a\" type=\"rss\" xmlUrl=\"u\"/></opml>", false},
      {"empty.opml", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::u16string path = InTemp(dir, c.Name);
    WriteFile(path, c.Text);
    TRecorder r;
    TRssStructureSource_Opml src(path);
    if (c.Throws)
      EXPECT_THROW(src.GetStructure(r), EOpmlError);
    else
      EXPECT_NO_THROW(src.GetStructure(r));
    // Checked for the throwing and the quiet cases alike: neither may deliver an event.
    EXPECT_TRUE(r.Events.empty());
  }
  // Shared by the two sources below; the one emptiness check at the end covers both. The missing
  // file fails in LoadDocument, before the parser has anything to read.
  TRecorder r;
  TRssStructureSource_Opml missing(InTemp(dir, "missing.opml"));
  EXPECT_THROW(missing.GetStructure(r), EOpmlError);
  // A document that declares entities is refused before it is read.
  TRssStructureSource_Opml bomb(Fixture("entity_bomb.opml"));
  EXPECT_THROW(bomb.GetStructure(r), EOpmlError);
  EXPECT_TRUE(r.Events.empty());
}

// Children of body are at depth 1, so L64 is still delivered, and the walk into its children
// starts at depth 65 and stops. That drops L65 with all it holds, the feed "deep" included. Only
// that innermost call returns early: the outer levels still send their 64 ends and go on to their
// next outlines.
TEST(OpmlSource, OutlinesDeeperThan64LevelsAreLeftOutWithALogLine) {
  TTempDir dir("opml");
  // Sends the log into this test's own directory, where ex_log.txt is read back below. It must
  // come before GetStructure, which writes the line.
  SetExLogFolderForTest(Utf8ToUtf16(dir.Path()));
  std::string text = "<opml version=\"2.0\"><body>";
  for (int i = 1; i <= 200; ++i) text += "<outline text=\"L" + std::to_string(i) + "\">";
  text += "<outline text=\"deep\" type=\"rss\" xmlUrl=\"http://example.org/deep\"/>";
  for (int i = 1; i <= 200; ++i) text += "</outline>";
  // "after" is a sibling of L1, at depth 1. Its arrival shows that the cut ends one branch and not
  // the whole import.
  text += "<outline text=\"after\" type=\"rss\" xmlUrl=\"http://example.org/after\"/></body></opml>";
  const std::u16string path = InTemp(dir, "deep.opml");
  WriteFile(path, text);
  TRecorder r;
  TRssStructureSource_Opml(path).GetStructure(r);
  // Comes ahead of the checks, because a failing ASSERT_EQ leaves the function at once.
  SetExLogFolderForTest(u"");
  std::vector<std::u16string> want;
  for (int i = 1; i <= kOpmlMaxDepth; ++i) want.push_back(u"begin L" + IntToStrW(i));
  for (int i = 1; i <= kOpmlMaxDepth; ++i) want.push_back(u"end");
  want.push_back(u"feed after http://example.org/after");
  EXPECT_EQ(r.Events, want);
  std::u16string log;
  int error = 0;
  ASSERT_EQ(ReadTextFileW(Utf8ToUtf16(dir.Path() + "/ex_log.txt"), log, error), 1);
  EXPECT_NE(log.find(u"deeper than 64 levels"), std::u16string::npos) << Utf16ToUtf8(log);
}

// The controls are written as character references because an XML parser turns a literal tab or
// line break in an attribute into a space, while a referenced one reaches WithoutControls intact.
// The second outline has no name, so its URL serves as both name and URL. The third is a nameless
// group: it gives no begin or end, and its feed joins the level above.
TEST(OpmlSource, NamesAndUrlsLoseControlCharactersAndNamelessOutlinesMakeNoFolder) {
  TTempDir dir("opml");
  const std::u16string path = InTemp(dir, "controls.opml");
  WriteFile(path,
            "<opml><body><outline text=\"Tab&#9;bed&#10;line\" type=\"rss\" xmlUrl=\"http://e.org/&#13;x\"/>"
            "<outline title=\"\" type=\"rss\" xmlUrl=\"http://e.org/nameless\"/>"
            "<outline><outline text=\"inner\" type=\"rss\" xmlUrl=\"http://e.org/i\"/></outline></body></opml>");
  TRecorder r;
  TRssStructureSource_Opml(path).GetStructure(r);
  const std::vector<std::u16string> want = {u"feed Tabbedline http://e.org/x",
                                            u"feed http://e.org/nameless http://e.org/nameless",
                                            u"feed inner http://e.org/i"};
  EXPECT_EQ(r.Events, want);
}

TEST(OpmlReceiver, WritesOneLineAndEscapesTheFiveCharacters) {
  TRssStructureReceiver_Opml w(March3());
  w.BeginFolder(u"A \"quoted\" <group>");
  w.AddFeed(u"Tom's & Jerry's", u"http://example.org/?x=1&y=2");
  w.EndFolder();
  // U+0001 and U+001B are C0 controls and U+0085 is a C1 control, so OpmlEscape drops all three.
  // The accented letters stay and are written as two UTF-8 bytes each.
  w.AddFeed(u"\u00e9t\u00e9\u0001\u0085", u"http://example.org/e\u001b");
  const std::string text = w.GetOpmlText();
  // The date is the local time with its zone, which is the machine's.
  const std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>Pellam - RSS "
      "export to OPML</title><dateCreated>" +
      DateTimeToRfc822Local(March3()) +
      "</dateCreated></head><body><outline text=\"A &quot;quoted&quot; &lt;group&gt;\"><outline text=\"Tom&apos;s "
      "&amp; Jerry&apos;s\" type=\"rss\" xmlUrl=\"http://example.org/?x=1&amp;y=2\"/></outline><outline "
      "text=\"\xc3\xa9t\xc3\xa9\" type=\"rss\" xmlUrl=\"http://example.org/e\"/></body></opml>";
  EXPECT_EQ(text, want);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. It
  // ends before the zone, which differs between machines.
  EXPECT_EQ(DateTimeToRfc822Local(March3()).rfind("Tue, 3 Mar 2020 09:05:07 ", 0), 0u);
}

// Needs python3 on the path. An independent parser checks the file, so a mistake that our writer
// and reader share would not pass unseen.
TEST(OpmlReceiver, SavedFileReadsBackThroughPythonAndOurReader) {
  TTempDir dir("opml");
  TRssStructureSource_Opml src(Fixture("subscriptions.opml"));
  TRssStructureReceiver_Opml w(March3());
  src.GetStructure(w);
  const std::u16string path = InTemp(dir, "out.opml");
  w.SaveToFile(path);

  // Python's parser flattens the outline tree to one line per outline.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "assert r.tag == 'opml' and r.get('version') == '2.0'\n"
      "assert r.find('head/title').text == 'Pellam - RSS export to OPML'\n"
      "def walk(n, d):\n"
      "  for o in n.findall('outline'):\n"
      "    print(d, list(o.keys()), o.get('text'), o.get('xmlUrl'))\n"
      "    walk(o, d + 1)\n"
      "walk(r.find('body'), 0)\n";
  const std::u16string scriptPath = InTemp(dir, "check.py");
  WriteFile(scriptPath, script);
  // The single quotes keep a path with spaces as one shell argument.
  const std::string cmd = "python3 '" + Utf16ToUtf8(scriptPath) + "' '" + Utf16ToUtf8(path) + "'";
  // Only the script's standard output is captured. A failed Python assert prints its traceback to
  // standard error and shows here as a non-zero status from pclose. The pipe is read to its end
  // before pclose waits for the script.
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  // "None" is Python's value for an absent attribute: groups carry no xmlUrl. The lists also fix
  // the order in which attributes are written. The last literal is split after \xaf because the
  // "c" of "code" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(out,
            "0 ['text'] News None\n"
            "1 ['text', 'type', 'xmlUrl'] Daily & Weekly http://example.org/feed?a=1&b=2\n"
            "1 ['text', 'type', 'xmlUrl'] Titled only http://example.org/titled\n"
            "0 ['text'] Capital type None\n"
            "0 ['text'] Empty group None\n"
            "0 ['text', 'type', 'xmlUrl'] \xc3\x9cn\xc3\xaf" "code <feed> http://example.org/u\n");

  // Written and read again, the structure is the same.
  TRecorder first, again;
  // The same source can be walked again, as each GetStructure call loads the file anew.
  src.GetStructure(first);
  TRssStructureSource_Opml(path).GetStructure(again);
  EXPECT_EQ(again.Events, first.Events);
}

namespace {

// Renders folder trees as text lines with a walk of its own, so imports are checked without going
// through ReadFolders.
class OpmlFoldersTest : public rss_test::RssStoreTest {
protected:
  // The subscriptions under F, one line per folder: depth, kind, name, URL.
  static void Walk(TMailFolder *F, int Depth, std::vector<std::string> &Out) {
    for (int i = 0; i < F->Count(); ++i) {
      TMailFolder *C = F->GetSubfolder(i);
      // Leaves out a standard folder together with everything beneath it. Unlike ReadFolders, this
      // walk does not test for deleted folders, and it also descends into feed folders, so a
      // folder wrongly made under a feed would show.
      if (F->User->IsStdFolder(C)) continue;
      auto *R = dynamic_cast<TRssMailFolder *>(C);
      Out.push_back(std::to_string(Depth) + " " + (R ? "feed" : C->ClassName()) + " " +
                    Utf16ToUtf8(C->GetSearchableName()) + (R ? " " + Utf16ToUtf8(R->FeedUrl()) : ""));
      Walk(C, Depth + 1, Out);
    }
  }
  // Starts at depth 0 with the children of F; F itself gets no line.
  static std::vector<std::string> Walk(TMailFolder *F) {
    std::vector<std::string> Out;
    Walk(F, 0, Out);
    return Out;
  }
};

// Names are compared with every sub-folder, whatever its kind: the aggregate folder "Daily" pushes
// the feed to "Daily 2". For the third URL both "Other" and "Other 2" are taken, which gives
// "Other 3". On the second import the receiver's constructor gathers the URLs already in the tree,
// so AddFeed returns before it looks for a free name, and BeginFolder enters the existing "Group".
TEST_F(OpmlFoldersTest, ImportingTwiceAddsNothingAndTakenNamesGetNumbers) {
  TUser *U = Account("Feeds");
  NewStoredFolder(U, U->Folders, kAggregateFolderFlags, u"Daily", -1);
  Feed(U->Folders, u"Other", u"http://example.org/first");
  const std::u16string path = InTemp(fTemp, "in.opml");
  WriteFile(path,
            "<opml><body><outline text=\"Daily\" type=\"rss\" xmlUrl=\"http://example.org/daily\"/>"
            "<outline text=\"Other\" type=\"rss\" xmlUrl=\"http://example.org/second\"/>"
            "<outline text=\"Other\" type=\"rss\" xmlUrl=\"http://example.org/third\"/>"
            "<outline text=\"Group\"><outline text=\"In\" type=\"rss\" xmlUrl=\"http://example.org/in\"/></outline>"
            "</body></opml>");
  ImportOpmlFile(path, U->Folders);
  const std::vector<std::string> once = Walk(U->Folders);
  const std::vector<std::string> want = {
      "0 TAggregateFolder Daily",
      "0 feed Other http://example.org/first",
      "0 feed Daily 2 http://example.org/daily",
      "0 feed Other 2 http://example.org/second",
      "0 feed Other 3 http://example.org/third",
      "0 TAggregateFolder Group",
      "1 feed In http://example.org/in",
  };
  EXPECT_EQ(once, want);
  // Again: every feed is there, under its own name or the numbered one.
  ImportOpmlFile(path, U->Folders);
  EXPECT_EQ(Walk(U->Folders), once);
}

// Nested groups become folders named by their outline text; each feed is
// made once, at its first place in the file (the same URL listed again,
// at the top or in another group, makes nothing), and a second import
// finds them all.
TEST_F(OpmlFoldersTest, NestedGroupsAreNamedByTheirTextAndEachFeedIsMadeOnce) {
  TUser *U = Account("Feeds");
  // "Archive" is expected although nothing lies under it: BeginFolder makes the folder before any
  // feed of the group is considered.
  const std::vector<std::string> want = {
      "0 TAggregateFolder News",
      "1 feed Daily http://example.org/daily",
      "1 TAggregateFolder Tech",
      "2 feed Kernel http://example.org/kernel",
      "0 feed Weather http://example.org/weather",
      "0 TAggregateFolder Archive",
  };
  // Each round builds a new receiver, so the second knows the feeds only from the tree that the
  // first left behind.
  for (int Round = 1; Round <= 2; ++Round) {
    ImportOpmlFile(Fixture("nested.opml"), U->Folders);
    EXPECT_EQ(Walk(U->Folders), want) << "import " << Round;
  }
  // The groups show as their outline text, whatever the account's pattern for virtual folders.
  for (const char16_t *Pattern : {u"[%Name]", u"* %Name *"}) {
    // The folders are not imported again after the pattern changes, so the names below are asked
    // of the same tree under each pattern.
    U->TDataContainer::SetWStr(accv::VFolderTemplate, Pattern);
    TMailFolder *News = U->Folders->FindSubfolder(std::u16string_view(u"News"));
    ASSERT_NE(News, nullptr);
    TMailFolder *Tech = News->FindSubfolder(std::u16string_view(u"Tech"));
    ASSERT_NE(Tech, nullptr);
    EXPECT_EQ(News->DisplayName(), u"News") << Utf16ToUtf8(Pattern);
    EXPECT_EQ(Tech->DisplayName(), u"Tech") << Utf16ToUtf8(Pattern);
    EXPECT_EQ(Tech->FullDisplayName(), u"\\\\Feeds\\News\\Tech") << Utf16ToUtf8(Pattern);
  }
}

// The comparison is byte for byte, so a line break, a changed order of sub-folders or an unescaped
// ampersand would fail it. ReadFolders passes over the Trash without descending, which keeps
// "Hidden" out.
TEST_F(OpmlFoldersTest, ExportWritesTheOneLineFormAndLeavesOutTheStandardFolders) {
  TUser *U = Account("Feeds");
  TMailFolder *G = NewStoredFolder(U, U->Folders, kAggregateFolderFlags, u"News & Views", -1);
  Feed(G, u"A & B", u"http://example.org/a?x=1&y=2");
  Feed(U->Folders, u"Solo", u"http://example.org/solo");
  // A feed under the Trash goes with the Trash.
  Feed(U->Trash, u"Hidden", u"http://example.org/hidden");
  const std::u16string path = InTemp(fTemp, "out.opml");
  ExportOpmlFile(U->Folders, path, March3());
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>Pellam - RSS export to "
            "OPML</title><dateCreated>" +
                DateTimeToRfc822Local(March3()) +
                "</dateCreated></head><body><outline text=\"News &amp; Views\"><outline text=\"A &amp; B\" "
                "type=\"rss\" xmlUrl=\"http://example.org/a?x=1&amp;y=2\"/></outline><outline text=\"Solo\" "
                "type=\"rss\" xmlUrl=\"http://example.org/solo\"/></body></opml>");
}

TEST_F(OpmlFoldersTest, ExportThenImportIntoAnEmptyAccountRebuildsTheTree) {
  TUser *From = Account("From");
  TMailFolder *G = NewStoredFolder(From, From->Folders, kAggregateFolderFlags, u"Tech", -1);
  Feed(G, u"Kernel", u"http://example.org/k");
  // A group without feeds has to survive as well: it is written as an opening and a closing tag
  // and read back as a begin and an end.
  TMailFolder *H = NewStoredFolder(From, G, kAggregateFolderFlags, u"Empty", -1);
  (void)H;
  Feed(From->Folders, u"Weather <today>", u"http://example.org/w?a=1&b=2");
  const std::u16string path = InTemp(fTemp, "round.opml");
  ExportOpmlFile(From->Folders, path, March3());
  TUser *To = Account("To");
  ImportOpmlFile(path, To->Folders);
  EXPECT_EQ(Walk(To->Folders), Walk(From->Folders));
  // Tech, Kernel, Empty and Weather make four. Without this count, two empty trees would also
  // compare equal.
  EXPECT_EQ(Walk(To->Folders).size(), 4u);
}

TEST_F(OpmlFoldersTest, AFileTheReaderRefusesCreatesNothing) {
  TUser *U = Account("Feeds");
  U->StoreFolders();
  // Taken with the tree as the baseline: a folder that an import entered in the store would raise
  // the count.
  const int stored = U->FolderDB->StoredItemCount();
  const std::vector<std::string> before = Walk(U->Folders);
  const std::u16string broken = InTemp(fTemp, "broken.opml");
  // The feed "a" is complete before the mismatched tag, so an import that worked as it parsed
  // would already have made a folder for it.
  WriteFile(broken, "<opml><body><outline text=\"a\" type=\"rss\" xmlUrl=\"http://e.org/a\"/><outline></body>");
  // The first two files are refused by the parser, whose error GetStructure rethrows as
  // EOpmlError; the missing one fails in LoadDocument. The receiver exists by then, but its
  // constructor only reads the tree.
  for (const std::u16string &File : {Fixture("entity_bomb.opml"), broken, InTemp(fTemp, "missing.opml")}) {
    SCOPED_TRACE(Utf16ToUtf8(File));
    EXPECT_THROW(ImportOpmlFile(File, U->Folders), EOpmlError);
    EXPECT_EQ(Walk(U->Folders), before);
    EXPECT_EQ(U->FolderDB->StoredItemCount(), stored);
  }
}

}  // namespace
