// Printing real parsed messages through the queue to PDF with Qt
// PrintSupport, read back with pdfinfo and pdftotext, and to a queue of a
// private CUPS server; and the preview window: paging, the page field, the
// orientation and its Print button.

#include "viewer/ui/print_host_qt.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "config/store_files.h"
#include "config/window_sizes.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/qt_test_main.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/content_loader.h"
#include "model/folder_settings.h"
#include "platform/utf.h"
#include "render/view/print_test_support.h"
#include "tests/support/peer_server.h"
#include "tests/support/qt_mouse.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "viewer/print/print_settings.h"
#include "viewer/frame/ui/glyph_test_support.h"
#include "viewer/print/print_test_support.h"

namespace viewer {
namespace {


class QtPrintingTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The preview keeps its bounds in the test's own working folder, in an encrypted store.
    ASSERT_TRUE(fWork.isValid());
    const std::u16string Work = fWork.path().toStdU16String() + u"/";
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetPrintHost(&Host);
    SetTemplateW(GlobalPrintControl(), u"%Text");
    Host.QtPrinter().setPageSize(QPageSize(QPageSize::A4));
    Host.QtPrinter().setPageOrientation(QPageLayout::Portrait);
  }
  void TearDown() override {
    DispatchingWait([] { return MsgPrinter() == nullptr; }, 5000);
    FreeMsgPrinter();
    SetPrintHost(nullptr);
    FreeGlobalPrintControl();
    ClearStoreKey();
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
  }
  QTemporaryDir fWork;
  // Prints a message of Count rows to File and waits for the queue to finish.
  void PrintToPdf(int Count, const std::string &File) {
    Host.QtPrinter().setOutputFormat(QPrinter::PdfFormat);
    Host.QtPrinter().setOutputFileName(QString::fromStdString(File));
    PrintRows(Count);
  }
  // Prints a message of Count rows on the current printer and waits for the queue to finish.
  void PrintRows(int Count) {
    Message A(PlainMessage(Rows(Count)));
    PrintMsgContent(A.M, 0, 0, false, u"", 0);
    ASSERT_TRUE(DispatchingWait([] { return MsgPrinter() == nullptr; }, 10000));
  }
  static std::string PageText(const std::string &File, int Page) {
    std::string Out;
    const std::string P = std::to_string(Page);
    EXPECT_TRUE(peer_tool::RunToolOk({"pdftotext", "-f", P, "-l", P, "-layout", File, "-"}, Out));
    return Out;
  }
  static int PdfPages(const std::string &File) {
    std::string Out;
    EXPECT_TRUE(peer_tool::RunToolOk({"pdfinfo", File}, Out)) << Out;
    const std::size_t At = Out.find("Pages:");
    return At == std::string::npos ? -1 : std::stoi(Out.substr(At + 6));
  }
  // Rows that make two and a half pages.
  int RowsForThreePages(const TTempDir &Dir) {
    const std::string Probe = Dir / "probe.pdf";
    PrintToPdf(200, Probe);
    const std::string First = PageText(Probe, 1);
    int PerPage = 0;
    for (std::size_t At = First.find("Row"); At != std::string::npos; At = First.find("Row", At + 1)) ++PerPage;
    return PerPage * 5 / 2;
  }
  TQtPrintHost Host;
};

TEST_F(QtPrintingTest, AThreePageMessagePrintsThreePdfPagesWithTheirNumbers) {
  PELLAM_NEED_TOOL("pdfinfo");
  PELLAM_NEED_TOOL("pdftotext");
  TTempDir Dir("qt-print");
  const int Count = RowsForThreePages(Dir);
  ASSERT_GT(Count, 10);
  SetNumbers(GlobalPrintControl(), true);
  const std::string File = Dir / "out.pdf";
  PrintToPdf(Count, File);
  ASSERT_EQ(PdfPages(File), 3);
  int Next = 0;
  for (int Page = 1; Page <= 3; ++Page) {
    const std::string Text = PageText(File, Page);
    EXPECT_NE(Text.find("- " + std::to_string(Page) + " / 3 -"), std::string::npos) << Text;
    const int First = Next;
    while (Next < Count && Text.find("Row" + std::to_string(Next) + " of") != std::string::npos) ++Next;
    EXPECT_GT(Next, First) << "page " << Page;
  }
  EXPECT_EQ(Next, Count);
}

