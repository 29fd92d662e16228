// Load-write cycles over the HTML fixtures of testdata/html_roundtrip: the
// second and third writes are equal, the words stay, and Python's html.parser,
// a reader of its own, finds every element of what we write properly nested.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCursor>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "composer/ui/html_to_rich.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/rich_text_doc.h"
#include "msgformat/html_to_text.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

std::string LoadAndWrite(const std::string &Html) {
  TRVDocument q;
  TRichTextDoc d(&q);
  QTextCursor c(&q);
  LoadHtmlIntoRich(Html, d, c, {});
  return SaveDocumentAsHtml(d, {});
}

QStringList Words(const std::string &Html) {
  std::u16string plain;
  HtmlToPlainW(Html, nullptr, true, plain, true);
  return QString::fromStdU16String(plain).split(QRegularExpression(QStringLiteral("[\\s\\x{A0}]+")),
                                                Qt::SkipEmptyParts);
}

// Reads each file named on the command line with html.parser and prints one
// line per fault: an end tag that closes nothing, an element left open that
// HTML does not close by itself, a declaration the parser cannot read.
const char kNestingCheck[] = R"(
import sys
from html.parser import HTMLParser
VOID = {'br', 'img', 'hr', 'meta', 'link', 'input', 'col', 'area', 'base', 'wbr'}
IMPLIED = {'p', 'li', 'td', 'th', 'tr', 'dt', 'dd', 'option', 'tbody', 'html', 'body', 'head'}
class Check(HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name, self.open, self.faults = name, [], []
    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.open.append(tag)
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if tag not in self.open:
            self.faults.append('end tag </%s> closes nothing' % tag)
            return
        while self.open:
            top = self.open.pop()
            if top == tag:
                break
            if top not in IMPLIED:
                self.faults.append('<%s> left open by </%s>' % (top, tag))
    def unknown_decl(self, data):
        self.faults.append('unreadable declaration ' + data)
for name in sys.argv[1:]:
    p = Check(name)
    p.feed(open(name, encoding='utf-8').read())
    p.close()
    p.faults += ['<%s> never closed' % t for t in p.open if t not in IMPLIED]
    for f in p.faults:
        print(name, f)
print('checked', len(sys.argv) - 1)
)";

TEST(HtmlRoundTrip, ThirtyFixturesSettleKeepTheirWordsAndParseCleanly) {
  const QDir dir(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/html_roundtrip"));
  const QStringList names = dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
  ASSERT_EQ(names.size(), 30) << dir.path().toStdString();
  TTempDir out("roundtrip");
  std::vector<std::string> written;
  for (const QString &name : names) {
    SCOPED_TRACE(name.toStdString());
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string input = f.readAll().toStdString();
    const std::string first = LoadAndWrite(input);
    const std::string second = LoadAndWrite(first);
    const std::string third = LoadAndWrite(second);
    EXPECT_EQ(second, third) << "first:\n" << first;
    EXPECT_EQ(Words(input).join(u' ').toStdString(), Words(third).join(u' ').toStdString()) << "first:\n" << first;
    const std::string path = out.Path() + "/" + name.toStdString();
    std::ofstream(path, std::ios::binary) << third;
    written.push_back(path);
  }
  if (!peer_tool::HaveTool("python3")) {
    if (std::getenv("CI")) ADD_FAILURE() << "python3 is needed";
    GTEST_SKIP() << "python3 is not installed";
  }
  std::vector<std::string> args{"python3", "-c", kNestingCheck};
  args.insert(args.end(), written.begin(), written.end());
  int code = -1;
  const std::string report = peer_tool::RunTool(args, std::string(), &code);
  EXPECT_EQ(code, 0) << report;
  EXPECT_EQ(report, "checked 30\n") << report;
}

}  // namespace
