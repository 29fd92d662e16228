/*
 * Runs the HTML viewers against a fake browser control, so no web engine is needed. The fixture
 * puts a maker of such controls into the global WebBrowserServices() and keeps a borrowed pointer
 * to the newest one, through which a test reads what arrived and fires events as a browser would.
 * The plain tests check the page helpers by themselves, or replace the services on their own to
 * play a missing or late-loading engine. Because the services are global, whatever changes them
 * has to put the saved value back before the next test.
 */
#include "viewer/parts/win_html_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/attachment_storage.h"
#include "platform/utf.h"
#include "viewer/parts/view_controls.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// A browser control that records what the viewer asks of it.
class TRecordingBrowser : public TWebBrowserControl {
public:
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  int WwbId() const override { return 7; }
  void LoadFromStream(TStream &S) override {
    // Takes what lies between the current position and the end, so a stream that was not rewound
    // shows up as a short or empty record.
    std::string D(static_cast<std::size_t>(S.GetSize() - S.GetPosition()), '\0');
    S.Read(D.data(), static_cast<std::int64_t>(D.size()));
    Loaded.push_back(D);
    LoadState = true;
  }
  void Navigate(const std::u16string &URL) override { Navigated.push_back(URL); }
  std::string GetSelectedTxt() override { return Selected; }
  // The tags let a test tell the HTML getter's answer from the plain text one.
  std::string GetSelectedHtml() override { return "<b>" + Selected + "</b>"; }
  bool ScrollContent() override {
    ++Scrolls;
    return true;
  }
  void SetHint(const std::u16string &H) override { fHint = H; }
  std::u16string Hint() const override { return fHint; }
  void SetPopup(TViewPopup *P) override { Popup = P; }
  void PostKeyToWindow(int Key, std::uint16_t Shift) override { Keys.push_back({Key, Shift}); }
  const std::string &LastLoad() const override { return Loaded.back(); }

  std::vector<std::string> Loaded;
  std::vector<std::u16string> Navigated;
  std::vector<std::pair<int, std::uint16_t>> Keys;
  std::string Selected;
  TViewPopup *Popup = nullptr;
  int Scrolls = 0;

private:
  bool fVisible = true;
  std::u16string fHint;
};

class WinHtmlViewer : public ::testing::Test {
protected:
  void SetUp() override {
    fSaved = WebBrowserServices();
    // The maker captures the fixture, so TearDown has to take it out of the services. The viewer
    // owns the control it gets: Last is only good while that viewer lives, and a second control
    // replaces it.
    WebBrowserServices().MakeBrowser = [this](TViewParent *Parent) -> std::unique_ptr<TWebBrowserControl> {
      EXPECT_EQ(Parent, Frame.ViewPanel());
      auto B = std::make_unique<TRecordingBrowser>();
      Last = B.get();
      return B;
    };
  }
  void TearDown() override { WebBrowserServices() = fSaved; }

  // A member, so that it outlives the viewers, which are locals of the test bodies and hold its
  // address.
  TRecordingFrame Frame;
  TRecordingBrowser *Last = nullptr;
  TWebBrowserServices fSaved;
};

}  // namespace

