// The message source window: loading and colouring, a vanished file, the
// placement with and without a remembered position, the link commands
// following the caret, saving and printing through the coloured HTML, and
// its Select All and Copy by command and by their keys.

#include "viewer/ui/msg_src_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "config/store_files.h"
#include "config/window_layout.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/clipboard.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/folder_settings.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "render/view/print_test_support.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "texteditor/text_caret.h"
#include "texteditor/ui/dizezad_widget.h"
#include "viewer/print/print_settings.h"
#include "viewer/source/src_view_strings.h"
#include "viewer/ui/print_host_qt.h"
#include "search/ui/search_frame.h"

namespace {

// The tests address these lines by index, counted from 0: 0 and 1 hold the addresses, 2 the
// subject, 5 the preamble, 6 the boundary, 7 the part's header, 9 the web link and 10 the closing
// boundary. Adding or moving a line shifts the expected numbers below.
const char *const kSource =
    "From: Anna <anna@example.org>\r\n"
    "Message-ID: <m1@example.org>\r\n"
    "Subject: Source\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
    "\r\n"
    "This is a MIME message.\r\n"
    "--XX\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "See www.example.org for more.\r\n"
    "--XX--\r\n";

// Binary mode keeps the CR LF pairs. The stream is a temporary that closes at the end of its
// statement, so the file is complete when the name is returned. The tests pass true for deletion,
// which leaves removing the file to the window.
std::u16string WriteTemp(const std::string &Text) {
  std::u16string F = MakeTempFileName();
  std::ofstream(Utf16ToUtf8(F), std::ios::binary) << Text;
  return F;
}

bool Exists(const std::u16string &F) {
  struct stat St;
  return stat(Utf16ToUtf8(F).c_str(), &St) == 0;
}

// The window's own printing, kept before the tests record it.
const auto kProgramPrintHtml = TMsgSrcView::PrintHtml();

// Replaces the error box, printing and link opening with recorders, so no test puts up a dialog or
// starts another program through them. The recorders write to the running fixture, which is why
// SetUp installs them anew for each test. SaveDialog is not covered; a test that saves sets its
// own.
class MsgSrcViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Two places hold the settings: the kept ones and the working copy that the window's
    // constructor fills from them. Both are reset, or a size or colour from one test would show in
    // the next.
    SrcViewSettings() = TSrcViewSettings();
    ViewSections().SourceViewer = TSourceViewerSettings();
    TMsgSrcView::ShowError() = [this](QWidget *, const std::u16string &T) { Errors.push_back(T); };
    TMsgSrcView::PrintHtml() = [this](QWidget *, TMailFolder *, const std::string &H) { Printed.push_back(H); };
    TMsgSrcView::OpenLink() = [this](TMailFolder *, const std::u16string &U) { Opened.push_back(U); };
  }
  void TearDown() override {
    SrcViewSettings() = TSrcViewSettings();
    ViewSections().SourceViewer = TSourceViewerSettings();
  }

  std::vector<std::u16string> Errors, Opened;
  std::vector<std::string> Printed;
};

