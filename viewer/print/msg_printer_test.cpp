// The print queue on a fake printer and print dialog: print groups and a
// cancelled dialog, jobs read on the thread, the window's life, the entry
// points that make no job, pictures, the preview, and the page-number line.

#include "viewer/print/msg_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder_settings.h"
#include "render/paint/paint_test_support.h"
#include "render/view/print_test_support.h"
#include "tests/support/temp_dir.h"
#include "viewer/print/print_settings.h"
#include "viewer/print/print_test_support.h"

namespace viewer {
namespace {

// A printer that keeps the texts of every document it printed.
class TLogPrinter : public render::TFakePrinter {
public:
  TLogPrinter() { Page = {96, 96, 96, 96, 816, 1056, 816, 1056, 0, 0}; }
  void enddoc() override {
    TFakePrinter::enddoc();
    Docs_.push_back(Pages);
    DocLabels.push_back(Labels);
  }
  std::vector<std::vector<std::vector<std::string>>> Docs_;
  std::vector<std::vector<std::vector<std::string>>> DocLabels;
  // Whether any page of document D shows the text.
  bool Shows(std::size_t D, const std::string &Text) const {
    for (const auto &P : Docs_.at(D))
      for (const auto &T : P)
        if (T.find(Text) != std::string::npos) return true;
    return false;
  }
};

class TFakeHost : public TPrintHost {
public:
  render::TFakeScreenWindow W;
  TLogPrinter P;
  int Dialogs = 0, Previews = 0, Index = 0;
  bool Answer = true;
  TPrintDialogData LastDialog;
  std::unique_ptr<render::TPrintViewer> Preview;
  std::string PreviewDoc;
  TFakeHost() {
    W.Width = 800;
    W.Height = 600;
  }
  render::TScreenWindow *LayoutWindow() override { return &W; }
  render::TPrinterInfo *Printer() override { return &P; }
  int PrinterIndex() override { return Index; }
  std::function<void()> DuringDialog;
  bool ExecutePrintDialog(TPrintDialogData &D) override {
    ++Dialogs;
    // A modal dialog keeps the messages flowing.
    ProcessMessages();
    if (DuringDialog) DuringDialog();
    LastDialog = D;
    return Answer;
  }
  render::TPrintViewer *PreviewViewer(TMsgPrinter &, TPrintMsgData &) override {
    if (!Preview) Preview = std::make_unique<render::TPrintViewer>(&W, &P);
    return Preview.get();
  }
  std::function<void(TMsgPrinter &)> DuringPreview;
  void ExecutePreview(TMsgPrinter &Q, TPrintMsgData &, std::unique_ptr<TMemoryStream> Doc) override {
    ++Previews;
    if (DuringPreview) DuringPreview(Q);
    PreviewDoc = Doc ? Doc->DataString() : std::string();
    Preview.reset();
  }
  render::TPrintViewer *CurrentPreviewViewer() override { return Preview.get(); }
  int PreviewPageCount() override { return Preview ? Preview->NumPrinterPages() : 0; }
  TPageNumberDevice NumberDevice(bool) override {
    return {P.Page.PhysHeight, P.Page.OffsetY, P.Page.PageWidth, P.Page.PageHeight};
  }
};

class MsgPrinterTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    SetPrintHost(&Host);
    SetTemplateW(GlobalPrintControl(), u"%Text");
  }
  void TearDown() override {
    // Whatever is left is printed before the host goes.
    DispatchingWait([] { return MsgPrinter() == nullptr; }, 5000);
    FreeMsgPrinter();
    SetPrintHost(nullptr);
    PrintCachedImage() = nullptr;
    FreeGlobalPrintControl();
  }
  // Waits until N documents were printed and the queue window has gone.
  bool WaitPrinted(std::size_t N) {
    return DispatchingWait([&] { return Host.P.Docs_.size() >= N && MsgPrinter() == nullptr; }, 5000);
  }
  TFakeHost Host;
};

