/*
 * Drives the message view frame without a window and checks what it does to its surroundings. The
 * fixture builds a frame on a recording set of controls and a recording command handler, then
 * hands it messages parsed from source text written in the tests. Results are read back from those
 * records, from the frame's accessors and from the messages' use counts. No timer runs here: the
 * controls note what was started, and a test calls OnTimer itself when the time is to have passed.
 * Several tests change program-wide settings or services, which later tests share, so such changes
 * are made before the step that reads them and put back afterwards.
 */
#include "viewer/frame/msg_view_frame.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_items_test_support.h"
#include "config/window_layout.h"
#include "foundation/exceptions.h"
#include "model/attachments.h"
#include "platform/utf.h"
#include "texteditor/editor_test_support.h"
#include "config/workplace_settings.h"
#include "viewer/parts/smileys.h"
#include "viewer/parts/text_viewers.h"
#include "viewer/parts/viewer_test_support.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

// The frame's controls as records: the tab strip is the real core.
class TTestFrameControls : public TViewFrameControls {
public:
  TViewParent *ViewPanel() override { return &Host; }
  TMxVistaTabSetCore &Tabs() override { return TabSet; }
  void SetTabsVisible(bool V) override { TabsVisible = V; }
  void SetViewVisible(bool V) override { ViewVisible = V; }
  void SetBanner(const std::u16string &C, bool V) override {
    Banner = C;
    BannerVisible = V;
  }
  void SetReceVisible(bool V) override { ReceVisible = V; }
  void SetSizeText(const std::u16string &S) override { Size = S; }
  void ErrorBox(const std::u16string &T) override { Errors.push_back(T); }
  // Records the question and gives the preset answer, No unless a test sets Answer. WarnDefaultNo
  // is not overridden, so its warnings arrive here as well.
  bool Confirm(const std::u16string &T) override {
    Questions.push_back(T);
    return Answer;
  }
  // Starting a running timer again overwrites its entry, so an Id stands in the map once however
  // often it is started.
  void StartTimer(int Id, int Ms) override { Timers[Id] = Ms; }
  void StopTimer(int Id) override { Timers.erase(Id); }

  TTestViewHost Host;
  TMxVistaTabSetCore TabSet;
  // TabsVisible and ReceVisible start as true although the tests look for false after a load, and
  // ViewVisible starts the other way round; an expectation then holds only if the frame really
  // made the call.
  bool TabsVisible = true, ViewVisible = false, BannerVisible = false, ReceVisible = true, Answer = false;
  std::u16string Banner, Size;
  std::vector<std::u16string> Errors, Questions;
  // Timer Id to interval in milliseconds. Reading a missing Id with [] gives 0 and inserts it, so
  // whether a timer runs is asked with count.
  std::map<int, int> Timers;
};

// Keeps the raw-header switches and the opened links in the order they came; the other commands
// are accepted and forgotten.
class TRecordingCmdHandler : public IMsgViewFrameCmdHandler {
public:
  void VFCmdSaveToAddrBook(const std::u16string &) override {}
  void VFCmdDeleteMessage(bool) override {}
  void VFCmdShowKludges(bool V) override { Kludges.push_back(V); }
  void VFCmdSaveFileAsMessage(const std::u16string &) override {}
  void VFCmdCreateNewMessage(const std::u16string &) override {}
  void VFCmdOpenLink(const std::u16string &URL) override { Links.push_back(URL); }
  void VFCmdChangeMsgIndex() override {}
  std::vector<bool> Kludges;
  std::vector<std::u16string> Links;
};

// A message of the given parts under multipart/mixed; each part is its
// header lines and body.
std::string Multipart(const std::vector<std::pair<std::string, std::string>> &Parts, const std::string &Type = "mixed") {
  // The boundary is the fixed letter B, so no body may hold a line starting with "--B". Two parts
  // give "--B", part, "--B", part and the closing "--B--"; a blank line parts each header from its
  // body.
  std::string S =
      "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/" + Type + "; boundary=\"B\"\r\n\r\n";
  for (auto &[H, Body] : Parts) S += "--B\r\n" + H + "\r\n\r\n" + Body + "\r\n";
  return S + "--B--\r\n";
}

