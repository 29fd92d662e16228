// The HTML editor's block files and quoted reading through the shared base,
// and the horizontal line as the editor shows it.

#include "composer/ui/editor_generic_ctl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>

#include "composer/ui/html_editor.h"
#include "foundation/ui/dialog_utils.h"

namespace {

// The quoted reading test relies on this "> ": it is the prefix expected in front of each line.
class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u"To: a@example.org"; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string QuoteStart() override { return u"> "; }
  std::u16string NowText(bool) override { return u"now"; }
};

class EditorGenericCtl : public ::testing::Test {
protected:
  void SetUp() override {
    // The hook answers in place of the user and records each dialog's title. An empty Answer
    // returns no files, which stands for a cancelled dialog.
    SetFileDialogHook([this](QFileDialog &D) {
      Titles.push_back(D.windowTitle());
      TFileDialogAnswer a;
      if (!Answer.isEmpty()) a.Files << Answer;
      return a;
    });
    // Collecting the messages also keeps ErrorBox from being called, since the control uses it
    // only when this callback is unset.
    E.OnFileError = [this](const std::u16string &T) { Errors.push_back(T); };
  }
  // The hook captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetFileDialogHook(nullptr); }
  QStringList Lines() {
    QStringList l;
    for (QTextBlock b = E.Doc().Document()->begin(); b.isValid(); b = b.next()) l << b.text();
    return l;
  }
  TFakeHost H;
  QWidget Panel;
  // E takes the addresses of H and Panel and therefore has to be declared after them. Members are
  // destroyed in reverse order, so both outlive it.
  THTMLEditCtl E{&H, &Panel};
  QTemporaryDir Dir;
  QString Answer;
  QStringList Titles;
  std::vector<std::u16string> Errors;
};

TEST_F(EditorGenericCtl, ABlockWrittenToAFileReadsBackAsBlockOrAsQuotation) {
  E.SetTextW(u"first line\r\nsecond \u00FC line", false);
  E.ProcessCommand(ecmSelectAll);
  Answer = Dir.filePath(QStringLiteral("block.txt"));
  E.DoCopyToFile();
  ASSERT_EQ(Titles.size(), 1);
  EXPECT_EQ(Titles[0], QStringLiteral("Write Block to File"));
  QFile f(Answer);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // UTF-16 with its byte-order mark.
  ASSERT_GE(bytes.size(), 4);
  // The explicit length keeps the zero byte of the "f" unit in the comparison. The literal is
  // split because an "f" directly after \xFE would be read as another hex digit of the escape.
  EXPECT_EQ(bytes.left(4), QByteArray("\xFF\xFE" "f\0", 4));

  struct TCase {
    TEditorCtlCommand Cmd;
    const char *Title;
    QStringList Lines;
  };
  const TCase cases[] = {
      {ecmPasteFrom, "Read File as Block", {QStringLiteral("first line"), QString::fromUtf8("second \xC3\xBC line")}},
      {ecmPasteQuotedFrom, "Paste From file as Quotation",
       {QStringLiteral("> first line"), QString::fromUtf8("> second \xC3\xBC line")}},
  };
  // Both cases read the file written above. The editor and the titles are cleared on each pass so
  // that text or a title from the pass before cannot satisfy the checks.
  for (const TCase &c : cases) {
    E.Clear();
    Titles.clear();
    E.ProcessCommand(c.Cmd);
    ASSERT_EQ(Titles.size(), 1);
    EXPECT_EQ(Titles[0], QString::fromUtf8(c.Title));
    EXPECT_EQ(Lines(), c.Lines) << c.Title;
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(EditorGenericCtl, AMissingFileIsReportedAndCancelledDialogsChangeNothing) {
  E.SetTextW(u"kept", false);
  Answer = Dir.filePath(QStringLiteral("missing.txt"));
  E.ProcessCommand(ecmPasteFrom);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(Answer.toStdU16String()), std::u16string::npos);
  // From here on the dialogs count as cancelled. The error count must stay at the one from the
  // missing file, so a cancel is not reported as an error.
  Answer.clear();
  E.ProcessCommand(ecmPasteQuotedFrom);
  E.DoCopyToFile();
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Lines(), QStringList{QStringLiteral("kept")});
}

TEST_F(EditorGenericCtl, TheHistoryHandedOverIsKeptWithItsMaximum) {
  // An arbitrary non-null address is enough, because the pointer is only stored and compared here
  // and never followed.
  auto *history = reinterpret_cast<TInputHistory *>(0x10);
  E.SetHistory(history, 25);
  EXPECT_EQ(E.fHistory, history);
  EXPECT_EQ(E.fHistoryMax, 25);
  // The search options always carry bit 1.
  EXPECT_EQ(E.LastSearchOpt & 1, 1);
}

TEST_F(EditorGenericCtl, AHorizontalLineIsTwoPixelsThick) {
  Panel.resize(300, 200);
  E.Editor()->resize(300, 200);
  Panel.show();
  E.SetTextW(u"<html><body><p>above</p><hr><p>below</p></body></html>", true);
  QWidget *view = E.Editor()->viewport();
  const QImage shot = view->grab().toImage();
  // The rows that the line darkens in the middle column.
  const int x = shot.width() / 2;
  // The sample is taken two rows from the bottom, where the middle column must be blank for the
  // row count to mean anything.
  const QRgb background = shot.pixel(x, shot.height() - 2);
  int lineRows = 0, first = -1, last = -1;
  for (int y = 0; y < shot.height(); ++y) {
    const QRgb p = shot.pixel(x, y);
    if (p == background) continue;
    ++lineRows;
    if (first < 0) first = y;
    last = y;
  }
  // The words above and below do not reach the middle column.
  EXPECT_EQ(lineRows, 2) << first << ".." << last;
  // The count alone would also accept two separate rows. Rows 40 and 41 give a difference of 1 and
  // pass, rows 40 and 60 give 20 and fail.
  EXPECT_EQ(last - first, 1);
}

}  // namespace