TEST_F(MsgSrcViewTest, ViewSourceHookOpensAColouredWindowAndDeletesTheFile) {
  // The view-source actions write their copy through the store's cipher.
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  std::u16string F = MakeTempFileName();
  {
    // The inner scope closes the stream, so the whole copy is on disk before it is read back.
    std::unique_ptr<TStream> Out = WrapStoreStream(TDosStream::CreateW(F, foRead | foWrite | foTruncate));
    Out->WriteBuffer(kSource, static_cast<std::int64_t>(std::strlen(kSource)));
  }
  std::ifstream In(Utf16ToUtf8(F), std::ios::binary);
  const std::string OnDisk((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // Proves that the file really is enciphered; with a plain copy the checks below would pass
  // without any deciphering.
  ASSERT_EQ(OnDisk.find("Subject: Source"), std::string::npos) << "the copy on disk is enciphered";
  MsgViewerHooks().ShowSource = ShowMessageSource;
  MsgViewerHooks().ShowSource(F, nullptr);
  // Puts back the value a fresh set of hooks has, so later tests do not see this one.
  MsgViewerHooks().ShowSource = TMsgViewerHooks().ShowSource;
  EXPECT_FALSE(Exists(F));
  // The hook returns no window. It is found among the top-level widgets because the create hook
  // gives it no parent.
  TMsgSrcView *W = nullptr;
  for (QWidget *T : QApplication::topLevelWidgets())
    if (auto *V = dynamic_cast<TMsgSrcView *>(T)) W = V;
  ASSERT_NE(W, nullptr);
  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(W->Editor()->Editor().ReadOnly());
  TWTextStrings &L = W->Editor()->Editor().Driver().Lines();
  ASSERT_GE(L.Count(), 11);
  EXPECT_EQ(L.Get(0), u"From: Anna <anna@example.org>");
  EXPECT_EQ(L.GetTextStyle(0)[0].ID, ssHeaderName);
  EXPECT_EQ(L.GetTextStyle(1).back().ID, ssHeaderValue);
  EXPECT_EQ(L.GetTextStyle(1)[2].ID, ssMsgIDLink);
  EXPECT_EQ(L.GetTextStyle(5)[0].ID, ssPreamble);
  EXPECT_EQ(L.GetTextStyle(6)[0].ID, ssOddBoundary);
  EXPECT_EQ(L.GetTextStyle(7)[0].ID, ssPartHeaderName);
  EXPECT_EQ(W->MsgSize(), static_cast<std::int64_t>(std::string(kSource).size()));
  EXPECT_NE(W->StatusLabel()->text().indexOf(QString::number(W->MsgSize())), -1);
  // Every line as the message holds it, byte for byte.
  std::string Shown;
  for (int I = 0; I < L.Count(); ++I) Shown += Utf16ToUtf8(L.Get(I)) + "\r\n";
  // Only the length of the source is compared, as the editor may hold a further line after the
  // eleven that are checked for above.
  EXPECT_EQ(Shown.substr(0, std::strlen(kSource)), kSource);
  W->close();
  QCoreApplication::processEvents();
  // The other tests write their files in plain, so the key must not stay set.
  ClearStoreKey();
}

TEST_F(MsgSrcViewTest, VanishedFileShowsTheErrorWithItsName) {
  std::u16string F = MakeTempFileName();
  // Creating the file and deleting it again gives a name that is known to have nothing behind it.
  DeleteTempFile(F);
  TMsgSrcView W;
  // The window lives on the stack, so closing it must not delete it. The other tests with a local
  // window that gets closed do the same.
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, F, true, false);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], u"Could not load message source from file " + F);
  EXPECT_EQ(W.Editor()->Editor().Driver().Lines().Count(), 0);
}

TEST_F(MsgSrcViewTest, PlacementRemembersSizeAndOnlyOptionallyThePosition) {
  // The placement lives in the settings, which a restart reads again.
  TSourceViewerSettings &Kept = ViewSections().SourceViewer;
  Kept.Width = 500;
  Kept.Height = 300;
  // A position is stored but RememberPos is still off, so the window must take the size from here
  // and ignore these two.
  Kept.Left = 40;
  Kept.Top = 50;
  QPoint Default;
  {
    TMsgSrcView W;
    W.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(W.size(), QSize(500, 300));
    Default = W.pos();
    EXPECT_NE(Default, QPoint(40, 50));
    W.resize(520, 310);
    // Closing is what writes the placement; resizing alone changes nothing in the settings.
    W.close();
  }
  EXPECT_EQ(Kept.Width, 520);
  EXPECT_EQ(Kept.Height, 310);
  EXPECT_EQ(Kept.Left, 40);  // not remembered while RememberPos is off
  Kept.RememberPos = true;
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(W.size(), QSize(520, 310));
  QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  // The constructor keeps the window inside the available area, so a panel at the left or top edge
  // may push it beyond 40 and 50.
  EXPECT_EQ(W.pos(), QPoint(std::max(40, Area.left()), std::max(50, Area.top())));
}