// The print system's client library asks the server of CUPS_SERVER; once it
// has asked a server it keeps that one, so a library already loaded (by Qt's
// print plugin, out of the global symbol scope) is told the new one too.
// An empty name brings back the default server.
void UseCupsServer(const std::string &Server) {
  if (!Server.empty()) setenv("CUPS_SERVER", Server.c_str(), 1);
  void *Lib = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!Lib) return;
  using TSetServer = void (*)(const char *);
  if (auto Set = reinterpret_cast<TSetServer>(dlsym(Lib, "cupsSetServer"))) Set(Server.empty() ? nullptr : Server.c_str());
  dlclose(Lib);
}

// The print server of a test while it runs; the default one again after it.
struct TCupsServerInUse {
  explicit TCupsServerInUse(const std::string &Server) { UseCupsServer(Server); }
  ~TCupsServerInUse() {
    unsetenv("CUPS_SERVER");
    UseCupsServer(std::string());
  }
};

// The job files of the queue's folder (the peer writes one a job).
std::vector<std::string> JobFiles(const std::string &Folder) {
  std::vector<std::string> Files;
  std::error_code Ec;
  for (const auto &E : std::filesystem::directory_iterator(Folder, Ec))
    if (E.path().filename().string().rfind("job-", 0) == 0) Files.push_back(E.path().string());
  return Files;
}

TEST_F(QtPrintingTest, AThreePageJobSentToACupsQueueArrivesAsAFileOfThreePages) {
  PELLAM_NEED_SERVER("cups-daemon", "cupsd", "lpadmin");
  PELLAM_NEED_TOOL("pdfinfo");
  PELLAM_NEED_TOOL("pdftotext");
  TTempDir Dir("qt-cups");
  const int Count = RowsForThreePages(Dir);
  ASSERT_GT(Count, 10);
  TPeerServer Cups("cupsd.sh", {});
  const TCupsServerInUse Server("127.0.0.1:" + Cups.Value("PORT"));
  const QString Queue = QString::fromStdString(Cups.Value("QUEUE"));
  ASSERT_FALSE(QPrinterInfo::printerInfo(Queue).isNull()) << "the server does not offer its queue";

  QPrinter &P = Host.QtPrinter();
  P.setOutputFileName(QString());
  P.setOutputFormat(QPrinter::NativeFormat);
  P.setPrinterName(Queue);
  ASSERT_EQ(P.printerName(), Queue);
  ASSERT_EQ(P.outputFormat(), QPrinter::NativeFormat);
  P.setPageSize(QPageSize(QPageSize::A4));
  P.setPageOrientation(QPageLayout::Portrait);
  SetNumbers(GlobalPrintControl(), true);
  PrintRows(Count);

  // The server hands the job to its queue's device on its own time.
  const std::string Out = Cups.File("out");
  std::vector<std::string> Jobs;
  for (int i = 0; i < 300 && Jobs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Jobs = JobFiles(Out);
  }
  ASSERT_EQ(Jobs.size(), 1u) << "no job arrived; see " << Cups.Dir() << "/cups/log/error_log";
  ASSERT_EQ(PdfPages(Jobs[0]), 3);
  for (int Page = 1; Page <= 3; ++Page)
    EXPECT_NE(PageText(Jobs[0], Page).find("- " + std::to_string(Page) + " / 3 -"), std::string::npos) << Page;
  EXPECT_NE(PageText(Jobs[0], 3).find("Row" + std::to_string(Count - 1) + " of"), std::string::npos);
}

