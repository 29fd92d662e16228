/*
 * Checks the filer at two levels: the byte conversions alone, through the filter indexes a user
 * would choose, and the whole path from editor or text to a file on disk. TScriptedFilerWindow
 * stands in for the dialogs, so a test sets its answers first, calls the filer, then looks at the
 * file's bytes, the counters and the recorded errors. The fixture fixes both legacy code pages,
 * since the expected bytes depend on them, and gives every test a temporary folder.
 */
#include "texteditor/text_filer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "foundation/charsets.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "texteditor/editor_test_support.h"

namespace {

// Answers the dialogs from a script and records the error boxes.
class TScriptedFilerWindow : public TTextFilerWindow {
public:
  std::u16string FileName;
  // Counted from 1, like the dialog's entries. The starting value means detection when reading and
  // ANSI when saving.
  int FilterIndex = 1;
  bool Cancel = false;
  TExistingChoice Existing = ecOverwrite;
  int Asked = 0, AskedExisting = 0;
  std::u16string LastFilter, LastTitle;
  std::vector<std::u16string> Errors;

  bool AskFileName(bool, const std::u16string &Title, const std::u16string &Filter, std::u16string &Name,
                   int &Index) override {
    // Counted before the Cancel check, so a cancelled dialog counts as asked; Name and Index then
    // keep the caller's values.
    ++Asked;
    LastTitle = Title;
    LastFilter = Filter;
    if (Cancel) return false;
    Name = FileName;
    Index = FilterIndex;
    return true;
  }
  TExistingChoice AskExisting(const std::u16string &, const std::u16string &) override {
    ++AskedExisting;
    return Existing;
  }
  // Replaces the base class's error box, so a failing call records its text instead of opening a
  // box in the middle of a test run.
  void ShowError(const std::u16string &Text) override { Errors.push_back(Text); }
};

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, the same as an empty file.
std::string ReadAll(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &Path, const std::string &Data) {
  // The temporary stream is destroyed at the end of this statement, so the data is flushed and the
  // file closed before the caller goes on. An existing file is emptied first.
  std::ofstream(Path, std::ios::binary) << Data;
}

class TTextFilerTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    // The code pages are shared settings outside the fixture, so SetUp keeps the old values and
    // TearDown puts them back for the tests that follow.
    savedAnsi = LegacyAnsiCodePage();
    savedOem = LegacyOemCodePage();
    SetLegacyAnsiCodePage(1252);
    SetLegacyOemCodePage(850);
  }
  void TearDown() override {
    SetLegacyAnsiCodePage(savedAnsi);
    SetLegacyOemCodePage(savedOem);
    TEditorTestBase::TearDown();
  }
  std::u16string Path(const char *Name) { return Utf8ToUtf16(dir / Name); }
  int savedAnsi = 1252, savedOem = 850;
  TTempDir dir{"filer"};
  TScriptedFilerWindow win;
  TWMEFiler filer;
};

