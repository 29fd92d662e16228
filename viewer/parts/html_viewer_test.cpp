/*
 * Drives the HTML viewer through a recording frame, a test control and a fake picture source, and
 * checks what reaches each of them. The HtmlViewer fixture gives each test a fresh viewer and a
 * temporary smiley folder; Show loads HTML as a message of its own, and Ask plays the control's
 * picture request. Posted work such as scrolling and focus changes is visible only after
 * ProcessMessages, so several tests look both before and after it. The last test swaps the fake
 * source for a real download manager and fetches pictures from a local nginx.
 */
#include "viewer/parts/html_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "config/pref_viewer_pages.h"
#include "config/workplace_settings.h"
#include "model/content_loader.h"
#include "msgformat/mime_coders.h"
#include "net/http/http_test_support.h"
#include "platform/utf.h"
#include "render/remote/img_rules.h"
#include "render/remote/remote_test_support.h"
#include "render/style/css_values.h"
#include "tests/support/temp_dir.h"
#include "viewer/parts/smileys.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

namespace fs = std::filesystem;

// The bytes of a picture as the requests hand them on (they are not decoded here).
const std::string kPng1 = "\x89PNG\r\n\x1a\n-a-small-picture";

// Line breaks the coder may put in are taken out, so that the result can stand in a data URL as
// one run.
std::string Base64(const std::string &Bytes) {
  TMemoryStream In(Bytes), Out;
  Base64Coder().EncodeStream(In, Out, false);
  std::string S = Out.DataString();
  std::erase(S, '\r');
  std::erase(S, '\n');
  return S;
}

// Every address asked for and what it was asked with.
class TFakeRemote : public TRemoteImageSource {
public:
  struct TAsk {
    std::u16string Url, Context, Base;
    HWND Wnd;
    std::uint32_t Msg;
    std::uintptr_t Id;
  };
  bool DownLoadUrl(const std::u16string &Url, const std::u16string &Context, const std::u16string &Base,
                   TStorageType, HWND Wnd, std::uint32_t Msg, std::uintptr_t Id, TBackinfotype,
                   std::unique_ptr<TMemoryStream> &Out, bool) override {
    // Records the request before deciding, so refused ones count too. An empty Answer plays a
    // picture that is not there yet: false, with Out untouched.
    Asked.push_back({Url, Context, Base, Wnd, Msg, Id});
    if (Answer.empty()) return false;
    Out = std::make_unique<TMemoryStream>(Answer);
    return true;
  }
  void ClearBlocked() override { ++Cleared; }
  std::vector<TAsk> Asked;
  std::string Answer;
  int Cleared = 0;
};

// TearDown resets Viewer by hand because members die in reverse order: Message, declared after
// Viewer, would otherwise go first while the viewer may still point at its parts. Frame and Remote
// are declared before Viewer and outlive it in either case.
class HtmlViewer : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    fTemp.emplace("htmlviewer");
    Program = Utf8ToUtf16(fTemp->Path()) + u"/";
    SetSmileyProgramDirForTest(Program);
    fs::create_directories(fTemp->Path() + "/images");
    Viewer = std::make_unique<TMsgHTMLViewer>(&Frame);
    // Replaced before Activate and any load, so no request of these tests reaches the program's
    // download manager.
    Viewer->RemoteImages = &Remote;
    Viewer->Activate(Frame.ViewPanel());
  }
  void TearDown() override {
    Viewer.reset();
    // Runs after the viewer is gone, to drain what it posted and a test did not dispatch.
    ProcessMessages();
    SetSmileyProgramDirForTest(u"");
    ConfigItemsTest::TearDown();
  }
  // The image request as the control makes it: the data answered, or nothing.
  std::optional<std::string> Ask(const std::u16string &Src, std::u16string *Name = nullptr) {
    // The viewer hands over a raw stream, which Own deletes here. No stream gives nullopt, which
    // is different from a stream without bytes.
    TStream *S = nullptr;
    std::u16string N;
    void *Task = nullptr;
    Viewer->HtmlImageRequest(&Control().V, Src, S, N, Task, 1, 1037);
    if (Name) *Name = N;
    if (!S) return std::nullopt;
    std::unique_ptr<TStream> Own(S);
    // The control reads from where the stream stands, so each answer must come rewound.
    EXPECT_EQ(S->GetPosition(), 0);
    std::string Data(static_cast<std::size_t>(S->GetSize()), '\0');
    S->Read(Data.data(), S->GetSize());
    return Data;
  }
  void WriteFile(const std::string &Rel, const std::string &Data) {
    std::ofstream(fTemp->Path() + "/" + Rel, std::ios::binary) << Data;
  }
  // The control the frame's host made last, so it is valid only after an Activate that made one.
  TTestHtmlControl &Control() { return *Frame.Host.LastHtml; }
  TMsgViewerCss &View() { return Control().V; }
  // Loads HTML as a part of a message of its own.
  TAttach *Show(const std::string &Html, const std::string &Charset = "utf-8") {
    // Replaces the message of an earlier Show, so a TAttach pointer that call returned must not be
    // used any more.
    Message.emplace("From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=" +
                    Charset + "\r\n\r\n" + Html);
    // The frame must know the message before the load, because LoadContent and picture requests
    // read it through Frame->Content().
    Frame.Msg = Message->Msg.get();
    TAttach *A = Message->Part("TEXT/HTML");
    std::int64_t Size = 0;
    EXPECT_TRUE(A && Viewer->LoadContent(*A, Size));
    return A;
  }

  TRecordingFrame Frame;
  TFakeRemote Remote;
  std::unique_ptr<TMsgHTMLViewer> Viewer;
  std::u16string Program;
  std::optional<TParsedMessage> Message;