// Owns the frame under test, its recorders and the messages with the streams they were parsed
// from.
class ViewFrame : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    // This flag is static and outlives a frame; left over from an earlier test, it would make an
    // RSS item open on another tab.
    TMsgViewFrame::LastRssLinkOpened = false;
    Frame = std::make_unique<TMsgViewFrame>(Controls);
    Frame->Setup(false, 0, &Cmd);
  }
  void TearDown() override {
    // The frame goes first, so that it gives back its use while the test's own use still keeps the
    // message alive; then the test's uses are dropped. Streams goes later still, with the fixture.
    Frame.reset();
    for (TMsgContent *C : Held) C->DecUse();
    ConfigItemsTest::TearDown();
  }
  // A parsed message with one use held by the test.
  TMsgContent *Load(const std::string &Src) {
    TParsedMessage M(Src);
    // M would destroy its stream at the end of this function; moved here, it lasts as long as the
    // fixture and so longer than the message parsed from it.
    Streams.push_back(std::move(M.fStream));
    // After release M no longer owns the message and its life hangs on the use count. That count
    // is 1 when Load returns, so a test sees 2 while the frame holds the message too.
    TMsgContent *C = M.Msg.release();
    C->IncUse();
    Held.push_back(C);
    return C;
  }
  // C with the names the loader gave its parts taken away.
  static TMsgContent *Unnamed(TMsgContent *C) {
    // Both names must go, the file name and the tab name, so that the frame has to find captions
    // and file names itself. C is changed in place, so this has to happen before LoadMessage
    // builds the tabs.
    for (int i = 0; i < C->PartCount(); ++i) {
      C->GetPart(i)->SetFileNameW(u"");
      C->GetPart(i)->SetWStr(attach_id::TabName, u"");
    }
    return C;
  }
  // Returns copies, which stay valid when a later load rebuilds the frame's list of parts.
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> R;
    for (auto &P : Frame->ViewableParts()) R.push_back(P.Caption);
    return R;
  }
  std::vector<std::u16string> FileNames() {
    std::vector<std::u16string> R;
    for (auto &P : Frame->ViewableParts()) R.push_back(P.Part->GetFileNameW());
    return R;
  }

  // The frame keeps a reference to Controls and a pointer to Cmd, so both stand before Frame and
  // are destroyed after it.
  TTestFrameControls Controls;
  TRecordingCmdHandler Cmd;
  std::unique_ptr<TMsgViewFrame> Frame;
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  std::vector<TMsgContent *> Held;
};

const std::string kOneText =
    "From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
    "Hello Bob\r\n";

TEST_F(ViewFrame, OneTextPartShowsNoTabStripAndHoldsOneUseOfTheContent) {
  TMsgContent *C = Load(kOneText);
  Frame->LoadMessage(C);
  // One use from Load and one taken by the frame.
  EXPECT_EQ(C->UseCount(), 2);
  ASSERT_EQ(Frame->ViewableParts().size(), 1u);
  EXPECT_EQ(Captions()[0], u"Text");
  EXPECT_FALSE(Controls.TabsVisible);
  EXPECT_TRUE(Controls.ViewVisible);
  ASSERT_NE(Frame->CurrentViewer(), nullptr);
  EXPECT_NE(Frame->TextW(false).find(u"Hello Bob"), std::u16string::npos) << Utf16ToUtf8(Frame->TextW(false));
  EXPECT_EQ(Frame->ActivePart(), 0);
  EXPECT_FALSE(Controls.ReceVisible);
  EXPECT_EQ(Frame->Selection(), nullptr) << "nothing selected";
  TMsgTextSelection *Whole = Frame->CurrentText();
  ASSERT_NE(Whole, nullptr);
  EXPECT_EQ(Whole->UseCount(), 1) << "one use for the caller";
  EXPECT_NE(Whole->GetTextW().find(u"Hello Bob"), std::u16string::npos);
  // CurrentText gave this use to the caller, who has to return it.
  Whole->DecUse();

  // The message already shown, handed over again, keeps the counts right.
  Frame->LoadMessage(C);
  // Loading the same message again has to balance the new use with the release of the old one: 3
  // would be a leak, 1 a use lost.
  EXPECT_EQ(C->UseCount(), 2);
  Frame->Clear();
  EXPECT_EQ(C->UseCount(), 1);
  EXPECT_EQ(Frame->Content(), nullptr);
  EXPECT_FALSE(Controls.ViewVisible);
  Frame->Clear();
  EXPECT_EQ(C->UseCount(), 1) << "a second Clear releases nothing";
}