// The default template prints the message's own sender, recipient and
// subject on the page the queue receives.
TEST_F(QtPrintingTest, AMessagePrintedToACupsQueueShowsItsOwnFromToAndSubject) {
  PELLAM_NEED_SERVER("cups-daemon", "cupsd", "lpadmin");
  PELLAM_NEED_TOOL("pdftotext");
  TPeerServer Cups("cupsd.sh", {});
  const TCupsServerInUse Server("127.0.0.1:" + Cups.Value("PORT"));
  const QString Queue = QString::fromStdString(Cups.Value("QUEUE"));
  ASSERT_FALSE(QPrinterInfo::printerInfo(Queue).isNull()) << "the server does not offer its queue";
  QPrinter &P = Host.QtPrinter();
  P.setOutputFileName(QString());
  P.setOutputFormat(QPrinter::NativeFormat);
  P.setPrinterName(Queue);
  SetTemplateW(GlobalPrintControl(), TemplateW(*std::make_unique<TMsgPrintControl>()));
  Message A("From: Ann Example <ann@example.org>\r\nTo: Bob Example <bob@example.org>\r\n"
            "Subject: Quarterly plan\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
            "The plan is attached.\r\n");
  PrintMsgContent(A.M, 0, 0, false, u"", 0);
  ASSERT_TRUE(DispatchingWait([] { return MsgPrinter() == nullptr; }, 10000));

  const std::string Out = Cups.File("out");
  std::vector<std::string> Jobs;
  for (int i = 0; i < 300 && Jobs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Jobs = JobFiles(Out);
  }
  ASSERT_EQ(Jobs.size(), 1u) << "no job arrived; see " << Cups.Dir() << "/cups/log/error_log";
  std::string Text = PageText(Jobs[0], 1);
  // The layout's runs of blanks do not matter.
  std::string Words;
  for (char c : Text)
    if (c != ' ' || (!Words.empty() && Words.back() != ' ')) Words += c;
  for (const char *Line : {"From: Ann Example <ann@example.org>", "To: Bob Example <bob@example.org>",
                           "Subject: Quarterly plan", "The plan is attached."})
    EXPECT_NE(Words.find(Line), std::string::npos) << Line << "\n" << Text;
}

namespace {

// Keeps the text of every box and answers OK.
class TKeptBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &Request) override {
    Texts.push_back(Request.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

}  // namespace

// With no print server the printer the host makes has no queue and no file:
// a print tells the user so in a box.
TEST_F(QtPrintingTest, WithoutAPrintServerAPrintSaysSoInABox) {
  // A port of 127.0.0.1 that nothing listens on.
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Fd, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof Addr;
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr *>(&Addr), sizeof Addr), 0);
  ASSERT_EQ(getsockname(Fd, reinterpret_cast<sockaddr *>(&Addr), &Len), 0);
  const TCupsServerInUse Server("127.0.0.1:" + std::to_string(ntohs(Addr.sin_port)));
  ASSERT_TRUE(QPrinterInfo::availablePrinters().isEmpty());
  auto Boxes = std::make_shared<TKeptBoxes>();
  SetMessageBoxPresenter(Boxes);
  {
    // A host made now, as the program makes it on its first print.
    TQtPrintHost Fresh;
    SetPrintHost(&Fresh);
    PrintRows(3);
    SetPrintHost(&Host);
  }
  SetMessageBoxPresenter(nullptr);
  close(Fd);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], GetLngString(6497));
}

// Previews a message of Count rows; Drive runs while the preview shows.
void Preview(TQtPrintHost &Host, int Count, const std::function<void(TfmPrnPreview &)> &Drive) {
  Message A(PlainMessage(Rows(Count)));
  bool Shown = false;
  Host.OnPreviewShown = [&](TfmPrnPreview &P) {
    Shown = true;
    Drive(P);
  };
  PrintMsgContent(A.M, PrintOption(pimPreview), 0, false, u"", 0);
  EXPECT_TRUE(Shown);
  Host.OnPreviewShown = nullptr;
}

