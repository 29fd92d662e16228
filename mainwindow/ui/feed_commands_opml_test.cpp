// OPML reading and writing: a fixture file read into a recording receiver,
// the written text checked byte for byte and read back by Python's XML parser
// and by our own reader.

#include "mainwindow/ui/feed_commands_opml.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Flattens the receiver's calls into one list of strings, so that a single comparison covers
// names, URLs, nesting and order. A folder F holding a feed N with URL U gives "begin F", "feed N
// U", "end".
class TRecorder : public IRssStructureReceiver {
public:
  std::vector<std::u16string> Events;
  void AddFeed(const std::u16string &Name, const std::u16string &Url) override {
    Events.push_back(u"feed " + Name + u" " + Url);
  }
  void BeginFolder(const std::u16string &Name) override { Events.push_back(u"begin " + Name); }
  void EndFolder() override { Events.push_back(u"end"); }
};

// Only builds the path and creates nothing, which the missing file case depends on.
std::u16string InTemp(const QTemporaryDir &D, const char *Name) {
  return QDir(D.path()).filePath(QString::fromLatin1(Name)).toStdU16String();
}

void WriteFile(const std::u16string &Path, const std::string &Bytes) {
  // The file is closed and flushed when f goes out of scope, so the caller can open it for reading
  // straight away.
  QFile f(QString::fromStdU16String(Path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
}

// The one-digit day, hour, minute and second show the padding: the expected date has "3 Mar"
// without a leading zero but "09:05:07" with them.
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
  TRssStructureSource_Opml src(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/opml/subscriptions.opml").toStdU16String());
  TRecorder r;
  src.GetStructure(r);
  // Names and URLs are expected with plain ampersands and angle brackets, as the XML reader has
  // already resolved the entities.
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

TEST(OpmlSource, MalformedOrMissingFilesThrowBeforeDeliveringAndNoBodyGivesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char *Name;
    std::string Text;
    bool Throws;
  };
  // The broken file has a complete feed before its unclosed outline, so delivering during parsing
  // would leave an event behind. In the file without a body, the outline is a sibling of the head
  // and is skipped, which is no error.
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
    // Checked for both outcomes: after a throw it proves that nothing was delivered early, and
    // without one that outlines outside a body are ignored.
    EXPECT_TRUE(r.Events.empty());
  }
  TRecorder r;
  TRssStructureSource_Opml missing(InTemp(dir, "missing.opml"));
  EXPECT_THROW(missing.GetStructure(r), EOpmlError);
}

TEST(OpmlReceiver, WritesOneLineAndEscapesTheFiveCharacters) {
  // One feed goes inside the folder and one after it, so the expected text also shows where
  // EndFolder closes the group.
  TRssStructureReceiver_Opml w(March3());
  w.BeginFolder(u"A \"quoted\" <group>");
  w.AddFeed(u"Tom's & Jerry's", u"http://example.org/?x=1&y=2");
  w.EndFolder();
  w.AddFeed(u"\u00e9t\u00e9", u"http://example.org/e");
  const std::string text = w.GetOpmlText();
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>Pellam - RSS "
                           "export to OPML</title><dateCreated>Tue, 3 Mar 2020 09:05:07 ";
  // A fatal check, because the offsets used below mean nothing unless the text starts with this
  // head.
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The accented letters are spelled as their two UTF-8 bytes each, which escaping must leave
  // alone.
  const std::string body =
      "</dateCreated></head><body><outline text=\"A &quot;quoted&quot; &lt;group&gt;\"><outline text=\"Tom&apos;s "
      "&amp; Jerry&apos;s\" type=\"rss\" xmlUrl=\"http://example.org/?x=1&amp;y=2\"/></outline><outline "
      "text=\"\xc3\xa9t\xc3\xa9\" type=\"rss\" xmlUrl=\"http://example.org/e\"/></body></opml>";
  // The zone offset after the local time ("+0100") is the machine's.
  ASSERT_GE(text.size(), head.size() + 5 + body.size());
  // Comparing the whole rest of the text also catches anything written after the closing tag.
  EXPECT_EQ(text.substr(head.size() + 5), body);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(OpmlReceiver, SavedFileReadsBackThroughPythonAndOurReader) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TRssStructureSource_Opml src(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/opml/subscriptions.opml").toStdU16String());
  TRssStructureReceiver_Opml w(March3());
  // The writer is itself a receiver, so the source fills it directly.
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
  // The quotes keep a path with spaces together as one shell argument.
  const std::string cmd = "python3 '" + QString::fromStdU16String(scriptPath).toStdString() + "' '" +
                          QString::fromStdU16String(path).toStdString() + "'";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Python exits with a nonzero status when parsing or one of the script's asserts fails, so this
  // covers the root, version and title checks.
  ASSERT_EQ(pclose(p), 0) << out;
  // The leading number is the nesting depth. Groups print None because BeginFolder writes no
  // xmlUrl, and the key lists follow the order in which AddFeed writes its attributes.
  EXPECT_EQ(out,
            "0 ['text'] News None\n"
            "1 ['text', 'type', 'xmlUrl'] Daily & Weekly http://example.org/feed?a=1&b=2\n"
            "1 ['text', 'type', 'xmlUrl'] Titled only http://example.org/titled\n"
            "0 ['text'] Capital type None\n"
            "0 ['text'] Empty group None\n"
            "0 ['text', 'type', 'xmlUrl'] \xc3\x9cn\xc3\xaf" "code <feed> http://example.org/u\n");

  // Written and read again, the structure is the same.
  TRecorder first, again;
  // The source can be walked a second time because GetStructure loads the file anew on each call.
  src.GetStructure(first);
  TRssStructureSource_Opml(path).GetStructure(again);
  // Events are compared rather than bytes, since the head and the layout of the two files may
  // differ.
  EXPECT_EQ(again.Events, first.Events);
}
