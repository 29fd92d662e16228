/*
 * Runs the viewer table against messages parsed by the project's loader and compares class names,
 * once for the tab a part gets and once for the viewer that opens it. The answers depend on
 * process-wide settings and hook tables as well as on the part, so a test sets those first and
 * then asks. The fixture saves them before a test and puts them back afterwards, which keeps the
 * tests independent of their order. It also owns the stream behind the message last loaded.
 */
#include "viewer/parts/viewer_classes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "model/content_loader.h"
#include "msgformat/part_items.h"
#include "platform/utf.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

class ViewerClasses : public ::testing::Test {
protected:
  void SetUp() override {
    // The four saved values are copies, so a test may overwrite the live tables and settings
    // freely; TearDown writes the copies back even after a failed ASSERT.
    fSavedLoader = MsgLoaderServices();
    fSavedPreviewType = WorkplaceSettings().MessagePreviewType;
    fSavedOwnHtml = ViewSections().Viewer.UsePellamHtmlViewer;
    // A build with the browser-hosted view.
    fSavedBrowser = WebBrowserServices();
    // The maker returns a null control. That is enough here, because the tests only ask which
    // class is chosen and never activate a viewer; a filled slot alone makes WebBrowserAvailable
    // answer true.
    WebBrowserServices().MakeBrowser = [](TViewParent *) { return std::unique_ptr<TWebBrowserControl>(); };
  }
  void TearDown() override {
    MsgLoaderServices() = fSavedLoader;
    WorkplaceSettings().MessagePreviewType = fSavedPreviewType;
    ViewSections().Viewer.UsePellamHtmlViewer = fSavedOwnHtml;
    WebBrowserServices() = fSavedBrowser;
  }
  // The message parsed by the project's loader.
  std::unique_ptr<TMsgContent> Load(const std::string &Src, TMailFolder *Folder = nullptr) {
    // The loader gets a bare pointer, so the stream is held by the fixture and outlives the
    // returned message. Another Load frees the previous stream, so don't read parts of an earlier
    // message after it.
    fStream = std::make_unique<TMemoryStream>(Src);
    TMsgContentLoader L;
    L.Folder = Folder;
    return L.LoadFromStream(fStream.get());
  }
  static std::string Fixture(const std::string &Name) {
    // Binary mode keeps the CR LF pairs and picture bytes unchanged. A file that can't be opened
    // gives an empty string, not an error here.
    std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/viewer/" + Name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The null answer becomes a readable name, so "no tab" can stand in the tables like a class and
  // shows up plainly in a failure message.
  static std::string TabClass(TAttach &A) {
    const TMsgPartViewerClass *C = FindTabViewerClass(A);
    return C ? C->Name : "(no tab)";
  }
  // Kept apart from TabClass because the two may differ for one part: "data.dat" of type
  // IMAGE/X-UNKNOWN has no tab, yet the invalid-image viewer shows it.
  static std::string ShownBy(TAttach &A, bool OwnHtmlOff = false) {
    const TMsgPartViewerClass *C = ChooseViewerClass(A, OwnHtmlOff);
    return C ? C->Name : "(none)";
  }
  TMsgLoaderServices fSavedLoader;
  int fSavedPreviewType = 0;
  bool fSavedOwnHtml = true;
  TWebBrowserServices fSavedBrowser;
  std::unique_ptr<TMemoryStream> fStream;
};

// A part of every kind in one message: the tab each gets and the viewer that
// shows it, under both values of the settings that steer the choice.
TEST_F(ViewerClasses, EachPartGetsItsTabAndViewer) {
  // The hook answers true without looking at its argument, so the folder address 0x1 passed below
  // is never read through it.
  MsgLoaderServices().IsImapFolder = [](TMailFolder *) { return true; };
  auto M = Load(Fixture("part-kinds.eml"), reinterpret_cast<TMailFolder *>(0x1));
  ASSERT_TRUE(M);
  // An empty Name matches the first part of that type; a name is needed where several parts share
  // a type, as the two APPLICATION/PGP ones do.
  auto Part = [&](const std::string &Type, const std::u16string &Name = u"") -> TAttach & {
    for (int i = 0; i < M->PartCount(); ++i) {
      TAttach *A = M->GetPart(i);
      if (A->GetAStr(attach_id::ContentType) == Type && (Name.empty() || A->GetFileNameW() == Name)) return *A;
    }
    // ADD_FAILURE does not leave the function, and a reference must be returned, so part 0 is
    // handed back and the test goes on, already marked as failed.
    ADD_FAILURE() << "no part " << Type;
    return *M->GetPart(0);
  };
  // One row is a part, the two settings and the expected pair. Rows that differ in a single
  // setting show what it steers: TEXT/PLAIN moves from the plain-text viewer to the HTML one when
  // PreviewType goes from 0 to 1, while "Part.att" stays where it is.
  struct Case {
    const char *Type;
    const char16_t *Name;
    int PreviewType;
    bool OwnHtml;
    const char *Tab, *Shown;
  } Cases[] = {
      {"TEXT/PLAIN", u"", 0, true, "TWMEPlainTextViewer", "TWMEPlainTextViewer"},
      {"TEXT/PLAIN", u"", 1, true, "TMsgHTMLPlainViewer", "TMsgHTMLPlainViewer"},
      {"APPLICATION/PGP", u"Part.att", 0, true, "TWMEPlainTextViewer", "TWMEPlainTextViewer"},
      {"APPLICATION/PGP", u"Part.att", 1, true, "TWMEPlainTextViewer", "TWMEPlainTextViewer"},
      {"APPLICATION/PGP", u"key.bin", 0, true, "(no tab)", "(none)"},
      {"APPLICATION/PGP", u"key.bin", 1, true, "(no tab)", "(none)"},
      {"TEXT/HTML", u"", 0, false, "TMsgWinHTMLViewer", "TMsgWinHTMLViewer"},
      {"TEXT/HTML", u"", 0, true, "TMsgHTMLViewer", "TMsgHTMLViewer"},
      {"TEXT/HTML", u"", 1, true, "TMsgHTMLViewer", "TMsgHTMLViewer"},
      // The data of "photo.png" begin FF D8 FF: the bytes win over the type.
      {"IMAGE/PNG", u"photo.png", 0, true, "TMsgPngViewer", "TMsgJpegViewer"},
      {"IMAGE/X-UNKNOWN", u"damaged.png", 0, true, "TMsgPngViewer", "TMsgInvalidImageViewer"},
      {"IMAGE/X-UNKNOWN", u"data.dat", 0, true, "(no tab)", "TMsgInvalidImageViewer"},
      // Not a picture type: the extension decides and nothing is sniffed.
      {"APPLICATION/OCTET-STREAM", u"PHOTO.JPG", 0, true, "TMsgJpegViewer", "TMsgJpegViewer"},
      {"MESSAGE/DELIVERY-STATUS", u"", 0, true, "TMsgHTMLHeaderViewer", "TMsgHTMLHeaderViewer"},
      {"TEXT/ENRICHED", u"", 0, true, "TMsgEnrichedPlainViewer", "TMsgEnrichedPlainViewer"},
      {"APPLICATION/RTF", u"", 0, true, "TMsgRTFViewer", "TMsgRTFViewer"},
      {"TEXT/X-VCARD", u"", 1, true, "TDefaultTextViewer", "TDefaultTextViewer"},
  };
  for (const Case &C : Cases) {
    // Both settings must be in place before the classes are asked, since the same part can get
    // another viewer under other values. The last row's PreviewType, 1, stays in force for the
    // checks after the loop.
    WorkplaceSettings().MessagePreviewType = C.PreviewType;
    ViewSections().Viewer.UsePellamHtmlViewer = C.OwnHtml;
    TAttach &A = Part(C.Type, C.Name);
    const std::string What = std::string(C.Type) + " " + Utf16ToUtf8(C.Name) + " preview " +
                             std::to_string(C.PreviewType) + " own " + std::to_string(C.OwnHtml);
    EXPECT_EQ(TabClass(A), C.Tab) << What;
    EXPECT_EQ(ShownBy(A), C.Shown) << What;
  }
  // An RSS item's choice treats the own HTML viewer as off.
  ViewSections().Viewer.UsePellamHtmlViewer = true;
  // The setting still says own viewer here, so the browser viewer can only come from the argument;
  // the next line asks for the same part without it.
  EXPECT_EQ(ShownBy(Part("TEXT/HTML"), true), "TMsgWinHTMLViewer");
  EXPECT_EQ(ShownBy(Part("TEXT/HTML")), "TMsgHTMLViewer");
  // A build without the browser-hosted view shows HTML in the own viewer
  // whatever the setting says.
  WebBrowserServices().MakeBrowser = nullptr;
  for (bool OwnHtml : {false, true}) {
    ViewSections().Viewer.UsePellamHtmlViewer = OwnHtml;
    EXPECT_EQ(TabClass(Part("TEXT/HTML")), "TMsgHTMLViewer") << OwnHtml;
    // Even with the own viewer passed as off it is still the answer, because there is no
    // browser-hosted view to take its place.
    EXPECT_EQ(ShownBy(Part("TEXT/HTML"), true), "TMsgHTMLViewer") << OwnHtml;
  }
}

TEST_F(ViewerClasses, PartialNoticeAndUntypedBody) {
  MsgLoaderServices().IsImapFolder = [](TMailFolder *) { return true; };
  auto P = Load(
      "Subject: p\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: message/partial; id=\"abc@x\"; number=2; total=3\r\n\r\nxxx\r\n--B--\r\n",
      reinterpret_cast<TMailFolder *>(0x1));
  ASSERT_TRUE(P);
  ASSERT_EQ(P->PartCount(), 1);
  // The combining notice is never taken by the browser-hosted view.
  for (bool OwnHtml : {false, true}) {
    // With OwnHtml false an ordinary TEXT/HTML part would go to the browser viewer, so that pass
    // is the one that proves the exception.
    ViewSections().Viewer.UsePellamHtmlViewer = OwnHtml;
    EXPECT_EQ(TabClass(*P->GetPart(0)), "TMsgHTMLViewer") << OwnHtml;
    EXPECT_EQ(ShownBy(*P->GetPart(0)), "TMsgHTMLViewer") << OwnHtml;
  }

  // This frees the stream P was parsed from; P is not used below.
  auto N = Load("Subject: none\r\n\r\nno type\r\n");
  ASSERT_TRUE(N);
  TAttach &A = *N->GetPart(0);
  // Guards the premise: without a Content-Type header the main type stays empty, and the part must
  // still be treated as plain text under both preview types.
  ASSERT_TRUE(A.GetAStr(part_item::MainType).empty());
  WorkplaceSettings().MessagePreviewType = 0;
  EXPECT_EQ(TabClass(A), "TWMEPlainTextViewer");
  WorkplaceSettings().MessagePreviewType = 1;
  EXPECT_EQ(TabClass(A), "TMsgHTMLPlainViewer");
  EXPECT_EQ(ShownBy(A), "TMsgHTMLPlainViewer");
}

// Plain text of an exact size round the limit of the HTML conversion.
TEST_F(ViewerClasses, LargePlainTextLeavesTheHtmlRoute) {
  WorkplaceSettings().MessagePreviewType = 1;
  // The sizes lie one byte below, on and one byte above kMaxHtmlPlainSize. The limit itself
  // already leaves the HTML route, but the plain-text editor takes over only above it, so 102400
  // stays with the default text viewer.
  struct Case {
    std::int64_t Size;
    const char *Tab, *Shown;
  } Cases[] = {
      {102399, "TMsgHTMLPlainViewer", "TMsgHTMLPlainViewer"},
      {102400, "TDefaultTextViewer", "TDefaultTextViewer"},
      {102401, "TDefaultTextViewer", "TWMEPlainTextViewer"},
  };
  for (const Case &C : Cases) {
    std::string Body;
    while (static_cast<std::int64_t>(Body.size()) + 80 <= C.Size) Body += std::string(78, 'x') + "\r\n";
    // Whole lines are 80 bytes with their CR LF, and this fills the rest exactly: 102399 gives
    // 1279 lines and 79 letters, 102400 gives 1280 lines and none, 102401 gives 1280 lines and
    // one.
    Body += std::string(static_cast<std::size_t>(C.Size) - Body.size(), 'y');
    auto M = Load("Subject: big\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + Body + "\r\n--B--\r\n");
    ASSERT_TRUE(M);
    TAttach &A = *M->GetPart(0);
    // The limit applies to exact sizes only, so an estimated size would make the expectations
    // below meaningless.
    ASSERT_TRUE(A.SizeIsExact());
    ASSERT_EQ(A.Size(), C.Size);
    EXPECT_EQ(TabClass(A), C.Tab) << C.Size;
    EXPECT_EQ(ShownBy(A), C.Shown) << C.Size;
  }
}

}  // namespace