private:
  std::optional<TTempDir> fTemp;
};

// Runs one address of each kind through HtmlImageRequest and checks two things: the bytes answered
// and whether the remote source was asked. That tells a local refusal from a picture that is
// merely not there yet.
TEST_F(HtmlViewer, ImageRequestsAnswerFromDataPartsSmileysOrTheDownloadManager) {
  TParsedMessage M(ViewerFixture("related-pictures.eml"));
  ASSERT_TRUE(M.Msg);
  Frame.Msg = M.Msg.get();
  WriteFile("images/smile.png", kPng1);
  // Refused for its extension before the file is opened, so the content does not matter.
  WriteFile("images/smile.tif", "II*\0tiff");
  WriteFile("outside.png", kPng1);
  const std::u16string Smile = Program + u"images/smile.png", Tif = Program + u"images/smile.tif";
  // All three files are put in the internal list, so the refusals below come from the extension
  // and folder checks and not from the list.
  AddInternalImagePath(Smile);
  AddInternalImagePath(Tif);
  AddInternalImagePath(Program + u"outside.png");
  const std::u16string Long = u"data" + std::u16string(100, u' ') + u":image/png;base64," + Utf8ToUtf16(Base64(kPng1));
  // The colon stands at index 104, behind "data" and 100 spaces. The address is then not taken for
  // a data URL and goes to the remote source.
  ASSERT_GT(Long.find(u':'), 99u);

  // No answer with Downloaded true means asked for remotely but not available, since Remote.Answer
  // is empty; with false it was refused on the spot. For the size limit, 14,200,000 Base64
  // characters stand for 10,650,000 bytes, just over 10 MB (10,485,760).
  struct TCase {
    std::u16string Src;
    std::optional<std::string> Answer;
    bool Downloaded;
  } Cases[] = {
      {u"DATA: image/png;base64," + Utf8ToUtf16(Base64(kPng1)), kPng1, false},
      {u"data:IMAGE/PNG ; BASE64 ," + Utf8ToUtf16(Base64(kPng1)), kPng1, false},
      {u"data:image/png," + Utf8ToUtf16(Base64(kPng1)), std::nullopt, false},
      {u"data:text/html;base64," + Utf8ToUtf16(Base64("<b>x</b>")), std::nullopt, false},
      {u"data:image/png;base64,", std::nullopt, false},
      // More than 10 MB of data is refused unread.
      {u"data:image/png;base64," + std::u16string(14'200'000, u'A'), std::nullopt, false},
      {Long, std::nullopt, true},
      {u"htm_noimage.bmp", BuiltInNoImageBitmap(), false},
      {u"pellamfile:///" + Smile, kPng1, false},
      {u"pellamfile:///" + Tif, std::nullopt, false},
      // In the list, but not inside the smiley folder.
      {u"pellamfile:///" + Program + u"outside.png", std::nullopt, false},
      {u"pellamfile:///" + Program + u"images/other.png", std::nullopt, true},
      {u"PELLAMFILE:///" + Smile, std::nullopt, true},
      {u"cid:red@pellam.test", M.Part("IMAGE/PNG")->GetMemStream()->DataString(), false},
      {u"http://example.org/a.png", std::nullopt, true},
      {u"file:///etc/passwd", std::nullopt, true},
  };
  for (const TCase &C : Cases) {
    // Emptied for each case, so the count below is that of a single request.
    Remote.Asked.clear();
    // The address is cut to 60 characters to keep a failure of the huge one readable.
    EXPECT_EQ(Ask(C.Src), C.Answer) << Utf16ToUtf8(C.Src.substr(0, 60));
    EXPECT_EQ(Remote.Asked.size(), C.Downloaded ? 1u : 0u) << Utf16ToUtf8(C.Src.substr(0, 60));
  }
  EXPECT_EQ(BuiltInNoImageBitmap().substr(0, 2), "BM");
  std::u16string Name;
  Ask(u"pellamfile:///" + Smile, &Name);
  EXPECT_EQ(Name, u"smile.png");
}