// The preferences' page edits the kept settings: a window opened after it
// draws in the chosen colours and font. Untouched, the kept settings are the
// window's own defaults.
TEST_F(MsgSrcViewTest, TheWindowTakesTheFontAndColoursThePreferencesKeep) {
  TakeStoredSrcViewSettings();
  const TSrcViewSettings Defaults;
  EXPECT_EQ(SrcViewSettings().Colors, Defaults.Colors);
  EXPECT_EQ(SrcViewSettings().Width, Defaults.Width);
  EXPECT_EQ(SrcViewSettings().Left, Defaults.Left);
  TSourceViewerSettings &Kept = ViewSections().SourceViewer;
  Kept.Color[0] = 0x102030;  // red 0x30, green 0x20, blue 0x10
  Kept.Color[3] = 0x0000FF;  // red
  Kept.FontName = u"DejaVu Sans Mono";
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  W.CmdPrint();
  ASSERT_EQ(Printed.size(), 1u);
  // The kept number has blue in its high byte and red in its low one, HTML the other way round:
  // 0x102030 comes out as #302010 and 0x0000FF as #ff0000.
  EXPECT_NE(Printed[0].find("background-color: #302010"), std::string::npos);
  EXPECT_NE(Printed[0].find("color: #ff0000"), std::string::npos);
  EXPECT_EQ(SrcViewSettings().FontName, u"DejaVu Sans Mono");
  W.close();
  // Closing writes the settings back, and the chosen colour has to survive that round trip.
  EXPECT_EQ(Kept.Color[3], 0x0000FF);
}