TEST_F(ViewFrame, SelectionChangesReachTheOwnerOnceAfterTheTimer) {
  int Heard = 0;
  Frame->OnSelectionChange = [&](TMsgViewFrame &) { ++Heard; };
  Frame->NotifySelectionChange();
  // The second call starts the same timer again instead of adding one, which is why a single
  // OnTimer below reports a single change.
  Frame->NotifySelectionChange();
  EXPECT_EQ(Heard, 0);
  EXPECT_EQ(Controls.Timers[vf_timer::Selection], 100);
  Frame->OnTimer(vf_timer::Selection);
  EXPECT_EQ(Heard, 1);
  // A window timer keeps firing until it is stopped, so the handler has to stop it or the owner
  // would be told again every 100 ms.
  EXPECT_EQ(Controls.Timers.count(vf_timer::Selection), 0u);
  // Retrieval progress of a message nobody waits for shows nothing.
  int Folder = 0;
  // The address of a local serves as a folder the frame is not waiting for. The answer is 10 even
  // though the progress is ignored.
  EXPECT_EQ(Frame->RetrievalProgress(&Folder, 3, 1, 2), 10);
  EXPECT_FALSE(Controls.ReceVisible);
}

TEST_F(ViewFrame, TheBannerShowsASecondAfterClear) {
  Frame->LoadMessage(Load(kOneText));
  Frame->Clear();
  ASSERT_EQ(Controls.Timers.count(vf_timer::Clear), 1u);
  EXPECT_EQ(Controls.Timers[vf_timer::Clear], 1000);
  EXPECT_NE(Controls.Banner, kNoMessageLoaded) << "not before the timer";
  Frame->OnTimer(vf_timer::Clear);
  EXPECT_EQ(Controls.Banner, kNoMessageLoaded);
  EXPECT_TRUE(Controls.BannerVisible);
  EXPECT_EQ(Controls.Timers.count(vf_timer::Clear), 0u);
  // A message that came meanwhile keeps the banner empty.
  Frame->Clear();
  Frame->LoadMessage(Load(kOneText));
  // The timer is fired by hand whether or not the load stopped it, so this checks that the handler
  // itself looks for a shown message before it sets the caption.
  Frame->OnTimer(vf_timer::Clear);
  EXPECT_EQ(Controls.Banner, u"");
}