TEST_F(HtmlViewer, ARemotePictureGoesToTheManagerWithTheMessageContextAndTheBase) {
  Show("<html><head><base href=\"http://pictures.example.org/dir/\"></head><body>x</body></html>");
  // The load itself may have made the frame check its button, so the later count is compared with
  // this one.
  const int Checks = Frame.ButtonChecks;
  // Drops whatever the load asked for; the one entry expected below then comes from Ask.
  Remote.Asked.clear();
  EXPECT_FALSE(Ask(u"http://example.org/a.png"));
  ASSERT_EQ(Remote.Asked.size(), 1u);
  const TFakeRemote::TAsk &A = Remote.Asked[0];
  EXPECT_EQ(A.Url, u"http://example.org/a.png");
  EXPECT_EQ(A.Context, MakeImgRequestContext(u"", u"a@example.org", u"s"));
  // Spells out the context as a whole. The literals are split because a hex escape takes in all
  // hex digits that follow: joined, "\x02" and "folder" would begin with \x02f.
  EXPECT_EQ(A.Context, u"\x02" u"folder\x02\x02" u"email\x02" u"a@example.org\x02" u"subject\x02" u"s\x02");
  // Base must be what the control took from the base element; the check that it is not empty keeps
  // two empty strings from passing as equal.
  EXPECT_EQ(A.Base, View().BaseHref());
  EXPECT_FALSE(A.Base.empty());
  EXPECT_EQ(A.Wnd, View().Handle());
  EXPECT_EQ(A.Msg, 1037u);
  EXPECT_EQ(A.Id, 1u);
  EXPECT_EQ(Frame.ButtonChecks, Checks + 1) << "the download button is recomputed";
  // A picture the manager has at once is served.
  Remote.Answer = kPng1;
  EXPECT_EQ(Ask(u"http://example.org/b.png"), kPng1);
}

TEST_F(HtmlViewer, ARelatedMessageShowsBothPicturesAtTheirSizes) {
  TParsedMessage M(ViewerFixture("related-pictures.eml"));
  ASSERT_TRUE(M.Msg);
  Frame.Msg = M.Msg.get();
  TAttach *Html = M.Part("TEXT/HTML");
  ASSERT_NE(Html, nullptr);
  std::int64_t Size = 0;
  ASSERT_TRUE(Viewer->LoadContent(*Html, Size));
  EXPECT_EQ(Viewer->CurAttach, Html);
  EXPECT_GT(Size, 0);
  EXPECT_EQ(Remote.Cleared, 1) << "the blocked list is cleared for every load";
  // TextW completes the load, so the lines walked below cover the whole message.
  EXPECT_NE(Viewer->TextW(false).find(u"The red one"), std::u16string::npos);
  std::map<std::u16string, std::pair<int, int>> Sizes;
  // Collects the laid-out size of each picture by its address. One that was not laid out is
  // missing from the map and reads as {0, 0}, which fails the comparison instead of crashing.
  for (const auto &R : View().FormatLines())
    for (const auto &P : R.Line->parts)
      if (P.FormatInline && P.FormatInline->FormatType() == render::fotFormatIMG) {
        auto *I = static_cast<render::TFormatIMG *>(P.FormatInline);
        Sizes[I->Src] = {I->mywidth, I->myheight};
      }
  EXPECT_EQ(Sizes[u"cid:red@pellam.test"], std::make_pair(40, 20));
  EXPECT_EQ(Sizes[u"cid:blue@pellam.test"], std::make_pair(24, 30));
  EXPECT_TRUE(Remote.Asked.empty()) << "pictures of the message never reach the network";
}