TEST(WinHtmlInternalPage, TheMetaLineHeadsThePageOnlyWhenItLacksACharset) {
  const std::string Line = "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html;\" charset=\"koi8-r\">";
  // The META starts at offset 3000, the first byte past the part that is searched, so the page
  // counts as having none.
  const std::string Far = std::string(3000, ' ') + "<meta charset=utf-8>";
  struct {
    const char *Name;
    std::string Page;
    bool Loading;
    const char *User, *Def;
    bool Headed;
  } Cases[] = {
      {"no META", "<p>x</p>", false, "", "koi8-r", true},
      {"a META with a charset", "<head><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", false,
       "", "koi8-r", false},
      {"lower case counts", "<meta charset=\"utf-8\"><p>x</p>", false, "", "koi8-r", false},
      {"only the first META counts", "<meta name=\"author\" content=\"a\"><meta charset=utf-8>", false, "", "koi8-r",
       true},
      {"past the first 3000 bytes", Far, false, "", "koi8-r", true},
      {"no default charset", "<p>x</p>", false, "", "", false},
      {"the user's charset while loading", "<meta charset=utf-8>", true, "koi8-r", "", true},
      {"the user's charset after the load", "<meta charset=utf-8>", false, "koi8-r", "", false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // User and default charset are both koi8-r where they are set, so one expected line serves
    // every headed case. The page itself must follow unchanged.
    EXPECT_EQ(InternalPageAnswer(C.Page, C.Loading, C.User, C.Def), (C.Headed ? Line : "") + C.Page);
  }
}

TEST(WinHtmlInternalPage, TheSerialNumberOfAnAddress) {
  struct {
    const char16_t *Rest;
    int Serial;
  } Cases[] = {{u"1", 1}, {u"12/", 12}, {u"3\\", 3}, {u"", 0}, {u"x1", 0}, {u"1/2", 0}, {u"99999999999", 0}};
  // A slash or backslash may end the number, but a digit after it gives 0, as do an empty rest and
  // a leading letter. 99999999999 does not fit a 32-bit int and gives 0, not a wrapped value.
  for (const auto &C : Cases) EXPECT_EQ(InternalPageSerial(C.Rest), C.Serial) << Utf16ToUtf8(C.Rest);
}

TEST_F(WinHtmlViewer, APartGoesToTheControlWithItsCharset) {
  TParsedMessage M("From: a@example.org\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n<p>\xcf\xf0\xe8</p>");
  Frame.Msg = M.Msg.get();
  TMsgWinHTMLViewer V(&Frame);
  std::int64_t Size = 0;
  EXPECT_FALSE(V.LoadContent(*M.Part("TEXT/HTML"), Size)) << "no control before Activate";
  V.Activate(Frame.ViewPanel());
  ASSERT_NE(Last, nullptr);
  EXPECT_FALSE(Last->Visible());
  EXPECT_EQ(Last->Popup, &Frame.Popup);
  EXPECT_TRUE(Last->OnlyLocalBrowsingIsAllowed);
  ASSERT_TRUE(V.LoadContent(*M.Part("TEXT/HTML"), Size));
  ASSERT_EQ(Last->Loaded.size(), 1u);
  // The bytes reach the control undecoded; the charset travels beside them in its own field.
  EXPECT_NE(Last->Loaded[0].find("<p>\xcf\xf0\xe8</p>"), std::string::npos);
  EXPECT_EQ(Last->DefCharSetStr, "windows-1251");
  EXPECT_EQ(Last->UserCharSetStr, "");
  EXPECT_EQ(V.CurAttach, M.Part("TEXT/HTML"));
  EXPECT_NE(Frame.ShownCharset, nullptr);

  // The charset the user chose goes to the other field.
  V.fsetusercarset = true;
  ASSERT_TRUE(V.LoadContent(*M.Part("TEXT/HTML"), Size));
  // The default must be emptied as well, or the value left by the first load would still stand
  // beside the user's choice.
  EXPECT_EQ(Last->DefCharSetStr, "");
  EXPECT_EQ(Last->UserCharSetStr, "windows-1251");
}

TEST_F(WinHtmlViewer, LinksHintsKeysAndSelection) {
  TMsgWinHTMLViewer V(&Frame);
  V.Activate(Frame.ViewPanel());
  ASSERT_NE(Last, nullptr);
  struct {
    const char16_t *URL;
    bool Handled, Opened, Remembered;
  } Clicks[] = {
      {u"", false, false, false},
      {u"about:blank#top", false, false, false},
      {u"#section", false, false, true},
      {u"https://example.org/", true, true, true},
  };
  for (const auto &C : Clicks) {
    SCOPED_TRACE(Utf16ToUtf8(C.URL));
    Frame.Opened.clear();
    bool Handled = false;
    Last->OnHotSpotClick(C.URL, Handled);
    EXPECT_EQ(Handled, C.Handled);
    EXPECT_EQ(!Frame.Opened.empty(), C.Opened);
    if (C.Remembered) {
      EXPECT_EQ(V.LastURLW(), C.URL);
    }
  }
  // Unlike Opened, this counter is not reset between clicks, so 2 is the sum over all four.
  EXPECT_EQ(Frame.ForcedCleared, 2);

  Last->OnHotSpotCovered(u"https://example.org/a");
  EXPECT_EQ(Last->Hint(), u"https://example.org/a");
  // This address blanks the hint but still becomes the last URL.
  Last->OnHotSpotCovered(u"#internal_img#");
  EXPECT_EQ(Last->Hint(), u"");
  EXPECT_EQ(V.LastURLW(), u"#internal_img#");

  Last->OnCtrlN();
  ASSERT_EQ(Last->Keys.size(), 1u);
  EXPECT_EQ(Last->Keys[0], std::make_pair(int('N'), std::uint16_t(kCtrlKey)));

  EXPECT_FALSE(V.HasSelection());
  // The control answers in UTF-8 and the viewer's wide getter in UTF-16: the two bytes c3 a9 come
  // back as the single unit 00e9.
  Last->Selected = "\xc3\xa9t\xc3\xa9";
  EXPECT_TRUE(V.HasSelection());
  EXPECT_EQ(V._SelectedTextW(), u"\u00e9t\u00e9");
  EXPECT_EQ(V.SelectedHtmlPart(), "<b>\xc3\xa9t\xc3\xa9</b>");
  EXPECT_EQ(V.SelectedTextPos().Y, 5);
  // Each scroll code ends in the same ScrollContent() call without arguments, hence three calls
  // for three codes.
  for (TVFScrollCode Code : {vfscPgDown, vfscPgUp, vfscDown}) EXPECT_TRUE(V.ScrollContent(Code));
  EXPECT_EQ(Last->Scrolls, 3);
}

TEST_F(WinHtmlViewer, TheEntireTextViewLoadsTheItemsAddress) {
  TMsgRssEntireTextViewer V(&Frame);
  int Finished = 0;
  V.OnLoadFinished = [&] { ++Finished; };
  V.Activate(Frame.ViewPanel());
  ASSERT_NE(Last, nullptr);
  // The opposite of the message viewer, since this one has to fetch a remote page.
  EXPECT_FALSE(Last->OnlyLocalBrowsingIsAllowed);
  TAttachRssEntireText Item;
  Item.SetWStr(3080, u"https://news.example.org/item/1");
  // Any value but 0 would do: finding it unchanged shows that this load does not write the size.
  std::int64_t Size = 5;
  ASSERT_TRUE(V.LoadContent(Item, Size));
  EXPECT_EQ(Size, 5);
  EXPECT_EQ(V.CurAttach, &Item);
  ASSERT_EQ(Last->Navigated.size(), 1u);
  EXPECT_EQ(Last->Navigated[0], u"https://news.example.org/item/1");
  Last->OnDocumentComplete();
  EXPECT_EQ(Finished, 1);
}

TEST(WinHtmlViewerNoBrowser, WithoutTheBrowserTheViewerHasNoControl) {
  TWebBrowserServices Saved = WebBrowserServices();
  // Only the maker is cleared. The availability check below also needs the loader to be unset,
  // because a waiting loader counts as an available browser.
  WebBrowserServices().MakeBrowser = nullptr;
  TRecordingFrame Frame;
  TMsgWinHTMLViewer V(&Frame);
  V.Activate(Frame.ViewPanel());
  EXPECT_EQ(V.MainControl(), nullptr);
  EXPECT_FALSE(WebBrowserAvailable());
  WebBrowserServices() = Saved;
}

// The engine is offered before it is loaded; the first viewer that makes a
// control loads it, once, whether or not it can be loaded; one that cannot
// leaves no browser view offered.
TEST(WinHtmlViewerEngineLoad, TheFirstControlLoadsTheEngineOnce) {
  struct TCase {
    const char *Name;
    bool Loads;
  };
  for (const TCase &C : {TCase{"the engine loads", true}, TCase{"the engine cannot be loaded", false}}) {
    SCOPED_TRACE(C.Name);
    TWebBrowserServices Saved = WebBrowserServices();
    int Loads = 0;
    WebBrowserServices().MakeBrowser = nullptr;
    WebBrowserServices().Load = [&Loads, &C] {
      ++Loads;
      WebBrowserServices().Load = nullptr;
      if (C.Loads)
        WebBrowserServices().MakeBrowser = [](TViewParent *) -> std::unique_ptr<TWebBrowserControl> {
          return std::make_unique<TRecordingBrowser>();
        };
    };
    // Asking for availability must not load anything, so the counter is still 0 after it.
    EXPECT_TRUE(WebBrowserAvailable());
    EXPECT_EQ(Loads, 0);
    TRecordingFrame Frame;
    TMsgWinHTMLViewer First(&Frame), Second(&Frame);
    First.Activate(Frame.ViewPanel());
    EXPECT_EQ(Loads, 1);
    EXPECT_EQ(First.MainControl() != nullptr, C.Loads);
    // After a failed load both the loader and the maker are empty, which is what makes the browser
    // unavailable.
    EXPECT_EQ(WebBrowserAvailable(), C.Loads);
    // Asked again, this only reports how the first try ended; the count of 1 checked at the end
    // includes this call.
    EXPECT_EQ(LoadWebBrowser(), C.Loads);
    Second.Activate(Frame.ViewPanel());
    EXPECT_EQ(Second.MainControl() != nullptr, C.Loads);
    EXPECT_EQ(Loads, 1);
    WebBrowserServices() = Saved;
  }
}