TEST_F(MsgPrinterTest, APlainTextPrintsItsTextAndAnEmptyOneNothing) {
  PrintPlainText(u"", 0, u"", kNoViewerProfile);
  EXPECT_EQ(MsgPrinter(), nullptr);
  PrintPlainText(u"Notes of Monday\r\nsecond line", 0, u"", kNoViewerProfile);
  ASSERT_TRUE(WaitPrinted(1));
  EXPECT_TRUE(Host.P.Shows(0, "Monday"));
  EXPECT_TRUE(Host.P.Shows(0, "second"));
}

TEST_F(MsgPrinterTest, ACancelledDialogDropsItsGroupAndOtherGroupsPrint) {
  Message A(PlainMessage(Rows(2, "Alpha"))), B(PlainMessage(Rows(2, "Beta")));
  PrintMsgContent(A.M, PrintOption(pimManual), 0, false, u"", 0, {}, {}, 7);
  for (int i = 0; i < 3; ++i)
    PrintMsgContent(A.M, PrintOption(pimManual) | PrintOption(pimNoPrintDlg), 0, false, u"", 0, {}, {}, 7);
  PrintMsgContent(B.M, 0, 0, false, u"", 0, {}, {}, 8);
  Host.Answer = false;
  ASSERT_TRUE(WaitPrinted(1));
  EXPECT_EQ(Host.Dialogs, 1);
  ASSERT_EQ(Host.P.Docs_.size(), 1u);
  EXPECT_TRUE(Host.P.Shows(0, "Beta0"));

  // Said yes to, the dialog's range is what prints; the dialog opens on all pages.
  Host.Answer = true;
  PrintMsgContent(A.M, PrintOption(pimManual), 0, false, u"", 0, {}, {}, 7);
  ASSERT_TRUE(WaitPrinted(2));
  EXPECT_EQ(Host.Dialogs, 2);
  EXPECT_EQ(Host.LastDialog.FromPage, 1);
  EXPECT_EQ(Host.LastDialog.ToPage, Host.LastDialog.MaxPage);
  EXPECT_FALSE(Host.LastDialog.SelectionAllowed);
  EXPECT_TRUE(Host.P.Shows(1, "Alpha0"));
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

// Without a printer a job prints nothing and the user is told once for its
// group, with or without the print dialog; with a printer again it prints.
TEST_F(MsgPrinterTest, WithoutAPrinterTheUserIsToldOncePerGroupAndNothingPrints) {
  auto Boxes = std::make_shared<TKeptBoxes>();
  SetMessageBoxPresenter(Boxes);
  Message A(PlainMessage(Rows(2, "Alpha"))), B(PlainMessage(Rows(2, "Beta")));
  Host.P.Ready = false;
  for (int i = 0; i < 3; ++i) PrintMsgContent(A.M, 0, 0, false, u"", 0, {}, {}, 7);
  PrintMsgContent(B.M, PrintOption(pimManual), 0, false, u"", 0, {}, {}, 8);
  ASSERT_TRUE(DispatchingWait([] { return MsgPrinter() == nullptr; }, 5000));
  EXPECT_TRUE(Host.P.Docs_.empty());
  EXPECT_EQ(Host.Dialogs, 0) << "no print dialog without a printer";
  ASSERT_EQ(Boxes->Texts.size(), 2u);
  for (const std::u16string &T : Boxes->Texts) EXPECT_EQ(T, GetLngString(6497));
  EXPECT_NE(Boxes->Texts[0].find(u"No printer is available"), std::u16string::npos);

  Host.P.Ready = true;
  PrintMsgContent(B.M, 0, 0, false, u"", 0, {}, {}, 9);
  ASSERT_TRUE(WaitPrinted(1));
  EXPECT_TRUE(Host.P.Shows(0, "Beta0"));
  EXPECT_EQ(Boxes->Texts.size(), 2u);
  SetMessageBoxPresenter(nullptr);
}

// A job of the cancelled group that is still being read when the dialog is
// cancelled is dropped when it arrives, not printed.
TEST_F(MsgPrinterTest, AJobOfACancelledGroupStillBeingReadIsDroppedWhenItArrives) {
  TTempDir Dir("msg-printer");
  const std::string File = Dir / "m.eml";
  std::ofstream(File, std::ios::binary) << "From: a@example.org\r\nSubject: F\r\nContent-Type: text/plain\r\n\r\n"
                                        << Rows(2, "FromFile");
  Message A(PlainMessage(Rows(2, "Alpha"))), B(PlainMessage(Rows(2, "Beta")));
  Host.DuringDialog = [&] {
    PrintMsgFromBase(nullptr, 0, Utf8ToUtf16(File), 0, -1, false, nullptr, u"", kNoViewerProfile, 7);
  };
  Host.Answer = false;
  PrintMsgContent(A.M, PrintOption(pimManual), 0, false, u"", 0, {}, {}, 7);
  ASSERT_TRUE(DispatchingWait([&] { return Host.Dialogs == 1; }, 5000));
  Host.DuringDialog = nullptr;
  // The queue's window goes only once the file's job was handled too.
  PrintMsgContent(B.M, 0, 0, false, u"", 0, {}, {}, 8);
  ASSERT_TRUE(WaitPrinted(1));
  ASSERT_EQ(Host.P.Docs_.size(), 1u);
  EXPECT_TRUE(Host.P.Shows(0, "Beta0"));
}

TEST_F(MsgPrinterTest, AJobReadOnTheThreadPrintsAfterEarlierReadyJobsAndTheWindowComesAgain) {
  TTempDir Dir("msg-printer");
  const std::string File = Dir / "m.eml";
  std::ofstream(File, std::ios::binary) << "From: a@example.org\r\nSubject: F\r\nContent-Type: text/plain\r\n\r\n"
                                        << Rows(2, "FromFile");
  Message A(PlainMessage(Rows(2, "Loaded")));
  // The loaded message is ready as it is asked for; the file is read on the
  // thread afterwards (asked for first, the file could be read before the
  // loaded one is asked for, and then rightly print first).
  PrintMsgContent(A.M, 0, 0, false, u"", 0);
  PrintMessageFile(Utf8ToUtf16(File), 0, false, nullptr);
  ASSERT_TRUE(WaitPrinted(2));
  EXPECT_TRUE(Host.P.Shows(0, "Loaded0"));
  EXPECT_TRUE(Host.P.Shows(1, "FromFile0"));

  // The window closed with its queue; the next request makes a new one.
  EXPECT_EQ(MsgPrinter(), nullptr);
  PrintMsgContent(A.M, 0, 0, false, u"", 0);
  EXPECT_NE(MsgPrinter(), nullptr);
  ASSERT_TRUE(WaitPrinted(3));
}

TEST_F(MsgPrinterTest, AFolderOrAMissingFileMakesNoJob) {
  TTempDir Dir("msg-printer");
  PrintMessageFile(Utf8ToUtf16(Dir.Path()), 0, false, nullptr);
  PrintMessageFile(Utf8ToUtf16(Dir / "missing.eml"), 0, false, nullptr);
  PrintMailMessage(nullptr, 0, 0, false, 0, 0);
  EXPECT_EQ(MsgPrinter(), nullptr);
  ProcessMessages();
  EXPECT_TRUE(Host.P.Docs_.empty());
}

TEST_F(MsgPrinterTest, APreviewShowsBeforeTheCallReturnsAndNeverQueues) {
  Message A(PlainMessage(Rows(2, "Seen")));
  PrintMsgContent(A.M, PrintOption(pimPreview), 0, false, u"", 0);
  EXPECT_EQ(Host.Previews, 1);
  EXPECT_NE(Host.PreviewDoc.find("Seen0"), std::string::npos);
  ASSERT_NE(MsgPrinter(), nullptr);
  EXPECT_TRUE(MsgPrinter()->Queue().empty());
  EXPECT_EQ(MsgPrinter()->PreviewJob(), nullptr);
}

TEST_F(MsgPrinterTest, AQueuedPreviewJobShowsItsDocument) {
  TTempDir Dir("msg-printer");
  const std::string File = Dir / "m.eml";
  std::ofstream(File, std::ios::binary) << PlainMessage(Rows(2, "Queued"));
  PrintMessageFile(Utf8ToUtf16(File), PrintOption(pimPreview), false, nullptr);
  ASSERT_TRUE(DispatchingWait([&] { return Host.Previews == 1 && MsgPrinter() == nullptr; }, 5000));
  EXPECT_NE(Host.PreviewDoc.find("Queued0"), std::string::npos);
  EXPECT_TRUE(Host.P.Docs_.empty());
}

TEST_F(MsgPrinterTest, PicturesComeFromTheMessageOrTheCacheOnly) {
  const std::string Source =
      "From: a@example.org\r\nSubject: P\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
      "<html><body><img src=\"cid:pic\"><img src=\"http://example.org/remote.png\"></body></html>\r\n"
      "--b\r\nContent-Type: image/gif\r\nContent-ID: <pic>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=\r\n--b--\r\n";
  TMemoryStream S(Source);
  TMsgContentLoader L;
  TMsgContent *M = L.LoadFromStream(&S).release();
  ASSERT_NE(M, nullptr);
  M->IncUse();
  std::vector<std::u16string> Asked;
  PrintCachedImage() = [&](const std::u16string &Url, const std::u16string &) {
    Asked.push_back(Url);
    return std::unique_ptr<TStream>();
  };
  std::string Own;
  bool Remote = true;
  Host.DuringPreview = [&](TMsgPrinter &Q) {
    if (auto S = Q.PrintImageRequest(Q.PreviewViewer(), u" cid:pic ")) {
      Own.resize(6);
      Own.resize(static_cast<std::size_t>(S->Read(Own.data(), 6)));
    }
    Remote = Q.PrintImageRequest(Q.PreviewViewer(), u"http://example.org/remote.png") != nullptr;
  };
  PrintMsgContent(M, PrintOption(pimPreview), 0, false, u"", 0);
  M->DecUse();
  EXPECT_EQ(Own.substr(0, 6), "GIF89a");
  // The message's own picture never reaches the cache; the remote one is asked of it and left out.
  EXPECT_FALSE(Remote);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked.front(), u"http://example.org/remote.png");
}