TEST_F(HtmlViewer, HintsAndClicksOfLinks) {
  Viewer->HtmlHotSpotChangeEx(&View(), u"#internal_img#", true, u":-)");
  EXPECT_EQ(Control().Hint(), u":-)") << "a smiley's hint is its text";
  Viewer->HtmlHotSpotChangeEx(&View(), u"https://example.org/x", false, u"alt");
  EXPECT_EQ(Control().Hint(), u"https://example.org/x");
  EXPECT_EQ(Viewer->LastURLW(), u"https://example.org/x");
  Viewer->HtmlHotSpotChangeEx(&View(), u"", false, u"");
  EXPECT_EQ(Control().Hint(), u"");

  // Handled starts each time with the opposite of the expected value, so a handler that did not
  // write it would be noticed.
  bool Handled = true;
  Viewer->HtmlHotSpotClick(&View(), u"#x", Handled);
  EXPECT_FALSE(Handled) << "the control moves to the anchor itself";
  EXPECT_TRUE(Frame.Opened.empty());
  EXPECT_EQ(Viewer->LastURLW(), u"#x");
  Handled = false;
  Viewer->HtmlHotSpotClick(&View(), u"mailto:b@example.org", Handled);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Frame.Opened, std::vector<std::u16string>{u"mailto:b@example.org"});
  // The anchor and the mail link each cleared it once; the empty address returns before that step.
  EXPECT_EQ(Frame.ForcedCleared, 2);
  Handled = false;
  Viewer->HtmlHotSpotClick(&View(), u"", Handled);
  EXPECT_EQ(Frame.ForcedCleared, 2) << "an empty target does nothing";

  // A click on a real link of a document reaches the frame as well.
  Show("<html><body><a href=\"https://example.org/go\">go</a></body></html>");
  bool Clicked = false;
  // Goes through the event Activate tied on the control rather than calling the handler, so the
  // wiring is tested as well.
  View().OnHotSpotClick(&View(), u"https://example.org/go", Clicked);
  EXPECT_TRUE(Clicked);
  EXPECT_EQ(Frame.Opened.back(), u"https://example.org/go");
}

// Walks two links forward and off the end, then back and off the start. Leaving the view shows as
// a WM_NEXTDLGCTL message posted to the form, with 0 for forward and 1 for backward.
TEST_F(HtmlViewer, TabMovesThroughLinksAndLeavesTheViewAtEitherEnd) {
  std::vector<WPARAM> Posted;
  // Stands in for the owner form. Its handler refers to Posted, so it is freed at the end of the
  // test while Posted still lives.
  Frame.Form = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_NEXTDLGCTL) Posted.push_back(M.WParam);
    return 0;
  });
  Show("<html><body><a href=\"http://a.example/\">a</a> <a href=\"http://b.example/\">b</a></body></html>");
  ASSERT_EQ(View().FocusCount(), 2);
  int Key = VK_TAB;
  Viewer->HTMLKeyDown(Key, 0);
  EXPECT_EQ(Key, 0);
  EXPECT_EQ(View().PerimObj, 0);
  Key = VK_TAB;
  Viewer->HTMLKeyDown(Key, 0);
  EXPECT_EQ(View().PerimObj, 1);
  Key = VK_TAB;
  Viewer->HTMLKeyDown(Key, 0);
  // The request to leave is posted, so Posted stays empty until the messages are processed.
  ProcessMessages();
  EXPECT_EQ(Posted, std::vector<WPARAM>{0}) << "past the last link the focus leaves forward";
  Key = VK_TAB;
  Viewer->HTMLKeyDown(Key, kShiftKey);
  EXPECT_EQ(View().PerimObj, 0);
  Key = VK_TAB;
  Viewer->HTMLKeyDown(Key, kShiftKey);
  ProcessMessages();
  EXPECT_EQ(Posted, (std::vector<WPARAM>{0, 1})) << "Shift+Tab on the first link leaves backward";
  // Ctrl+Tab is left alone; the arrows and paging keys are consumed.
  Key = VK_TAB;
  // The modifier is neither 0 nor Shift alone, so the key must come back unchanged for others to
  // handle.
  Viewer->HTMLKeyDown(Key, kCtrlKey);
  EXPECT_EQ(Key, VK_TAB);
  for (int K : {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
    Key = K;
    Viewer->HTMLKeyDown(Key, 0);
    EXPECT_EQ(Key, 0) << K;
  }
  Key = 'A';
  Viewer->HTMLKeyDown(Key, 0);
  EXPECT_EQ(Key, 'A');
  DeallocateMessageTarget(Frame.Form);
}