TEST_F(ViewFrame, HtmlAndTextAlternativesAreCaptionedAndOnlyTheHtmlPartIsAnAttachment) {
  // The loader shows both bodies of an alternative with the HTML first, as
  // the preferences ask here.
  const int Mode = WorkplaceSettings().TextHTMLViewMode;
  // Has to be set before Load, because the choice between the two bodies is made while the message
  // is parsed.
  WorkplaceSettings().TextHTMLViewMode = hvmHtmlAndText;
  // A destructor puts the mode back, since a failing ASSERT leaves the test at once and would skip
  // a plain assignment at its end.
  struct TRestore {
    int M;
    ~TRestore() { WorkplaceSettings().TextHTMLViewMode = M; }
  } Restore{Mode};
  TMsgContent *C = Unnamed(Load(Multipart({{"Content-Type: text/html; charset=utf-8", "<p>Hello <b>HTML</b></p>"},
                                           {"Content-Type: text/plain; charset=utf-8", "Hello text"}},
                                          "alternative")));
  Frame->LoadMessage(C);
  ASSERT_EQ(Captions(), (std::vector<std::u16string>{u"HTML", u"Text"}));
  // The HTML part gets a file name made by the frame, while the first plain text keeps an empty
  // one. As Attachments lists the parts with a file name, it has one entry for two tabs.
  EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"HTML.html", u""}));
  ASSERT_EQ(Frame->Attachments().size(), 1u);
  EXPECT_EQ(Frame->Attachments()[0]->GetFileNameW(), u"HTML.html");
  EXPECT_TRUE(Controls.TabsVisible) << "two viewable parts show the strip";
  EXPECT_EQ(Controls.TabSet.Tabs.size(), 2u);
  EXPECT_EQ(Controls.TabSet.TabIndex(), 0);
  EXPECT_EQ(TMsgViewFrame::LastViewType, vtHTML);

  // Switching back and forth reuses the two slots.
  TMsgPartViewer *Html = Frame->CurrentViewer();
  // With two tabs the steps are: 0 to 1 forward, true; 1 to 0 forward, wrapped, false; 0 to 1
  // backward, wrapped, false; 1 to 0 backward, true. The tab changes each time, also when the
  // answer is false.
  ASSERT_TRUE(Frame->NextTab(false));
  TMsgPartViewer *Text = Frame->CurrentViewer();
  EXPECT_NE(Html, Text);
  EXPECT_NE(Text->TextW(false).find(u"Hello text"), std::u16string::npos);
  EXPECT_FALSE(Frame->NextTab(false)) << "wrapping reports false";
  EXPECT_EQ(Frame->ActivePart(), 0);
  EXPECT_EQ(Frame->CurrentViewer(), Html);
  EXPECT_FALSE(Frame->NextTab(true)) << "wrapping backwards too";
  EXPECT_EQ(Frame->CurrentViewer(), Text);
  EXPECT_TRUE(Frame->NextTab(true));
  EXPECT_EQ(Frame->CurrentViewer(), Html);
  // The HTML part was opened first and took slot 0, the text slot 1. The same pointers after four
  // switches show that no viewer was made anew.
  EXPECT_EQ(Frame->Viewer(0), Html);
  EXPECT_EQ(Frame->Viewer(1), Text);
  EXPECT_FALSE(Text->GetVisible());

  // A new message of the same kinds keeps both viewers too.
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/html", "<p>again</p>"}, {"Content-Type: text/plain", "x"}}, "alternative")));
  Frame->NextTab(false);
  EXPECT_EQ(Frame->Viewer(0), Html);
  EXPECT_EQ(Frame->Viewer(1), Text);
}

TEST_F(ViewFrame, TheLoadersNamesAreTheCaptions) {
  // Unnamed is left out here, so the names come from the loader. All three parts then count as
  // attachments, even the first, whose caption is just "Text".
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/plain", "a"},
                                     {"Content-Type: text/plain\r\nContent-Disposition: attachment", "b"},
                                     {"Content-Type: text/html\r\nContent-Disposition: attachment", "<p>c</p>"}})));
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"Text", u"Part_02.txt", u"Message.html"}));
  EXPECT_EQ(Frame->Attachments().size(), 3u);
}

TEST_F(ViewFrame, PartsWithoutNamesAreNamedInOrderAndPartsWithNamesKeepThem) {
  const std::string Png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==";
  // Unnamed also wipes the name "dot.png" given in the header. Parts count from 0 to 6 in this
  // order, and as just the last has no viewer, tab and part numbers agree for 0 to 5.
  TMsgContent *C = Unnamed(Load(Multipart({
      {"Content-Type: text/plain", "first"},
      {"Content-Type: image/png; name=\"dot.png\"\r\nContent-Transfer-Encoding: base64", Png},
      {"Content-Type: text/plain\r\nContent-Disposition: attachment", "second"},
      {"Content-Type: text/x-pellam-unknown\r\nContent-Disposition: attachment", "unknown"},
      {"Content-Type: text/plain\r\nContent-Disposition: attachment", "third"},
      {"Content-Type: text/x-pellam-unknown\r\nContent-Disposition: attachment", "unknown again"},
      {"Content-Type: application/x-pellam-binary", "no viewer"},
  })));
  // Parts that carry their own names keep them.
  C->GetPart(1)->SetFileNameW(u"dot & co.png");
  C->GetPart(6)->SetFileNameW(u"data.bin");
  Frame->LoadMessage(C);
  const auto Caps = Captions();
  const auto Names = FileNames();
  // The fixed indexes below need six entries, so a wrong count has to end the test here.
  ASSERT_EQ(Caps.size(), 6u) << "the binary part gets no tab";
  EXPECT_EQ(Caps[0], u"Text");
  EXPECT_EQ(Caps[1], u"dot & co.png") << "the strip draws an ampersand as it is";
  EXPECT_EQ(Controls.TabSet.Tabs[1].Caption, u"dot & co.png");
  EXPECT_EQ(Names[1], u"dot & co.png");
  // The number does not rise with each part: parts 2 and 3 become "Part.txt" and "Part.ATT", parts
  // 4 and 5 "Part#01.txt" and "Part#01.ATT".
  EXPECT_EQ(Caps[2], u"Part");
  EXPECT_EQ(Names[2], u"Part.txt");
  EXPECT_EQ(Names[3], u"Part.ATT");
  EXPECT_EQ(Caps[4], u"Part#01") << "after a generically named part";
  EXPECT_EQ(Names[4], u"Part#01.txt");
  EXPECT_EQ(Names[5], u"Part#01.ATT");
  bool BinaryListed = false;
  for (TAttach *A : Frame->Attachments()) BinaryListed |= A->GetFileNameW() == u"data.bin";
  EXPECT_TRUE(BinaryListed) << "a part without a tab is still an attachment";
  // Each viewable part carries its own tab number as property 3077, counted from 0 without gaps.
  for (std::size_t i = 0; i < Frame->ViewableParts().size(); ++i)
    EXPECT_EQ(Frame->ViewableParts()[i].Part->GetInt(3077), static_cast<int>(i));
}