TEST_F(MsgSrcViewTest, LinkCommandsFollowTheCaret) {
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  // The timer that follows the caret runs only while the window is shown.
  W.show();
  EXPECT_FALSE(W.URLOpenAction()->isVisible());
  W.Editor()->Editor().Caret().MoveTo(9, 8, false, true, esmClearSelection);
  QElapsedTimer T;
  // The commands change at the next poll of the caret, not at the move, so the loop runs events
  // until they do and gives up after two seconds.
  T.start();
  while (!W.URLOpenAction()->isVisible() && T.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(W.URLOpenAction()->isVisible());
  EXPECT_TRUE(W.URLCopyAction()->isEnabled());
  W.CmdMessageURLOpen();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_NE(Opened[0].find(u"www.example.org"), std::u16string::npos);
  // The subject line holds no link, so the commands have to disappear again.
  W.Editor()->Editor().Caret().MoveTo(2, 3, false, true, esmClearSelection);
  T.restart();
  while (W.URLOpenAction()->isVisible() && T.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(W.URLOpenAction()->isVisible());
  EXPECT_FALSE(W.URLCopyAction()->isEnabled());
}

TEST_F(MsgSrcViewTest, SaveWritesTheLinesAndPrintRendersColouredHtml) {
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  std::u16string Out = MakeTempFileName();
  TMsgSrcView::SaveDialog() = [&](QWidget *, std::u16string &Name) {
    Name = Out;
    return true;
  };
  W.CmdSave();
  std::ifstream In(Utf16ToUtf8(Out), std::ios::binary);
  std::stringstream Got;
  Got << In.rdbuf();
  // Equal down to the final CR LF: SourceText only joins the lines, and SaveToFile adds the last
  // line end.
  EXPECT_EQ(Got.str(), kSource);
  DeleteTempFile(Out);
  // A file that cannot be written gives message 104 with its name.
  TMsgSrcView::SaveDialog() = [](QWidget *, std::u16string &Name) {
    // Opening a file for writing does not create missing directories, so this save must fail.
    Name = u"no-such-dir/x/y.eml";
    return true;
  };
  W.CmdSave();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(u"no-such-dir/x/y.eml"), std::u16string::npos);
  TMsgSrcView::SaveDialog() = nullptr;

  W.CmdPrint();
  ASSERT_EQ(Printed.size(), 1u);
  // The search is case-sensitive, so "Class" here and "class" below have to match the written HTML
  // exactly.
  EXPECT_NE(Printed[0].find("Class=RFCBoundary1>--XX</FONT>"), std::string::npos);
  EXPECT_NE(Printed[0].find("class=MsgIDURLText HREF=\"mid:m1@example.org\""), std::string::npos);
}

TEST_F(MsgSrcViewTest, TheSearchBarStepsThroughTheHitsBothWaysAndWraps) {
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  W.show();
  TSearchFrame &Bar = *W.SearchBar();
  EXPECT_TRUE(Bar.isHidden());
  TMETextCaret &C = W.Editor()->Editor().Caret();
  // Searchagain without a text opens the bar.
  EXPECT_FALSE(W.CmdSearchAgain(false));
  EXPECT_FALSE(Bar.isHidden());
  Bar.eSearchComboBox->setEditText(QStringLiteral("example"));
  // From the top: the From line, the Message-ID, the link of the body, then round again.
  for (int Line : {0, 1, 9, 0}) {
    EXPECT_TRUE(W.CmdSearchAgain(false));
    EXPECT_EQ(C.LineIndex(), Line);
  }
  EXPECT_TRUE(W.CmdSearchAgain(true));
  EXPECT_EQ(C.LineIndex(), 9) << "backwards from the first hit wraps to the last";
  EXPECT_TRUE(W.CmdSearchAgain(true));
  EXPECT_EQ(C.LineIndex(), 1);
  // The case option starts a new search.
  Bar.eSearchComboBox->setEditText(QStringLiteral("EXAMPLE"));
  // With case respected the capitals match nothing: the search returns false and the status names
  // the text. Switching the option off finds a hit again and must also clear that message.
  Bar.cbSearchCase->setChecked(true);
  EXPECT_FALSE(W.CmdSearchAgain(false));
  EXPECT_NE(Bar.lStatus->text().indexOf(QStringLiteral("EXAMPLE")), -1);
  Bar.cbSearchCase->setChecked(false);
  EXPECT_TRUE(W.CmdSearchAgain(false));
  EXPECT_TRUE(Bar.lStatus->text().isEmpty());
  // Search takes a selection of one line into the box.
  C.MoveTo(2, 0, false, true, esmClearSelection);
  // The first move drops the selection and sets its start at column 0; this one extends it to
  // column 7, over the seven letters of "Subject".
  C.MoveTo(2, 7, false, true, esmSelect);
  W.CmdSearch();
  EXPECT_EQ(Bar.eSearchComboBox->currentText(), QStringLiteral("Subject"));
  // Esc in the box closes the bar, not the window.
  Bar.eSearchComboBox->lineEdit()->setFocus();
  // Esc is also the window's own key for Close, so the search box has to deal with it itself.
  QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(Bar.eSearchComboBox->lineEdit(), &Esc);
  EXPECT_TRUE(Bar.isHidden());
  EXPECT_TRUE(W.isVisible());
}

TEST_F(MsgSrcViewTest, PrefsOpensTheSourceViewerPageOfThePreferences) {
  std::vector<std::pair<std::uint32_t, std::intptr_t>> Posted;
  auto Saved = MsgListWindowHooks().PostMainWindowRequest;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t Code, std::intptr_t Param, const std::u16string &) {
    Posted.push_back({Code, Param});
  };
  TMsgSrcView W;
  W.CmdPrefs();
  // Put back before the checks, because a failing ASSERT returns at once and would leave the
  // global hook pointing to the local vector.
  MsgListWindowHooks().PostMainWindowRequest = Saved;
  ASSERT_EQ(Posted.size(), 1u);
  // The request code and the page number are written out here, so a change to the window's
  // constants is noticed.
  EXPECT_EQ(Posted[0], std::make_pair(std::uint32_t{0x18}, std::intptr_t{6}));
}