TEST_F(HtmlViewer, ScrollingAnswersWhetherThereWasContentAndPostsTheRequest) {
  std::string Html = "<html><body>";
  for (int i = 0; i < 60; ++i) Html += "<p>line " + std::to_string(i) + "</p>";
  Show(Html + "</body></html>");
  // More than three pages of text, so the single page and line steps below are not cut short by
  // the end of the document.
  ASSERT_GT(View().DocHeight(), 3 * Control().W.Height);
  EXPECT_FALSE(Viewer->ScrollContent(vfscUp)) << "at the top";
  EXPECT_TRUE(Viewer->ScrollContent(vfscSpace));
  EXPECT_EQ(View().TextUpPos(), 0) << "the request is posted";
  ProcessMessages();
  EXPECT_EQ(View().TextUpPos(), Control().W.Height);
  EXPECT_FALSE(Viewer->ScrollContent(vfscLeft)) << "left scrolls a line up and answers false";
  ProcessMessages();
  // One page down and one line up: the page height less 16.
  EXPECT_EQ(View().TextUpPos(), Control().W.Height - TMsgHTMLViewer::kScrollLine);
  EXPECT_FALSE(Viewer->ScrollContent(vfscRight));
  ProcessMessages();
  EXPECT_EQ(View().TextUpPos(), Control().W.Height);
  // Neither request is carried out before the next call, so both answers belong to the same
  // position, one page down, with text above and below.
  EXPECT_TRUE(Viewer->ScrollContent(vfscPgUp));
  EXPECT_TRUE(Viewer->ScrollContent(vfscDown));
  ProcessMessages();
  // At the end of the document Space answers false and does not scroll.
  View().SetTextUpPos(View().DocHeight());
  // Read back instead of computed, because the control may stop short of the height asked for.
  const int End = View().TextUpPos();
  EXPECT_FALSE(Viewer->ScrollContent(vfscSpace));
  EXPECT_FALSE(Viewer->ScrollContent(vfscPgDown));
  // vfscCtrlSpace has no case of its own in ScrollContent and takes the default answer.
  EXPECT_FALSE(Viewer->ScrollContent(vfscCtrlSpace));
  ProcessMessages();
  EXPECT_EQ(View().TextUpPos(), End);
}

// From 100, a step in gives 110, and a step out gives 10000 / 110, cut to 90. From 22 it reaches
// 20, but from 21 it would be 19, which the control does not take; nor does it take 10450 from
// 9500. The size then stays as it was.
TEST_F(HtmlViewer, ZoomStepsByTenPercentWithinTheControlsBounds) {
  struct {
    int From;
    bool Hi;
    int To;
  } Cases[] = {{100, true, 110}, {100, false, 90}, {21, false, 21}, {22, false, 20}, {9500, true, 9500}};
  for (const auto &C : Cases) {
    View().SetDeltaSize(C.From);
    // Makes sure the control took the starting size; otherwise an unchanged size would prove
    // nothing.
    ASSERT_EQ(View().GetDeltaSize(), C.From);
    Viewer->Zoom(C.Hi);
    EXPECT_EQ(View().GetDeltaSize(), C.To) << C.From << (C.Hi ? " in" : " out");
  }
  // Both were set by Activate in SetUp and not by zooming.
  EXPECT_TRUE(Frame.ZoomEnabled);
  EXPECT_EQ(Control().Popup, &Frame.Popup);
}

TEST_F(HtmlViewer, SearchMapsItsOptionsToTheControl) {
  // "cat" occurs four times ignoring case: alone, in "Cats", inside "concatenate", and alone at
  // the end. As a whole word it occurs twice, the first and the last.
  Show("<html><body><p>one cat, two Cats, concatenate cat</p></body></html>");
  EXPECT_EQ(Viewer->SearchCapabilities(), (TVFViewSearchCapabilities{vfscSearch, vfscUseCase}));
  ASSERT_TRUE(Viewer->Search(u"cat", {vfscSearch}));
  EXPECT_EQ(View().fmSelectBeg.size(), 4u) << "case ignored without vfscUseCase";
  // Search selects the first match by default, so this is the reference the later positions are
  // compared with.
  const int First = View().SelStart();
  EXPECT_EQ(Viewer->_SelectedTextW(), u"cat");
  ASSERT_TRUE(Viewer->Search(u"cat", {vfscSearch, vfscWholeWords, vfscUseCase}));
  EXPECT_EQ(View().fmSelectBeg.size(), 2u) << "whole words with case";
  ASSERT_TRUE(Viewer->Search(u"cat", {vfscSearch, vfscWholeWords, vfscLast}));
  EXPECT_GT(View().SelStart(), First) << "vfscLast selects the last match";
  const int Last = View().SelStart();
  // Matches only "Cats", because the expression ignores case without vfscUseCase and asks for the
  // s.
  ASSERT_TRUE(Viewer->Search(u"c[a]ts", {vfscSearch, vfscRegEx}));
  EXPECT_EQ(Viewer->_SelectedTextW(), u"Cats");
  EXPECT_FALSE(Viewer->Search(u"dog", {vfscSearch}));
  ASSERT_TRUE(Viewer->Search(u"cat", {vfscSearch, vfscWholeWords}));
  // Moves among the matches of the search just made; vfscLast and vfscFirst jump to the ends
  // whatever is selected.
  EXPECT_TRUE(Viewer->SearchNext(vfscLast));
  EXPECT_EQ(View().SelStart(), Last);
  EXPECT_TRUE(Viewer->SearchNext(vfscFirst));
  EXPECT_EQ(View().SelStart(), First);
  EXPECT_TRUE(Viewer->HasSelection());
  const auto P = Viewer->SelectedTextPos();
  EXPECT_EQ(P.X, First);
  // The end position includes the last letter: three letters, so start plus 2.
  EXPECT_EQ(P.Y, First + 2);
  Viewer->ClearSearch();
  EXPECT_TRUE(View().fmSelectBeg.empty());
}