TEST_F(ViewFrame, TheRawHeaderGoesIntoTheFirstTextPartOrIntoAHeadersTab) {
  // Set while no message is loaded: the handler is still told, once, and the option applies to the
  // next load.
  Frame->SetShowKludges(true);
  EXPECT_EQ(Cmd.Kludges, std::vector<bool>{true});
  TMsgContent *C = Load(kOneText);
  Frame->LoadMessage(C);
  ASSERT_EQ(Frame->ViewableParts().size(), 1u);
  EXPECT_TRUE(Frame->ViewableParts()[0].Part->GetBool(text_part_id::WithRawHeader));
  EXPECT_NE(Frame->TextW(false).find(u"Subject: one"), std::u16string::npos) << Utf16ToUtf8(Frame->TextW(false));

  // No viewable text part: the header has a tab of its own, first.
  auto Mode = MsgLoaderServices().HtmlViewMode;
  // The loader asks for this mode during Load, so it is replaced around that call and is already
  // back when the frame gets the message.
  MsgLoaderServices().HtmlViewMode = [] { return int(hvmHtmlOnly); };
  TMsgContent *H = Load(Multipart({{"Content-Type: text/html", "<p>only html</p>"}}));
  MsgLoaderServices().HtmlViewMode = Mode;
  Frame->LoadMessage(H);
  ASSERT_EQ(Captions(), (std::vector<std::u16string>{u"Headers", u"HTML"}));
  EXPECT_TRUE(Frame->ViewableParts()[0].Part->GetBool(text_part_id::RawHeaderPart));
  // The text comes from the current viewer, so this also shows that the added Headers tab is the
  // one opened. "parts" is the subject Multipart writes.
  EXPECT_NE(Frame->TextW(false).find(u"Subject: parts"), std::u16string::npos);

  // Turning the option off reloads without the header.
  Frame->SetShowKludges(false);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"HTML"}));
}

TEST_F(ViewFrame, LargeDefaultTextOpensInThePlainViewer) {
  std::string Big(110000, 'x');
  // Breaks the text into lines of about 71 characters: the first break is at index 70, the next at
  // 142, and so on.
  for (std::size_t i = 70; i < Big.size(); i += 72) Big[i] = '\n';
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/x-pellam-log\r\nContent-Transfer-Encoding: binary", Big}})));
  ASSERT_NE(Frame->CurrentViewer(), nullptr);
  EXPECT_STREQ(Frame->CurrentViewer()->ClassName(), "TWMEPlainTextViewer");
  // The same content type with five characters gets the class's usual viewer, so it was the size
  // alone that changed the choice above.
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/x-pellam-log", "small"}})));
  EXPECT_STREQ(Frame->CurrentViewer()->ClassName(), "TDefaultTextViewer");
}