// A picture prints as a message of its own on the print account: the list's
// account, else (none, or the root account) the first account.
TEST_F(MsgPrinterTest, APictureStreamPrintsAsAMessageOnThePrintAccount) {
  auto First = std::make_unique<TUser>(), Second = std::make_unique<TUser>();
  TUser Root;
  for (TUser *U : {First.get(), Second.get(), &Root}) U->AfterConstruction();
  TUser *const KeptRoot = RootUser();
  RootUser() = &Root;
  UsersList().push_back(First.get());
  UsersList().push_back(Second.get());
  TUser *Listed = nullptr;
  PrintListAccount() = [&] { return Listed; };
  const struct {
    TUser *Listed, *Expected;
  } Cases[] = {{nullptr, First.get()}, {&Root, First.get()}, {Second.get(), Second.get()}};
  for (const auto &C : Cases) {
    Listed = C.Listed;
    EXPECT_EQ(GetPrintAccount(), C.Expected);
  }

  const std::string Gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00"
                          "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
  TMemoryStream Picture(Gif);
  Picture.SetPosition(Picture.GetSize());
  std::string Got;
  TUser *Account = nullptr;
  Host.DuringPreview = [&](TMsgPrinter &Q) {
    Account = Q.PreviewJob() && Q.PreviewJob()->M ? Q.PreviewJob()->M->User : nullptr;
    if (auto S = Q.PrintImageRequest(Q.PreviewViewer(), u"cid:image")) {
      Got.resize(Gif.size() + 1);
      Got.resize(static_cast<std::size_t>(S->Read(Got.data(), static_cast<std::int64_t>(Got.size()))));
    }
  };
  PrintImageStream(Picture, PrintOption(pimManual) | PrintOption(pimPreview), kNoViewerProfile);
  EXPECT_EQ(Host.Previews, 1);
  EXPECT_EQ(Account, Second.get());
  // The whole picture, whatever position the caller's stream was at.
  EXPECT_EQ(Got, Gif);
  EXPECT_NE(Host.PreviewDoc.find("cid:image"), std::string::npos) << Host.PreviewDoc;

  PrintListAccount() = nullptr;
  UsersList().clear();
  RootUser() = KeptRoot;
}