// Follows the choice of profile through four loads of the same kind of part: the bound one
// applies, the user's choice overrides it for the same part, another part drops the choice, and
// the bound one returns. The end checks where the character set goes.
TEST_F(HtmlViewer, ACharsetProfileAppliesAndAChosenOneSurvivesTheReloadOfItsPart) {
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  const int Before = DB->ViewProfileCount();
  // Returns the id the database stored for the profile, found by name, or 0 if it is not there.
  // The background differs between the two, so ControlColor shows which one was applied.
  auto NewProfile = [&](const std::u16string &Name, const std::string &Charsets, std::uint32_t Background) {
    TMsgViewerProfile P;
    P.SetNameW(Name);
    P.SetCharsets(Charsets);
    TMsgViewerSettings S = BuiltInViewerSettings();
    S.Fonts[1].Color = Background;
    S.Fonts[0].Name = u"Bound Face";
    P.SetViewSettings(S);
    DB->UpdateItem(&P);
    for (int i = 0; i < DB->ViewProfileCount(); ++i)
      if (DB->GetViewProfile(i)->NameW() == Name) return static_cast<int>(DB->GetViewProfile(i)->StoredID);
    return 0;
  };
  // Chosen is bound to no character set, so it can come into use only through the frame.
  const int Cyrillic = NewProfile(u"Cyrillic", "windows-1251", 0x00EEDDCC), Chosen = NewProfile(u"Chosen", "", 0x00112233);
  ASSERT_GT(Cyrillic, 0);
  ASSERT_GT(Chosen, 0);
  ASSERT_EQ(DB->ViewProfileCount(), Before + 2);
  Frame.Profile = 0;

  TAttach *A = Show("<html><body>\xcf\xf0\xe8\xe2\xe5\xf2</body></html>", "windows-1251");
  EXPECT_EQ(Viewer->MyProfile, Cyrillic);
  EXPECT_EQ(Frame.DeafProfiles.back(), Cyrillic);
  EXPECT_EQ(View().ControlColor, 0x00EEDDCC);
  EXPECT_EQ(View().Font.Name, u"Bound Face");
  EXPECT_NE(Frame.ShownCharset, nullptr);

  // The user chooses a profile while the part is shown: the frame reloads it.
  Viewer->ViewProfileChanged(Chosen);
  EXPECT_EQ(Frame.Reloads, 1);
  // The recording frame only counts the reload, so the test plays the rest: the frame's current
  // profile becomes the chosen one and the same part is loaded again.
  Frame.Profile = Chosen;
  std::int64_t Size = 0;
  ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_EQ(Viewer->MyProfile, Chosen) << "the chosen profile survives the reload";
  EXPECT_EQ(View().ControlColor, 0x00112233);
  // Another part (a tab switch) and back: the character set's profile returns.
  TParsedMessage Other("Content-Type: text/html; charset=utf-8\r\n\r\n<p>x</p>");
  ASSERT_TRUE(Viewer->LoadContent(*Other.Part("TEXT/HTML"), Size));
  // Loading a different part forgot the choice, although nobody chose another profile.
  EXPECT_EQ(Viewer->OverrideFor, nullptr);
  ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_EQ(Viewer->MyProfile, Cyrillic);
  EXPECT_EQ(View().ControlColor, 0x00EEDDCC);
  Viewer->ViewProfileChanged(-1);
  EXPECT_EQ(Frame.Reloads, 1) << "-1 only says the settings changed";

  // The part's character set is the document default, or the user's choice
  // while the frame reloads after one, or when the message records one.
  const TCharSetsCode Cp1251 = render::CharsetByName("windows-1251");
  // Without a forced set the part's charset is only the document default, and the user's setting
  // stays different.
  EXPECT_EQ(View().DefCharSetID(), Cp1251);
  EXPECT_NE(View().UserCharSetID(), Cp1251);
  Viewer->fsetusercarset = true;
  ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_EQ(View().UserCharSetID(), Cp1251);
  Viewer->fsetusercarset = false;
  // Put back to the default, so the last check cannot pass on what the load before left behind.
  View().SetUserCharSetID(csiddefault);
  // With fsetusercarset false again, the message's flag alone must lead to the user's setting.
  Frame.Msg->BaseFlags |= 0x2000000;
  ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_EQ(View().UserCharSetID(), Cp1251);
}

