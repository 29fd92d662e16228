#pragma once
// For the printing tests: the check for the tools that read printouts, and a
// fake printer (a page of 300 x 176 dots at 96 dots an inch) whose canvas
// records the calls; each page keeps the texts drawn on it.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/view/viewer_print.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/recording_canvas.h"

// Fails in CI and skips elsewhere when a tool that reads printouts is missing.
#define PELLAM_NEED_TOOL(Name)                                                             \
  do {                                                                                     \
    if (!peer_tool::HaveTool(Name)) {                                                      \
      if (fixtures::InCI()) FAIL() << Name " is missing (scripts/install-deps.sh --test)"; \
      GTEST_SKIP() << Name " is missing";                                                  \
    }                                                                                      \
  } while (0)

namespace render {

class TFakePrinter : public TPrinterInfo {
public:
  TPrinterPage Page;
  std::vector<std::vector<std::string>> Pages;  // the texts drawn on each page
  std::vector<std::vector<std::string>> Labels;  // the DrawText calls of each page
  int Docs = 0, Ended = 0;
  bool Ready = true;
  std::u16string Title;
  TFakePrinter() {
    // 96 dots an inch, a page of 300 x 200 dots with 100 printable rows after 1 cm margins.
    Page = {96, 96, 96, 96, 300, 176, 300, 176, 0, 0};
  }
  std::u16string GetJobTitle() const override { return Title; }
  void SetJobTitle(const std::u16string &T) override { Title = T; }
  void begindoc() override {
    ++Docs;
    Pages.assign(1, {});
    Labels.assign(1, {});
    fCanvas = std::make_unique<TRecordingCanvas>();
  }
  void enddoc() override {
    Collect();
    ++Ended;
  }
  void NewPage() override {
    Collect();
    Pages.emplace_back();
    Labels.emplace_back();
  }
  TCanvas *Canvas() override { return fCanvas.get(); }
  int PageWidth() const override { return Page.PageWidth; }
  int PageHeight() const override { return Page.PageHeight; }
  bool TestPrinter() override { return true; }
  bool PrnReady() override { return Ready; }
  TPrnSizes PageSizes(double ML, double MT, double MR, double MB) override {
    return CalkPageSizes(Page, ML, MT, MR, MB);
  }

private:
  void Collect() {
    if (!fCanvas) return;
    for (const auto &C : fCanvas->Calls)
      if (C.rfind("TextRun ", 0) == 0) {
        const std::size_t Q = C.find('"') + 1;
        Pages.back().push_back(C.substr(Q, C.find('"', Q) - Q));
      } else if (C.rfind("Text \"", 0) == 0) {
        Labels.back().push_back(C);
      }
    fCanvas->Calls.clear();
  }
  std::unique_ptr<TRecordingCanvas> fCanvas;
};

}  // namespace render
