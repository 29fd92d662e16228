// Printing a message to a PDF file through QPrinter, read back with pdfinfo
// and pdftotext: one PDF page per viewer page, each with its own lines.

#include "render/ui/printer_info_prn.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>

#include "foundation/ui/xvfb_test_support.h"
#include "render/ui/screen_view.h"
#include "render/view/print_test_support.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace render {
namespace {

std::string Lines(int N) {
  std::string S = "<html><head><title>Printed</title></head><body>";
  for (int i = 0; i < N; ++i) S += "<p>Row" + std::to_string(i) + " of the printed message</p>";
  return S + "</body></html>";
}

TEST(PrinterInfoPrn, ATwentyPageMessagePrintsToTwentyPdfPages) {
  PELLAM_NEED_TOOL("pdfinfo");
  PELLAM_NEED_TOOL("pdftotext");
  TTempDir Dir("viewer-print");
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(QString::fromStdString(Dir / "out.pdf"));
  Printer.setPageSize(QPageSize(QPageSize::A4));
  TPrinterInfoPrn Info(&Printer);
  TScreenView Window;
  Window.resize(300, 200);
  TPrintViewer V(&Window, &Info);
  std::string Doc = Lines(200);
  V.LoadFromBuffer(Doc.data(), Doc.size());
  // As many rows as make twenty pages: from the estimate a half page at a
  // time towards them (the last page of the 200 rows is a partial one).
  const int PerPage = std::max(2, 200 / V.NumPrinterPages());
  int Rows = 20 * PerPage - PerPage / 2;
  std::unique_ptr<TPrintViewer> Made;
  for (int Tries = 0; Tries < 40; ++Tries) {
    Made = std::make_unique<TPrintViewer>(&Window, &Info);
    Doc = Lines(Rows);
    Made->LoadFromBuffer(Doc.data(), Doc.size());
    if (Made->NumPrinterPages() == 20) break;
    Rows += Made->NumPrinterPages() < 20 ? PerPage / 2 : -PerPage / 2;
  }
  TPrintViewer &V20 = *Made;
  ASSERT_EQ(V20.NumPrinterPages(), 20);
  V20.Print(0, 0, false);
  EXPECT_EQ(Info.GetJobTitle(), u"Printed");

  std::string Out;
  ASSERT_TRUE(peer_tool::RunToolOk({"pdfinfo", Dir / "out.pdf"}, Out)) << Out;
  const std::size_t At = Out.find("Pages:");
  ASSERT_NE(At, std::string::npos) << Out;
  EXPECT_EQ(std::stoi(Out.substr(At + 6)), 20) << Out;
  int Next = 0;
  for (int Page = 1; Page <= 20; ++Page) {
    const std::string P = std::to_string(Page);
    ASSERT_TRUE(peer_tool::RunToolOk({"pdftotext", "-f", P, "-l", P, "-layout", Dir / "out.pdf", "-"}, Out));
    // Each page holds whole rows, the ones after the previous page's, in order.
    const int First = Next;
    while (Next < Rows && Out.find("Row" + std::to_string(Next) + " of the printed message") != std::string::npos) ++Next;
    EXPECT_GT(Next, First) << "page " << Page << ":\n" << Out;
    EXPECT_EQ(Out.find("Row" + std::to_string(Next) + " "), std::string::npos) << "page " << Page;
  }
  EXPECT_EQ(Next, Rows);
}

}  // namespace
}  // namespace render
