/*
 * Drives the translation table dialog as a user would, with message boxes and file dialogs
 * replaced so that nothing waits for input. The fixture installs both replacements through
 * process-wide setters and removes them after each test. The tests set cells, click buttons or
 * send key events, and then compare the tables read back from the grids, the saved bytes or the
 * recorded messages.
 */
#include "msgformat/ui/xlt_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"
#include "tests/support/temp_dir.h"

namespace {

class TRecordBoxes : public TMessageBoxPresenter {
public:
  // Answers each box with OK at once and keeps its text, so a test can check which message
  // appeared and a modal box cannot stop the run.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

class XltEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TRecordBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    // Presenter and hook are global; leaving them set would carry this test's answers into the
    // next one.
    SetMessageBoxPresenter(nullptr);
    SetFileDialogHook(nullptr);
  }
  // The file dialog answers with Path.
  void AnswerFileDialog(const std::string &Path) {
    // Path is captured by value because the hook is called later, when the argument may be gone.
    SetFileDialogHook([Path](QFileDialog &) { return TFileDialogAnswer{{QString::fromStdString(Path)}, 1}; });
  }
  QByteArray Read(const std::string &path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::shared_ptr<TRecordBoxes> fBoxes;
  TTempDir fDir{"xlted"};
};

// setText raises cellChanged just as an edit does, so in the table into Windows column 2 follows
// the new code.
void SetHex(QTableWidget *grid, int byte, const char *hex) { grid->item(byte - 32, 3)->setText(QString::fromLatin1(hex)); }

TEST_F(XltEditorTest, SwapIsSavedAsFourBytesAndLoadsBack) {
  TXTableEditor ed;
  SetHex(ed.gXLT, 0xC0, "e0");
  SetHex(ed.gXLT, 0xE0, "c0");
  // Column 3 edits bring column 2 along.
  EXPECT_EQ(ed.gXLT->item(0xC0 - 32, 2)->text(), QString(QChar(0xE0)));
  const std::string path = fDir / "swap.xlt";
  AnswerFileDialog(path);
  ed.dSaveXLTClick();
  // Only bytes that do not map to themselves are stored, each as a source and target pair: C0 E0,
  // then E0 C0. The length is given so that the comparison covers exactly four bytes.
  EXPECT_EQ(Read(path), QByteArray("\xC0\xE0\xE0\xC0", 4));

  // A new dialog starts with the identity table, so the swap found in it can only come from the
  // file.
  TXTableEditor other;
  other.bLoadXLTClick();
  TXlatTable expected = IdentityXlatTable();
  expected[0xC0] = 0xE0;
  expected[0xE0] = 0xC0;
  EXPECT_EQ(TXTableEditor::GridTable(other.gXLT), expected);
  EXPECT_EQ(other.gXLT->item(0xE0 - 32, 3)->text(), QStringLiteral("c0"));
}

TEST_F(XltEditorTest, AThreeByteFileUsesItsOnePair) {
  const std::string path = fDir / "odd.xlt";
  {
    // The enclosing block closes the file, and so flushes it, before the dialog loads it. The
    // third byte, 41, has no partner and must change nothing.
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xC1\xE1\x41", 3);
  }
  TXTableEditor ed;
  AnswerFileDialog(path);
  ed.bLoadBXTClick();
  TXlatTable expected = IdentityXlatTable();
  expected[0xC1] = 0xE1;
  EXPECT_EQ(TXTableEditor::GridTable(ed.gBXT), expected);
  // A file that does not exist leaves the grid as it was.
  AnswerFileDialog(fDir / "missing.xlt");
  ed.bLoadBXTClick();
  EXPECT_EQ(TXTableEditor::GridTable(ed.gBXT), expected);
}

TEST_F(XltEditorTest, ConvertFillsTheBackTable) {
  TXTableEditor ed;
  SetHex(ed.gXLT, 0xC0, "e0");
  ed.bConvert->click();
  const TXlatTable back = TXTableEditor::GridTable(ed.gBXT);
  // C0 and E0 both translate to E0 here; the changed byte wins over the one that maps to itself.
  // No byte translates to C0 any more, so C0 keeps itself in the back table.
  EXPECT_EQ(back[0xE0], 0xC0);
  EXPECT_EQ(back[0xC0], 0xC0);
}

TEST_F(XltEditorTest, OkRefusesAnEmptyCharsetNameAndAKnownOne) {
  struct TCase {
    QString Name;
    bool Exists;
    int Message;  // 0: accepted
  } cases[] = {
      {QString(), false, 2645},
      {QStringLiteral("   "), false, 2645},
      {QString(QChar(0xA0)) + QChar(0xE9), false, 2645},
      {QStringLiteral("x-mine"), true, 2646},
      {QStringLiteral(" x-mine "), false, 0},
  };
  for (const auto &c : cases) {
    fBoxes->Texts.clear();
    TXTableEditor ed;
    ed.OnVerifyCSetName = [&](const std::string &name, bool &exists) {
      // This also proves that the callback gets the trimmed name and is not asked about the
      // refused empty names, as those would fail the comparison.
      EXPECT_EQ(name, "x-mine");
      exists = c.Exists;
    };
    ed.show();
    // Leaves the General page first, so that the later check shows that the refusal brought it
    // back.
    ed.Book->setCurrentWidget(ed.tsTo);
    ed.eCharSet->setText(c.Name);
    ed.bOK->click();
    QApplication::processEvents();
    if (c.Message) {
      EXPECT_TRUE(ed.isVisible()) << c.Name.toStdString();
      EXPECT_NE(ed.result(), QDialog::Accepted);
      ASSERT_EQ(fBoxes->Texts.size(), 1u);
      EXPECT_EQ(fBoxes->Texts[0], GetLngString(c.Message));
      EXPECT_EQ(ed.Book->currentWidget(), ed.tsGeneral);
    } else {
      EXPECT_EQ(ed.result(), QDialog::Accepted);
      EXPECT_EQ(ed.eName->text(), QStringLiteral("x-mine"));  // the empty display name takes the charset name
      EXPECT_TRUE(fBoxes->Texts.empty());
    }
  }
}

// Types Text into the editor of a cell of the table into Windows.
QString TypeInto(TXTableEditor &ed, int row, int column, const QString &text) {
  ed.show();
  ed.Book->setCurrentWidget(ed.tsTo);
  ed.gXLT->setCurrentCell(row, column);
  ed.gXLT->editItem(ed.gXLT->item(row, column));
  QApplication::processEvents();
  // The focus may be elsewhere when the window is not active; the open editor is then looked up
  // among the children of the grid's viewport.
  auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
  if (!editor) {
    for (QLineEdit *e : ed.gXLT->viewport()->findChildren<QLineEdit *>()) editor = e;
  }
  if (!editor) return QStringLiteral("<no editor>");
  // The old text must go first: the editor's maximum length of one or two characters would
  // otherwise block the typing.
  editor->selectAll();
  editor->del();
  for (QChar ch : text) {
    // For ASCII letters and digits Qt's key code equals the upper-case character. The delegate's
    // filter judges the event's text, so 0 is enough for other keys.
    const int key = ch.isLetterOrNumber() && ch.unicode() < 128 ? QChar(ch).toUpper().unicode()
                    : ch.unicode() == 0xE9                        ? int(Qt::Key_Eacute)
                                                                  : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(editor, &press);
  }
  // Read before Return is sent, because committing closes the editor. The commit is queued, so
  // events have to be processed before the cells are checked.
  const QString typed = editor->text();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(editor, &enter);
  QApplication::processEvents();
  return typed;
}

TEST_F(XltEditorTest, ColumnThreeTakesHexDigitsOnly) {
  struct TCase {
    QString Keys;
    QString Typed;
  } cases[] = {{QStringLiteral("G"), QString()},     {QStringLiteral("g"), QString()},
               {QStringLiteral("4f"), QStringLiteral("4f")}, {QStringLiteral("Az"), QStringLiteral("A")},
               {QStringLiteral("9F"), QStringLiteral("9F")}};
  for (const auto &c : cases) {
    TXTableEditor ed;
    EXPECT_EQ(TypeInto(ed, 10, 3, c.Keys), c.Typed) << c.Keys.toStdString();
  }
  EXPECT_FALSE(TXTableEditor::AcceptsKey(3, u'G'));
  // Code 8 is Backspace, which has to work in the hex column too.
  EXPECT_TRUE(TXTableEditor::AcceptsKey(3, QChar(8)));
  EXPECT_TRUE(TXTableEditor::AcceptsKey(2, u'G'));
}

TEST_F(XltEditorTest, ACharacterTypedInColumnTwoWritesItsHexCode) {
  TXTableEditor ed;
  // Row 33 stands for byte 41 hex. Typing U+00E9 there writes "e9" to column 3, and so entry 0x41
  // of the table becomes 0xE9.
  EXPECT_EQ(TypeInto(ed, 0x41 - 32, 2, QString(QChar(0xE9))), QString(QChar(0xE9)));
  EXPECT_EQ(ed.gXLT->item(0x41 - 32, 2)->text(), QString(QChar(0xE9)));
  EXPECT_EQ(ed.gXLT->item(0x41 - 32, 3)->text(), QStringLiteral("e9"));
  EXPECT_EQ(TXTableEditor::GridTable(ed.gXLT)[0x41], 0xE9);
}

}  // namespace