// A viewer that fails or records its loads.
class TFakeViewer : public TMsgPartViewer {
public:
  // Only the pointer to Name is kept, so it has to outlive the viewer; the tests pass the name
  // from the viewer class they were asked for.
  TFakeViewer(TPartViewerFrame *F, const char *Name, bool Throw) : TMsgPartViewer(F), fName(Name), fThrow(Throw) {}
  const char *ClassName() const override { return fName; }
  void DestroyCtl() override {}
  void Activate(TViewParent *) override {}
  // There is no control behind this viewer, so the frame has to manage with nullptr here.
  TViewControl *MainControl() override { return nullptr; }
  bool LoadContent(TAttach &A, std::int64_t &S) override {
    // Thrown before S and CurAttach are set, so a failed load leaves neither a size nor a current
    // part.
    if (fThrow) throw Exception(u"cannot show this part");
    S = 1234567;
    CurAttach = &A;
    return true;
  }
  void ClearContent() override { CurAttach = nullptr; }
  // Text whatever class the viewer stands in for, so tests that depend on the view type need the
  // real viewers.
  TMsgPartViewType ViewType() override { return vtText; }

private:
  const char *fName;
  bool fThrow;
};

TEST_F(ViewFrame, AnExceptionOnTheFirstTabShowsAnErrorAndOpensTheSecond) {
  int Made = 0;
  // Set before the load, because the frame asks for a viewer as soon as it opens a tab. Just the
  // HTML class gets a viewer that throws.
  Frame->CreateViewer = [&](const TMsgPartViewerClass &C, TPartViewerFrame *F) -> std::unique_ptr<TMsgPartViewer> {
    ++Made;
    return std::make_unique<TFakeViewer>(F, C.Name, C.Kind == TPartViewerKind::HTML);
  };
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/html", "<p>x</p>"}, {"Content-Type: text/plain", "y"}})));
  ASSERT_EQ(Controls.Errors, std::vector<std::u16string>{u"cannot show this part"});
  // Tab 0 fails with one error box, then the frame opens tab 1 by itself and moves the strip
  // along. Two viewers were made, one for each attempt.
  EXPECT_EQ(Frame->ActivePart(), 1);
  EXPECT_EQ(Controls.TabSet.TabIndex(), 1);
  EXPECT_TRUE(Controls.ViewVisible);
  // The 1234567 reported by the fake viewer, with its thousands separated.
  EXPECT_EQ(Controls.Size, u"1,234,567");
  EXPECT_EQ(Made, 2);
}

TEST_F(ViewFrame, AnRssItemOpensOnItsLinkPartAfterTheLastOneDid) {
  auto Rss = [&] {
    TMsgContent *C = Load(Multipart({{"Content-Type: text/plain", "summary"},
                                     {"Content-Type: text/X-RSS-Item-Link\r\nContent-Disposition: attachment", "link"}}));
    // A value in property 118 is what sets these messages apart as RSS items; it has to be there
    // before LoadMessage, which picks the first tab.
    C->SetAStr(118, "https://example.org/feed");
    return C;
  };
  Frame->CreateViewer = [&](const TMsgPartViewerClass &C, TPartViewerFrame *F) -> std::unique_ptr<TMsgPartViewer> {
    return std::make_unique<TFakeViewer>(F, C.Name, false);
  };
  Frame->LoadMessage(Rss());
  ASSERT_EQ(Frame->ViewableParts().size(), 2u);
  EXPECT_EQ(Frame->ActivePart(), 0);
  EXPECT_FALSE(TMsgViewFrame::LastRssLinkOpened);
  Frame->NextTab(false);
  EXPECT_TRUE(TMsgViewFrame::LastRssLinkOpened);
  Frame->LoadMessage(Rss());
  EXPECT_EQ(Frame->ActivePart(), 1) << "the next item opens on its link part";
  // An ordinary message does not.
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/plain", "a"}, {"Content-Type: text/X-RSS-Item-Link", "b"}})));
  // LastRssLinkOpened is still true from the item before, and this message has a link part too;
  // without property 118 it opens on its first tab all the same.
  EXPECT_EQ(Frame->ActivePart(), 0);
}