// Print lays the coloured source out in the program's own print viewer and
// prints the pages the print dialog chose.
class TRecordingPrintHost : public viewer::TQtPrintHost {
public:
  // Accepts the dialog with the proposed values unchanged, which prints all pages, and keeps them
  // for the checks. Layout and printer come from the Qt host it derives from.
  bool ExecutePrintDialog(viewer::TPrintDialogData &D) override {
    Asked = D;
    ++Dialogs;
    return true;
  }
  viewer::TPrintDialogData Asked;
  int Dialogs = 0;
};

TEST_F(MsgSrcViewTest, PrintGoesThroughTheProgramsPrintViewerToThePrinter) {
  PELLAM_NEED_TOOL("pdftotext");
  TTempDir Dir("src-print");
  const std::string Pdf = Dir / "source.pdf";
  TRecordingPrintHost Host;
  // The printer writes a PDF, whose text can be read back below to see what was printed.
  Host.QtPrinter().setOutputFormat(QPrinter::PdfFormat);
  Host.QtPrinter().setOutputFileName(QString::fromStdString(Pdf));
  viewer::SetPrintHost(&Host);
  // Undoes the fixture's recorder for this test, so CmdPrint goes through the real printing
  // function.
  TMsgSrcView::PrintHtml() = kProgramPrintHtml;
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  W.CmdPrint();
  // The host is a local object, so the global pointer to it is cleared before any ASSERT can leave
  // the test.
  viewer::SetPrintHost(nullptr);
  // The window was loaded without a folder, so printing took its margins from the global print
  // control.
  FreeGlobalPrintControl();
  ASSERT_EQ(Host.Dialogs, 1);
  EXPECT_EQ(Host.Asked.MinPage, 1);
  // The short source fits on one page, and the dialog is offered exactly that range.
  EXPECT_EQ(Host.Asked.MaxPage, 1);
  EXPECT_EQ(Host.Asked.Copies, 1);
  std::string Text;
  ASSERT_TRUE(peer_tool::RunToolOk({"pdftotext", "-layout", Pdf, "-"}, Text));
  EXPECT_NE(Text.find("Subject: Source"), std::string::npos) << Text;
  EXPECT_NE(Text.find("See www.example.org for more."), std::string::npos) << Text;
}

// Shown on an X display by hand (xvfb-run): PELLAM_SHOT_DIR receives the window's picture.
TEST_F(MsgSrcViewTest, DISABLED_Screenshot) {
  // Disabled, so it runs only when asked for by name and with disabled tests allowed; the
  // directory for the picture has to be given in the environment.
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  W.resize(560, 380);
  W.move(0, 0);
  W.show();
  // Lets the window paint and its timers run before the picture is taken.
  PumpQtEvents(400);
  QImage Shot = W.grab().toImage();
  EXPECT_TRUE(Shot.save(QString::fromUtf8(Dir) + QStringLiteral("/msg_source_window.png"), "PNG"));
}

// The pixels in which two pictures of one size differ.
int ChangedPixels(const QImage &A, const QImage &B) {
  // Pictures of different sizes cannot be compared point by point, so every pixel of the first
  // counts as changed.
  if (A.size() != B.size()) return A.width() * A.height();
  // Both are brought to one format without transparency, so that a difference in storage does not
  // count as a difference in the picture.
  const QImage X = A.convertToFormat(QImage::Format_RGB32), Y = B.convertToFormat(QImage::Format_RGB32);
  int N = 0;
  for (int Row = 0; Row < X.height(); ++Row)
    for (int Col = 0; Col < X.width(); ++Col) N += X.pixel(Col, Row) != Y.pixel(Col, Row);
  return N;
}