TEST_F(QtPrintingTest, APreviewOfOnePageOffersNoPaging) {
  Preview(Host, 2, [](TfmPrnPreview &P) {
    EXPECT_EQ(P.PageCount(), 1);
    EXPECT_FALSE(P.rbAllPages->isEnabled());
    EXPECT_FALSE(P.rbCurrentPage->isEnabled());
    EXPECT_FALSE(P.bPageBack->isEnabled());
    EXPECT_FALSE(P.bPageForward->isEnabled());
  });
}

TEST_F(QtPrintingTest, PagingTheOrientationAndWhatPrintPasses) {
  Preview(Host, 150, [&](TfmPrnPreview &P) {
    ASSERT_GE(P.PageCount(), 3);
    const int Count = P.PageCount();
    EXPECT_TRUE(P.bPageForward->isEnabled());
    EXPECT_FALSE(P.bPageBack->isEnabled());
    // A page above the count shows the last page.
    P.ed_curpage->clear();
    P.ed_curpage->insert(QStringLiteral("99"));
    EXPECT_EQ(P.CurPage(), Count);
    EXPECT_EQ(P.ed_curpage->text(), QString::number(Count));
    EXPECT_FALSE(P.bPageForward->isEnabled());

    // Landscape lays the document out again and keeps the page shown.
    P.GoToPage(2);
    const int Width = P.PreviewPrinter().Bitmap().width();
    P.rbLandscape->setChecked(true);
    EXPECT_GT(P.PreviewPrinter().Bitmap().width(), Width);
    EXPECT_EQ(P.CurPage(), 2);
    EXPECT_GT(P.PageCount(), Count);

    // Wider margins make more pages.
    TPrintSetup S = P.PrintSetup();
    const int Before = P.PageCount();
    S.Top = S.Bottom = 3;
    P.SetMargins(S);
    EXPECT_GT(P.PageCount(), Before);

    int Passed = -1;
    P.OnPrint = [&](void *, int Page) { Passed = Page; };
    P.rbCurrentPage->setChecked(true);
    P.bPrint->click();
    EXPECT_EQ(Passed, 2);
    P.rbAllPages->setChecked(true);
    P.bPrint->click();
    EXPECT_EQ(Passed, 0);

    const QImage Shot = P.grab().toImage();
    const QString Reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/print_preview.png");
    if (std::getenv("PELLAM_WRITE_REFERENCE")) Shot.scaled(400, 240, Qt::KeepAspectRatio).save(Reference, "PNG");
    // The page shows white in the middle of its panel.
    const QPoint Mid = P.prnimage->geometry().center();
    EXPECT_EQ(P.prnimage->parentWidget()->grab().toImage().pixelColor(Mid), ::QColor(Qt::white));
  });
}

TEST_F(QtPrintingTest, DraggingARulerMarginLaysTheDocumentOutAgain) {
  Preview(Host, 150, [](TfmPrnPreview &P) {
    prnvis::TRulerTop &R = P.RulerTop();
    const int Band = R.FScrollers[0]->PosReal;
    ASSERT_GT(Band, 4);
    EXPECT_NEAR(R.GetPosInchLeft(), P.PrintSetup().Left, 1e-9);
    const render::TPrintViewer *Before = P.Viewer();
    const double Left = P.Viewer()->PrintML;
    R.MouseDown(Band - 2, 8);
    R.MouseMove(Band + 60, 8);
    R.MouseUp(Band + 60, 8);
    EXPECT_NE(P.Viewer(), Before);  // a new layout
    EXPECT_GT(P.Viewer()->PrintML, Left);
    EXPECT_NEAR(P.PrintSetup().Left * 2.54, P.Viewer()->PrintML, 1e-9);
  });
}