// The first case uses system colours, the second plain ones. Both are compared through ColorToRGB,
// the conversion ApplyProfile makes.
TEST_F(HtmlViewer, AProfilesSystemColoursReachTheControlAsThePalettesColours) {
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  const struct {
    std::uint32_t Text, Background, Link;
  } Cases[] = {
      {kClWindowText, kClWindow, kClWindowText},
      {0x00123456, 0x00EEDDCC, 0x00FF0000},
  };
  for (const auto &C : Cases) {
    TMsgViewerProfile P;
    // The text colour in the name keeps the two profiles apart for the lookup below.
    P.SetNameW(u"Palette " + Utf8ToUtf16(std::to_string(C.Text)));
    TMsgViewerSettings S = BuiltInViewerSettings();
    S.Fonts[0].Color = C.Text;
    S.Fonts[1].Color = C.Background;
    S.Fonts[4].Color = C.Link;
    P.SetViewSettings(S);
    DB->UpdateItem(&P);
    // Taken from P first, then from the stored profile of the same name, whose id is the one a
    // lookup will find.
    Frame.Profile = static_cast<int>(P.StoredID);
    for (int i = 0; i < DB->ViewProfileCount(); ++i)
      if (DB->GetViewProfile(i)->NameW() == P.NameW()) Frame.Profile = static_cast<int>(DB->GetViewProfile(i)->StoredID);
    // The profile is bound to no character set, so the load takes it from Frame.Profile.
    Show("<p>Hello</p>");
    EXPECT_EQ(static_cast<TColor>(View().Font.Color), ColorToRGB(C.Text));
    EXPECT_EQ(static_cast<TColor>(View().ControlColor), ColorToRGB(C.Background));
    EXPECT_EQ(static_cast<TColor>(View().LColor), ColorToRGB(C.Link));
  }
}

// Needs no viewer: the wiring object of the viewer's source has set both functions before any test
// runs. They must follow each change, not keep the first value.
TEST(HtmlViewModes, TheLoaderShowsPartsInThePreferencesModes) {
  // The preferences are shared by the whole program, so the values found are put back at the end.
  const int Html = WorkplaceSettings().HTMLViewMode, TextHtml = WorkplaceSettings().TextHTMLViewMode;
  const struct {
    int Html, TextHtml;
  } Cases[] = {{hvmHtmlOnly, hvmTextOnly}, {hvmTextAndHtml, hvmHtmlAndText}, {hvmTextOnly, hvmHtmlOnly}};
  for (const auto &C : Cases) {
    WorkplaceSettings().HTMLViewMode = C.Html;
    WorkplaceSettings().TextHTMLViewMode = C.TextHtml;
    EXPECT_EQ(MsgLoaderServices().HtmlViewMode(), C.Html);
    EXPECT_EQ(MsgLoaderServices().TextHtmlViewMode(), C.TextHtml);
  }
  WorkplaceSettings().HTMLViewMode = Html;
  WorkplaceSettings().TextHTMLViewMode = TextHtml;
}

TEST_F(HtmlViewer, WithoutAControlOrDataTheLoadFails) {
  // Never activated, so it has no control and takes the branch without one in each call.
  TMsgHTMLViewer Bare(&Frame);
  Bare.RemoteImages = &Remote;
  TParsedMessage M("Content-Type: text/html\r\n\r\n<p>x</p>");
  std::int64_t Size = 0;
  EXPECT_FALSE(Bare.LoadContent(*M.Part("TEXT/HTML"), Size));
  EXPECT_EQ(Bare.CurAttach, nullptr);
  EXPECT_EQ(Bare.GetTopViewPos(), -1);
  EXPECT_FALSE(Bare.ScrollContent(vfscSpace));
  EXPECT_FALSE(Bare.HasSelection());
  // A plain parent fails the cast to TViewControlHost in Activate, which must leave the viewer
  // without a control and not crash.
  TViewParent NotAHost;
  Bare.Activate(&NotAHost);
  EXPECT_EQ(Bare.MainControl(), nullptr) << "a panel that makes no controls gives none";
}

// The download rules decide over pictures served by nginx: a permitted one
// appears once the manager has it and the control reloads on 1037; a denied
// one never does.
class HtmlViewerRemote : public RemoteTest {};

// The manager of a test behind the viewer's picture source.
class TManagerSource : public TRemoteImageSource {
public:
  // Keeps only a reference, so the manager must outlive the source and the viewers that ask
  // through it.
  explicit TManagerSource(TDLManager &M) : fM(M) {}
  bool DownLoadUrl(const std::u16string &Url, const std::u16string &Context, const std::u16string &Base,
                   TStorageType Type, HWND Wnd, std::uint32_t Msg, std::uintptr_t Id, TBackinfotype BackInfo,
                   std::unique_ptr<TMemoryStream> &Out, bool Force) override {
    return fM.DownLoadUrl(Url, Context, Base, Type, Wnd, Msg, Id, BackInfo, Out, Force);
  }
  void ClearBlocked() override { fM.ClearBlocked(); }

private:
  TDLManager &fM;
};