TEST_F(ViewFrame, AnRssItemsHtmlShowsInTheProgramsViewerWithoutABrowserView) {
  TMsgContent *C = Load(Multipart({{"Content-Type: text/html", "<p>Feed item</p>"}}));
  C->SetAStr(118, "https://example.org/feed");
  // CreateViewer is left alone, so the real viewer classes are chosen and the class name checked
  // below is the program's own.
  Frame->LoadMessage(C);
  ASSERT_NE(Frame->CurrentViewer(), nullptr);
  EXPECT_STREQ(Frame->CurrentViewer()->ClassName(), "TMsgHTMLViewer");
  EXPECT_NE(Frame->TextW(false).find(u"Feed item"), std::u16string::npos);
}

// The user picked the browser-hosted view, whose engine is there but cannot
// be loaded: the first HTML part tries it once, and shows in the program's
// own viewer; no browser view is offered afterwards.
TEST_F(ViewFrame, AnHtmlPartShowsInTheProgramsViewerWhenTheBrowserEngineCannotBeLoaded) {
  const TWebBrowserServices Saved = WebBrowserServices();
  const bool Own = ViewSections().Viewer.UsePellamHtmlViewer;
  ViewSections().Viewer.UsePellamHtmlViewer = false;
  int Loads = 0;
  // With no maker but a Load function, the engine counts as present but not yet loaded, which
  // makes the frame try it.
  WebBrowserServices().MakeBrowser = nullptr;
  // Loads nothing and removes itself, as a failed load would, so there is nothing left to try a
  // second time. The counting comes first because the assignment may destroy this lambda together
  // with its captured reference.
  WebBrowserServices().Load = [&Loads] {
    ++Loads;
    WebBrowserServices().Load = nullptr;
  };
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/html", "<p>Hello from the web</p>"}})));
  EXPECT_EQ(Loads, 1);
  EXPECT_FALSE(WebBrowserAvailable());
  ASSERT_NE(Frame->CurrentViewer(), nullptr);
  EXPECT_STREQ(Frame->CurrentViewer()->ClassName(), "TMsgHTMLViewer");
  EXPECT_NE(Frame->TextW(false).find(u"Hello from the web"), std::u16string::npos);
  ViewSections().Viewer.UsePellamHtmlViewer = Own;
  WebBrowserServices() = Saved;
}

TEST_F(ViewFrame, NextTabOnOneTabDoesNothingAndSelectAttachTabFindsTheTab) {
  Frame->LoadMessage(Load(kOneText));
  EXPECT_FALSE(Frame->NextTab(false));
  EXPECT_EQ(Frame->ActivePart(), 0);
  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/plain", "a"}, {"Content-Type: text/html", "<p>b</p>"}})));
  TAttach *Second = Frame->ViewableParts()[1].Part;
  EXPECT_TRUE(Frame->SelectAttachTab(Second));
  EXPECT_EQ(Frame->GetActivePart(), Second);
  // A part without a tab is answered with false.
  EXPECT_FALSE(Frame->SelectAttachTab(nullptr));
}

TEST_F(ViewFrame, LinksOfOtherSchemesAskFirstAndAnchorsStayInTheView) {
  // The upper-case HTTPS shows that the scheme is compared without regard to case; a text without
  // any scheme is treated like an unknown one and asks.
  const struct {
    std::u16string URL;
    bool Asks;
  } Cases[] = {
      {u"http://example.org/", false}, {u"HTTPS://example.org/", false}, {u"mailto:bob@example.org", false},
      {u"ftp://example.org/f", false}, {u"news:comp.mail", false},       {u"mid:1@example.org", false},
      {u"file:///etc/passwd", true},   {u"javascript:alert(1)", true},   {u"data:text/html,<b>x</b>", true},
      {u"pellam-handler:x", true},     {u"no-scheme", true},
  };
  for (const auto &K : Cases) {
    Controls.Questions.clear();
    Cmd.Links.clear();
    // The first pass answers No: an asking link must then reach nobody, while the others reach the
    // handler without a question.
    Controls.Answer = false;
    Frame->OpenURL(K.URL);
    EXPECT_EQ(Controls.Questions.size(), K.Asks ? 1u : 0u) << Utf16ToUtf8(K.URL);
    EXPECT_EQ(Cmd.Links.size(), K.Asks ? 0u : 1u) << Utf16ToUtf8(K.URL);
    if (K.Asks) {
      EXPECT_NE(Controls.Questions[0].find(K.URL), std::u16string::npos) << "the full target is shown";
      Controls.Answer = true;
      Frame->OpenURL(K.URL);
      // After Yes the link arrives once and unchanged; the refused try before it left no entry.
      EXPECT_EQ(Cmd.Links, std::vector<std::u16string>{K.URL});
    }
  }
  Cmd.Links.clear();
  Controls.Questions.clear();
  // A bare anchor is no link for the owner, so neither a question nor a command may come of it,
  // even with no message loaded.
  Frame->OpenURL(u"#section");
  EXPECT_TRUE(Cmd.Links.empty());
  EXPECT_TRUE(Controls.Questions.empty());
}