// Dragging a band of the top ruler with the mouse runs a dash-dotted guide
// line down the page at the band's edge; Escape takes it away with the drag.
TEST_F(QtPrintingTest, ADragShowsItsGuideLineAcrossThePage) {
  Preview(Host, 150, [](TfmPrnPreview &P) {
    TRulerWidget &W = *P.cpUpScroller;
    const int Band = P.RulerTop().FScrollers[0]->PosReal;
    EXPECT_EQ(W.LineWin(), nullptr);
    SendMouse(&W, QEvent::MouseButtonPress, QPoint(Band - 2, 8));
    SendMouse(&W, QEvent::MouseMove, QPoint(Band + 40, 8));
    TDotLineWin *Line = W.LineWin();
    ASSERT_NE(Line, nullptr);
    EXPECT_EQ(Line->parentWidget(), P.prnimage);
    EXPECT_TRUE(Line->isVisible());
    EXPECT_TRUE(Line->Vertical());
    EXPECT_EQ(Line->geometry(), QRect(Band + 40, 0, 1, P.prnimage->height()));
    const QImage Page = P.prnimage->grab().toImage();
    int Black = 0, White = 0;
    for (int y = 0; y < Page.height(); ++y) {
      const ::QColor C = Page.pixelColor(Band + 40, y);
      Black += C == ::QColor(Qt::black);
      White += C == ::QColor(Qt::white);
    }
    EXPECT_GT(Black, Page.height() / 4) << "the line is drawn";
    EXPECT_GT(White, 0) << "the page shows between its dashes";
    const QImage Shot = P.grab().toImage();
    const QString Reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/print_preview_drag.png");
    // Unscaled, so that the one-pixel line stays in the picture.
    if (std::getenv("PELLAM_WRITE_REFERENCE")) Shot.save(Reference, "PNG");

    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&W, &Escape);
    EXPECT_FALSE(Line->isVisible());
    EXPECT_EQ(P.RulerTop().FScrollers[0]->PosReal, Band);
  });
}

// The preview takes the glyphs of the set "Buttons"; the page buttons keep
// their text where the set has no glyph.
TEST_F(QtPrintingTest, ThePreviewButtonsTakeTheirGlyphs) {
  TColourGlyphs Glyphs({{u"bPrint", 0xFF00FF00u}, {u"bPageSetup", 0xFF0000FFu}, {u"imgvNext", 0xFFFF0000u}});
  SetGlyphManager(&Glyphs);
  Preview(Host, 2, [](TfmPrnPreview &P) {
    EXPECT_EQ(IconColour(P.bPrint->icon()), 0xFF00FF00u);
    EXPECT_EQ(IconColour(P.bPageSetup->icon()), 0xFF0000FFu);
    EXPECT_EQ(IconColour(P.bPageForward->icon()), 0xFFFF0000u);
    EXPECT_TRUE(P.bPageForward->text().isEmpty());
    EXPECT_TRUE(P.bPageBack->icon().isNull());
    EXPECT_FALSE(P.bPageBack->text().isEmpty());
  });
  SetGlyphManager(nullptr);
}

// The preview opens where the last one closed, with its size.
TEST_F(QtPrintingTest, ThePreviewKeepsItsBounds) {
  QRect Closed;
  Preview(Host, 2, [&](TfmPrnPreview &P) {
    const auto Least = P.minimumSizeHint();
    P.setGeometry(60, 70, Least.width() + 31, Least.height() + 57);
    Closed = P.geometry();
  });
  {
    TIntegerSaverIniFile Store;
    Store.SetSection(u"\\PrnPreview");
    EXPECT_EQ(Store.ReadIntegerDef(u"Width", -1), Closed.width());
    EXPECT_EQ(Store.ReadIntegerDef(u"Height", -1), Closed.height());
  }
  // The offscreen screen is narrower than the window's least width, which it keeps: the height shows the restore.
  Preview(Host, 2, [&](TfmPrnPreview &P) { EXPECT_EQ(P.height(), Closed.height()); });
}

}  // namespace
}  // namespace viewer