TEST_F(MsgPrinterTest, PageNumbersCentredByDefaultAndThroughTheTemplate) {
  SetNumbers(GlobalPrintControl(), true);
  // Enough rows for three pages.
  Message Probe(PlainMessage(Rows(300)));
  PrintMsgContent(Probe.M, 0, 0, false, u"", 0);
  ASSERT_TRUE(WaitPrinted(1));
  int PerPage = 0;
  for (const auto &T : Host.P.Docs_[0].at(0)) PerPage += T.rfind("Row", 0) == 0;
  ASSERT_GT(PerPage, 2);
  Message A(PlainMessage(Rows(PerPage * 5 / 2)));
  PrintMsgContent(A.M, 0, 0, false, u"", 0);
  ASSERT_TRUE(WaitPrinted(2));
  const auto &Labels = Host.P.DocLabels[1];
  ASSERT_EQ(Labels.size(), 3u);
  for (int Page = 1; Page <= 3; ++Page) {
    ASSERT_EQ(Labels[Page - 1].size(), 1u);
    const std::string &L = Labels[Page - 1][0];
    EXPECT_EQ(L.rfind("Text \"- " + std::to_string(Page) + " / 3 -\"", 0), 0u) << L;
    EXPECT_NE(L.find("flags " + std::to_string(dtCenter | dtNoPrefix)), std::string::npos) << L;
  }

  SetNumUseTemplate(GlobalPrintControl(), true);
  SetNumTemplate(GlobalPrintControl(), u"- %PAGENUMBER of %TOTALPAGES -");
  SetNumAlign(GlobalPrintControl(), alRight);
  PrintMsgContent(A.M, 0, 0, false, u"", 0);
  ASSERT_TRUE(WaitPrinted(3));
  ASSERT_EQ(Host.P.DocLabels[2].size(), 3u);
  const std::string &L = Host.P.DocLabels[2][0].at(0);
  EXPECT_EQ(L.rfind("Text \"- 1 of 3 -\"", 0), 0u) << L;
  EXPECT_NE(L.find("flags " + std::to_string(dtRight | dtNoPrefix)), std::string::npos) << L;
}

TEST(PageNumberLine, TopAndBottomKeepOutOfTheUnprintableStrip) {
  // A page of 1100 dots with 50 unprintable at the top: 1000 printable rows.
  const TPageNumberDevice D{1100, 50, 800, 1000};
  // OFF = 50 * 1000 / 1100, rounded: 45.
  struct Case {
    bool OnTop;
    int T, B;
    TRect Want;
  } Cases[] = {
      {true, 96, 96, {10, 45, 790, 65}},     // above the top margin, moved up to OFF
      {true, 30, 96, {10, 10, 790, 30}},     // already above OFF: stays
      {false, 96, 96, {10, 935, 790, 955}},  // below the bottom margin, moved down to the printable end less OFF
      {false, 96, 30, {10, 970, 790, 990}},  // already below: stays
  };
  for (const auto &C : Cases) {
    const TRect R = PageNumberRect(D, C.OnTop, 20, 10, C.T, 10, C.B);
    EXPECT_EQ(R, C.Want) << C.OnTop << " " << C.T << " " << C.B;
  }
}

}  // namespace
}  // namespace viewer