TEST(TextFileBytes, DecodeRulesByEntry) {
  SetLegacyAnsiCodePage(1252);
  SetLegacyOemCodePage(850);
  // The length is given because the data holds zero bytes, at which a plain literal would end. The
  // literal is split after FE because a hex escape takes every hex digit that follows, and the "A"
  // would become part of it.
  const std::string utf16Marked("\xFF\xFE" "A\0\xE4\0", 6);
  const std::string utf16Bare("A\0\xE4\0", 4);
  // Index goes through OpenFilterEncoding, so each row checks the entry's encoding together with
  // the decoding. A lone E4 starts a longer UTF-8 sequence that never comes, so detection falls
  // back to code page 1252, where it is U+00E4. In "ab\tc" the tab stands at column 2 and becomes
  // 6 blanks.
  struct TCase {
    const char *Name;
    std::string Data;
    int Index;
    std::u16string Want;
  } cases[] = {
      {"UTF-16 without a mark through Text files", utf16Bare, 1, u"A\u00E4"},
      {"UTF-16 without a mark through All files", utf16Bare, 10, u"A\u00E4"},
      {"pure ASCII through Text files", "plain text", 1, u"plain text"},
      {"valid UTF-8 through Text files", "\xC3\xA4", 1, u"\u00E4"},
      {"invalid UTF-8 falls back to ANSI", "\xE4", 1, u"\u00E4"},
      {"Windows entry", "\xE4", 2, u"\u00E4"},
      {"DOS entry", "\x84", 3, u"\u00E4"},
      {"UTF-8 entry drops its byte-order mark", "\xEF\xBB\xBF" "ab", 4, u"ab"},
      {"UTF-16 entry ignores an odd last byte", std::string("A\0B", 3), 5, u"A"},
      {"Ctrl-Z ends the text", "before\x1A" "after", 1, u"before"},
      {"tab to column 8, no line end added", "ab\tc", 1, u"ab      c"},
      {"empty file", "", 1, u""},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(DecodeTextFileBytes(c.Data, OpenFilterEncoding(c.Index)), c.Want) << c.Name;
  // The mark decides for all ten entries, even those that name ANSI, OEM or UTF-8.
  for (int index = 1; index <= 10; ++index)
    EXPECT_EQ(DecodeTextFileBytes(utf16Marked, OpenFilterEncoding(index)), u"A\u00E4") << "marked, entry " << index;
}

TEST(TextFileBytes, EncodeBySaveEntry) {
  SetLegacyAnsiCodePage(1252);
  SetLegacyOemCodePage(850);
  // One character tells the four encodings apart: E4 in code page 1252, 84 in 850, C3 A4 in UTF-8
  // and E4 00 in UTF-16. WithMark is true in the first three calls too and must add nothing there.
  EXPECT_EQ(EncodeTextFileBytes(u"\u00E4", SaveFilterEncoding(1), true), "\xE4");
  EXPECT_EQ(EncodeTextFileBytes(u"\u00E4", SaveFilterEncoding(2), true), "\x84");
  EXPECT_EQ(EncodeTextFileBytes(u"\u00E4", SaveFilterEncoding(3), true), "\xC3\xA4");
  EXPECT_EQ(EncodeTextFileBytes(u"\u00E4", SaveFilterEncoding(4), true), std::string("\xFF\xFE\xE4\0", 4));
  EXPECT_EQ(EncodeTextFileBytes(u"\u00E4", SaveFilterEncoding(4), false), std::string("\xE4\0", 2));
}

TEST_F(TTextFilerTest, FilterListsNameTheCodePages) {
  const std::u16string open = filer.MakeTextFileFilter(false), save = filer.MakeTextFileFilter(true);
  // Ten entries of a description and a mask make 20 parts with 19 bars between them; the four save
  // entries make 8 parts with 7.
  EXPECT_EQ(std::count(open.begin(), open.end(), u'|'), 19);
  EXPECT_EQ(std::count(save.begin(), save.end(), u'|'), 7);
  // The first entry is 23 characters long: 10 for the description, 1 for the bar and 12 for the
  // mask.
  EXPECT_EQ(open.substr(0, 23), u"Text files|*.txt;*.text");
  EXPECT_NE(save.find(u"\"Windows-1252\""), std::u16string::npos);
  EXPECT_NE(save.find(u"\"DOS-850\""), std::u16string::npos);
  EXPECT_EQ(open.substr(open.size() - 13), u"All files|*.*");
}

TEST_F(TTextFilerTest, ReadBlockInsertsAtTheCaret) {
  WriteAll(dir / "in.txt", "one\x1A" "two");
  edit->SetText(u"[]");
  At(0, 1);
  filer.SetupEditor(*edit, win);
  win.FileName = Path("in.txt");
  // The macro reaches the filer only through the OnBlockRead handler that SetupEditor has just
  // set, so this covers the connection as well as the reading.
  ASSERT_TRUE(edit->ExecuteMacro(u"BlockRead"));
  // The caret stood between the brackets, and the Ctrl-Z in the file cut off "two".
  EXPECT_EQ(edit->Text(), u"[one]");
  EXPECT_TRUE(edit->CanUndo());
}

TEST_F(TTextFilerTest, UnreadableFileIsReportedAndChangesNothing) {
  edit->SetText(u"kept");
  // No such file is made in the temporary folder, so the read fails after the dialog has given its
  // answer.
  win.FileName = Path("missing.txt");
  filer.EditReadBlock(*edit, win);
  EXPECT_EQ(edit->Text(), u"kept");
  ASSERT_EQ(win.Errors.size(), 1u);
  EXPECT_EQ(win.Errors[0], u"Error reading file " + win.FileName);
}

TEST_F(TTextFilerTest, SaveWritesTheChosenEncoding) {
  struct TCase {
    int Index;
    std::string Want;
  } cases[] = {{1, "\xE4"}, {2, "\x84"}, {3, "\xC3\xA4"}, {4, std::string("\xFF\xFE\xE4\0", 4)}};
  for (const TCase &c : cases) {
    // Each row writes to a new name, so the question about an existing file must not come up; the
    // count of 0 below checks that.
    const std::string name = dir / ("out" + std::to_string(c.Index) + ".txt");
    win.FileName = Utf8ToUtf16(name);
    win.FilterIndex = c.Index;
    filer.GetSaveFile(win, u"\u00E4");
    EXPECT_EQ(ReadAll(name), c.Want) << "entry " << c.Index;
  }
  EXPECT_EQ(win.AskedExisting, 0);
  EXPECT_TRUE(win.Errors.empty());
}

TEST_F(TTextFilerTest, EmptySelectionSavesNothing) {
  edit->SetText(u"text");
  filer.EditSaveBlock(*edit, win);
  filer.GetSaveFile(win, u"");
  // Both calls must stop before the file dialog: the first for want of a visible selection, the
  // second because the text is empty.
  EXPECT_EQ(win.Asked, 0);
}

TEST_F(TTextFilerTest, SaveBlockWritesTheSelection) {
  edit->SetText(u"abcdef");
  SelectRange(0, 1, 0, 3);
  win.FileName = Path("sel.txt");
  win.FilterIndex = 3;
  filer.EditSaveBlock(*edit, win);
  EXPECT_EQ(ReadAll(dir / "sel.txt"), "bc");
}

TEST_F(TTextFilerTest, ExistingFileOverwriteAppendOrCancel) {
  win.FileName = Path("old.txt");
  win.FilterIndex = 3;
  struct TCase {
    TTextFilerWindow::TExistingChoice Choice;
    std::string Want;
  } cases[] = {{TTextFilerWindow::ecCancel, "old"},
               {TTextFilerWindow::ecAppend, "oldnew"},
               {TTextFilerWindow::ecOverwrite, "new"}};
  for (const TCase &c : cases) {
    // Written anew for each row, so the result of one choice does not carry over into the next.
    WriteAll(dir / "old.txt", "old");
    win.Existing = c.Choice;
    filer.GetSaveFile(win, u"new");
    EXPECT_EQ(ReadAll(dir / "old.txt"), c.Want) << c.Choice;
  }
  // The question comes once per row, including the one answered with cancel.
  EXPECT_EQ(win.AskedExisting, 3);
}

TEST_F(TTextFilerTest, AppendedUtf16HasOneByteOrderMark) {
  win.FileName = Path("u16.txt");
  win.FilterIndex = 4;
  win.Existing = TTextFilerWindow::ecAppend;
  // The file does not exist yet, so this call writes it with a mark and asks nothing. The second
  // call finds it and appends only 62 00, which makes six bytes in all.
  filer.GetSaveFile(win, u"a");
  filer.GetSaveFile(win, u"b");
  EXPECT_EQ(ReadAll(dir / "u16.txt"), std::string("\xFF\xFE" "a\0b\0", 6));
  WriteAll(dir / "empty.txt", "");
  win.FileName = Path("empty.txt");
  // The file exists, so the append answer is used, but with a size of 0 the new text stands at its
  // start and gets the mark.
  filer.GetSaveFile(win, u"c");
  EXPECT_EQ(ReadAll(dir / "empty.txt"), std::string("\xFF\xFE" "c\0", 4));
}

TEST_F(TTextFilerTest, FailedWriteReportsAndKeepsTheOldFile) {
  // The folder is missing, so the file counts as new and the write itself has to fail and be
  // reported.
  win.FileName = Path("no-such-folder/x.txt");
  filer.GetSaveFile(win, u"text");
  ASSERT_EQ(win.Errors.size(), 1u);
  EXPECT_EQ(win.Errors[0], u"Error writing file " + win.FileName);

  // The write itself fails, as on a full disk: a file-size limit holds for
  // root too, where a read-only folder would not.
  const std::string name = dir / "keep.txt";
  WriteAll(name, "whole old text");
  win.FileName = Utf8ToUtf16(name);
  win.Existing = TTextFilerWindow::ecOverwrite;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it again
  // afterwards. The 32 bytes written below can't fit into 4.
  small.rlim_cur = 4;
  // Going over the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
  // the write returns an error instead, so this must come before the limit is set.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  filer.GetSaveFile(win, u"a new text longer than the limit");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The signal is given back only after the limit has been lifted, so no write in between can end
  // the process.
  std::signal(SIGXFSZ, oldHandler);
  // The new text never reached the old name, so all 14 bytes of the old file are still there.
  EXPECT_EQ(ReadAll(name), "whole old text");
  // The list still holds the error from the missing folder, so this one is the second.
  ASSERT_EQ(win.Errors.size(), 2u);
  EXPECT_EQ(win.Errors[1], u"Error writing file " + win.FileName);
}

TEST_F(TTextFilerTest, CancelledDialogDoesNothing) {
  win.Cancel = true;
  // A cancelled read gives the same empty text as a failed one; the empty error list below tells
  // the two apart.
  EXPECT_EQ(filer.GetOpenFile(win), u"");
  filer.GetSaveFile(win, u"text");
  EXPECT_TRUE(win.Errors.empty());
}

}  // namespace