// Ctrl+A and Ctrl+C typed into the editor of the active window run the
// window's Select All and Copy, not the editor's own keys; the selection is
// on the screen (the window's flushed picture changes) without anything
// else repainting the editor.
TEST_F(MsgSrcViewTest, CtrlAAndCtrlCRunTheWindowsCommandsAndTheSelectionIsShown) {
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  W.show();
  QApplication::setActiveWindow(&W);
  // Window shortcuts reach only the active window, so typing before this would run nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
  W.Editor()->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  // Counts the runs by the action's text. The counters are connected beside the window's own
  // handlers and do not replace them; a key handled by the editor itself would leave its count at
  // 0.
  std::map<QString, int> Runs;
  for (QAction *A : W.actions())
    QObject::connect(A, &QAction::triggered, [&Runs, A] { ++Runs[A->text()]; });
  auto Shown = [&W] {
    QCoreApplication::processEvents();
    const QPoint At = W.Editor()->viewport()->mapTo(&W, QPoint(0, 0));
    // Takes the picture from the screen and not with W.grab(), which would paint the widget anew
    // and so hide a repaint that is missing. Only the editor's viewport is taken, at its place
    // within the window.
    return W.screen()->grabWindow(W.winId(), At.x(), At.y(), W.Editor()->viewport()->width(),
                                  W.Editor()->viewport()->height()).toImage();
  };
  const QImage Before = Shown();
  ASSERT_FALSE(Before.isNull());
  // Emptied first, so that the text found at the end can only come from the copy made here.
  QApplication::clipboard()->clear();
  QTest::keyClick(W.Editor(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Runs[QStringLiteral("Select &All")], 1);
  EXPECT_NE(W.Editor()->Editor().SelText().find(u"--XX--"), std::u16string::npos);
  // The selection's background behind every line, far more than the caret
  // that moved to the end.
  EXPECT_GT(ChangedPixels(Before, Shown()), 2000) << "the selection is not on the screen";
  QTest::keyClick(W.Editor(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Runs[QStringLiteral("&Copy")], 1);
  std::string Copied;
  // Read through the program's own clipboard, which shows that what Qt put there can be fetched by
  // the rest of the program.
  EXPECT_TRUE(Clipboard().GetFormat(kClipboardText, Copied));
  EXPECT_NE(Copied.find("Subject: Source"), std::string::npos) << Copied;
  W.close();
}

// The window's Select All and Copy commands take the whole message onto the
// system clipboard.
TEST_F(MsgSrcViewTest, SelectAllAndCopyTakeTheWholeSource) {
  TMsgSrcView W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.LoadFileW(nullptr, WriteTemp(kSource), true, false);
  W.show();
  QCoreApplication::processEvents();
  // The window has no accessor for this action, so it is looked up by its text, including the &
  // that marks the menu letter.
  QAction *SelectAll = nullptr;
  for (QAction *A : W.actions())
    if (A->text() == QStringLiteral("Select &All")) SelectAll = A;
  ASSERT_NE(SelectAll, nullptr);
  SelectAll->trigger();
  const std::u16string Sel = W.Editor()->Editor().SelText();
  EXPECT_NE(Sel.find(u"Subject: Source"), std::u16string::npos) << Utf16ToUtf8(Sel);
  EXPECT_NE(Sel.find(u"--XX--"), std::u16string::npos);
  // The selection handler must have enabled Copy by now; a disabled action ignores trigger(), and
  // the clipboard would stay empty.
  ASSERT_TRUE(W.CopyAction()->isEnabled());
  QApplication::clipboard()->clear();
  W.CopyAction()->trigger();
  std::string Copied;
  EXPECT_TRUE(Clipboard().GetFormat(kClipboardText, Copied));
  EXPECT_NE(Copied.find("Subject: Source"), std::string::npos) << Copied;
  W.close();
}

}  // namespace