TEST_F(ViewFrame, FramesAreListedWhileTheyLiveAndViewerChangesMakeNewViewers) {
  EXPECT_EQ(TMsgViewFrame::Frames().size(), 1u);
  Frame->LoadMessage(Load(kOneText));
  TMsgPartViewer *Before = Frame->CurrentViewer();
  ASSERT_NE(Before, nullptr);
  // The frame may replace its viewers here, so a pointer taken earlier, such as Before, must not
  // be followed afterwards.
  TMsgViewFrame::NotifyAllFrames(TVFNotifyItems{vfnViewerChanged});
  ASSERT_NE(Frame->CurrentViewer(), nullptr);
  EXPECT_NE(Frame->TextW(false).find(u"Hello Bob"), std::u16string::npos);
  // Destroying the frame takes it off the shared list and releases its message; the reset in
  // TearDown then finds nothing to do.
  Frame.reset();
  EXPECT_TRUE(TMsgViewFrame::Frames().empty());
  EXPECT_EQ(Held.back()->UseCount(), 1) << "the frame's use went with it";
}


TEST_F(ViewFrame, SmileysFollowTheOptionAndShowThePartAgain) {
  int Loads = 0;
  Frame->CreateViewer = [&](const TMsgPartViewerClass &C, TPartViewerFrame *F) -> std::unique_ptr<TMsgPartViewer> {
    struct TCounting : TFakeViewer {
      // Adds a count to the fake viewer, so that showing a part again can be told from merely
      // switching the option.
      TCounting(TPartViewerFrame *F, const char *N, int &L) : TFakeViewer(F, N, false), Loads(L) {}
      bool LoadContent(TAttach &A, std::int64_t &S) override {
        ++Loads;
        return TFakeViewer::LoadContent(A, S);
      }
      int &Loads;
    };
    return std::make_unique<TCounting>(F, C.Name, Loads);
  };
  // The smileys and the option have to be in place before Other is set up, since a frame decides
  // at its start whether they are on. The fixture's frame was set up earlier, so a second one is
  // needed to see this.
  SmileyList().Add(u":-)", u"smile.png", 0);
  SmileyList().Prepare();
  WorkplaceSettings().ShowSmiley = true;
  TTestFrameControls OtherControls;
  TMsgViewFrame Other(OtherControls);
  Other.Setup(false, 1, nullptr);
  EXPECT_TRUE(Other.ShowSmileys()) << "on by the option when smileys exist";
  EXPECT_EQ(Other.SmileyPreprocessor(), &GlobalSmilePreproc());

  Frame->LoadMessage(Load(Multipart({{"Content-Type: text/html", "<p>:-)</p>"}})));
  ASSERT_EQ(Loads, 1);
  EXPECT_TRUE(Frame->SmileysEnabled());
  // Reaches both frames and the stored option. The count rises by one, from 1 to 2, because Other
  // has no message to load again.
  TMsgViewFrame::SetShowSmileysAll(false);
  EXPECT_FALSE(WorkplaceSettings().ShowSmiley);
  EXPECT_EQ(Frame->SmileyPreprocessor(), nullptr);
  EXPECT_EQ(Other.SmileyPreprocessor(), nullptr);
  EXPECT_EQ(Loads, 2) << "the shown part is loaded again";
  Frame->SetShowSmileys(true);
  EXPECT_EQ(Frame->SmileyPreprocessor(), &GlobalSmilePreproc());
  EXPECT_EQ(Loads, 3);
  // With false the lists are not read again, yet the shown part still is loaded once more, from 3
  // to 4.
  TMsgViewFrame::UpdateSmileys(false);
  EXPECT_EQ(Loads, 4);
  WorkplaceSettings().ShowSmiley = true;
}

}  // namespace