// Serves the same picture under two addresses, one permitted by rule and one denied, and loads a
// message showing both. The first load shows neither; once the download is reported and the
// control reloads, only the permitted one has a size.
TEST_F(HtmlViewerRemote, APermittedPictureAppearsAfterTheReloadADeniedOneNever) {
  // The second test finds nginx where PATH does not cover /usr/sbin. Without it the test is
  // skipped, but fails when CI is set, so a build there cannot pass over it in silence.
  if (!peer_tool::HaveTool("nginx") && access("/usr/sbin/nginx", X_OK) != 0) {
    if (std::getenv("CI")) FAIL() << "nginx is not installed (scripts/install-deps.sh)";
    GTEST_SKIP() << "nginx is not installed";
  }
  SetMainThread();
  TScriptedPeer Nginx("nginx.sh", {});
  const int Port = Nginx.PortOf("PORT");
  ASSERT_TRUE(Nginx.Started && Port > 0);
  // The red 40 x 20 picture of the fixture.
  TParsedMessage Pictures(ViewerFixture("related-pictures.eml"));
  ASSERT_TRUE(Pictures.Msg);
  const std::string Picture = Pictures.Part("IMAGE/PNG")->GetMemStream()->DataString();
  // Both files hold the same bytes, so only the rules can make a difference.
  std::ofstream(Nginx.File("www/ok.png"), std::ios::binary) << Picture;
  std::ofstream(Nginx.File("www/no.png"), std::ios::binary) << Picture;
  const std::string Root = "http://127.0.0.1:" + std::to_string(Port);

  // Declared before the target because the handler refers to it; the handler checks it for null,
  // as messages can arrive before it is made or after its reset.
  std::unique_ptr<TDLManager> Mgr;
  const HWND Done = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg == 3178 && Mgr) Mgr->NewFileDownloadInfo(M.WParam);
    return 0;
  });
  TImgRulesMngr Rules(Dir + u"rules.edt", Clock());
  Rules.AddRuleN(stUrl, uctSubstr, u"/ok.png");
  Rules.AddRuleN(stUrl, uctSubstr, u"/no.png")->fPermit = false;
  // The message number must be the one the handler of Done looks for, or finished downloads would
  // go unnoticed.
  Mgr = std::make_unique<TDLManager>(3178, Done, &Rules, Dir + u"imgfiles/", Clock());
  Mgr->LoadFilesBD();
  TManagerSource Source(*Mgr);

  TRecordingFrame Frame;
  {
    // The viewer and message live in this block, so they are gone before the manager they ask is
    // reset.
    TMsgHTMLViewer Viewer(&Frame);
    Viewer.RemoteImages = &Source;
    Viewer.Activate(Frame.ViewPanel());
    TParsedMessage M("From: a@example.org\r\nContent-Type: text/html\r\n\r\n<p><img src=\"" + Root +
                     "/ok.png\"><img src=\"" + Root + "/no.png\"></p>");
    Frame.Msg = M.Msg.get();
    std::int64_t Size = 0;
    ASSERT_TRUE(Viewer.LoadContent(*M.Part("TEXT/HTML"), Size));
    TTestHtmlControl &C = *Frame.Host.LastHtml;
    // An unknown size and a picture not there both read as {0, 0}.
    auto SizeOf = [&](const std::string &Path) {
      int W = -1, H = -1;
      if (!C.V.PictureSize(Utf8ToUtf16(Root + Path), W, H)) return std::make_pair(0, 0);
      return std::make_pair(W, H);
    };
    EXPECT_EQ(SizeOf("/ok.png"), std::make_pair(0, 0)) << "not there yet";
    EXPECT_EQ(Mgr->Blocked().size(), 1u) << "the denied picture is recorded as blocked";
    // The download runs while messages are dispatched, for at most 30 seconds. The sign to wait
    // for is the reload timer in the control's window.
    ASSERT_TRUE(DispatchingWait([&] { return C.W.Timers.count(render::kTimerReload) > 0; }, 30000))
        << "the manager tells the control (1037) when the picture is there";
    // The test window only records its timers, so the reload is set off by hand.
    C.V.WMTimer(render::kTimerReload);
    EXPECT_EQ(SizeOf("/ok.png"), std::make_pair(40, 20));
    EXPECT_EQ(SizeOf("/no.png"), std::make_pair(0, 0));
    // The denied address has no entry in the storage either, so it was not merely hidden from
    // view.
    EXPECT_EQ(Mgr->Storage().FindFidByUrl(Utf8ToUtf16(Root + "/no.png")), nullptr);
  }
  // The manager goes first, then what it posted is drained while Done still exists, and only then
  // is Done freed.
  Mgr.reset();
  ProcessMessages();
  DeallocateMessageTarget(Done);
}

}  // namespace
