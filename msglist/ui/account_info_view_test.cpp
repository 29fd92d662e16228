// The pane as a widget with its quick-search box, list tabs and the account
// information page, offscreen. PELLAM_WRITE_REFERENCE keeps the page's grab
// in testdata/screenshots/.

#include "msglist/ui/account_info_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>

#include <cstdlib>
#include <vector>

#include "config/window_layout.h"
#include "model/account_settings.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/account_info_page.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/quick_search.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/quick_search_box.h"
#include "foundation/streams.h"
#include "render/images/bmp_reader.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_parser.h"

namespace {

// Gives each test an account with a known sender and SMTP host. The information tab bit and the
// hidden-blocks text are global settings, so they are set before a test and put back or cleared
// after it.
class AccountInfoViewTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    SavedInfoTab = ViewSections().Log.InfoTab;
    ViewSections().Log.InfoTab = 1;
    // With no block hidden the transport section starts open, which the searches for the SMTP host
    // rely on.
    SetInfoHiddenBlocksText(u"");
    User = NewUser(u"Work");
    TAccountSettings S(*User);
    S.SetFromName(u"Jo");
    S.SetFromAddr(u"jo@example.org");
    S.SetSmtp(u"smtp.example.org");
  }
  void TearDown() override {
    ViewSections().Log.InfoTab = SavedInfoTab;
    // A toggle link clicked in a test can leave a section hidden; clearing the text keeps that
    // from the next test.
    SetInfoHiddenBlocksText(u"");
    HoldersTest::TearDown();
  }
  // Sends the key straight to the widget, so the test needs no real keyboard focus. The key code
  // is 0, which leaves the receiver nothing but the text to go by.
  static void Key(QWidget *W, const QString &Text) {
    QKeyEvent E(QEvent::KeyPress, 0, Qt::NoModifier, Text);
    QApplication::sendEvent(W, &E);
  }
  std::int32_t SavedInfoTab = 0;
  TUser *User = nullptr;
};

TEST_F(AccountInfoViewTest, AnAccountShowsItsPageInPlaceOfTheList) {
  TMessageListFrame Frame(0);
  Frame.resize(640, 480);
  Frame.show();
  Frame.Pane().SetCurUser(User);
  EXPECT_TRUE(Frame.InfoView().isVisible());
  EXPECT_FALSE(Frame.XMLV().isVisible());
  const std::string &Page = Frame.InfoView().PageText();
  EXPECT_NE(Page.find("smtp.example.org"), std::string::npos);
  EXPECT_NE(Page.find("mailto:jo@example.org"), std::string::npos);
  // The page is painted: its texts and links stand on the white page.
  const QImage Shot = Frame.InfoView().grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  int Inked = 0;
  // Counts dark pixels, those with a gray value under 128. The white background adds nothing, so
  // more than 50 means that text was really painted and not just loaded.
  for (int y = 0; y < Shot.height(); ++y)
    for (int x = 0; x < Shot.width(); ++x)
      if (qGray(Shot.pixel(x, y)) < 128) ++Inked;
  EXPECT_GT(Inked, 50);
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/account_info_page.png"), "PNG");
  // A toggle link rebuilds the page with the section collapsed.
  Frame.InfoView().InfoViewHotSpotClick(u"action:Toggle/Transport");
  // The host name stood in the page before the click, so its absence now shows that the section
  // was collapsed in the HTML itself.
  EXPECT_EQ(Frame.InfoView().PageText().find("smtp.example.org"), std::string::npos);
  // A folder shows the list again.
  TMailFolder *Inbox = NewFolder(User, "inbox");
  Frame.Pane().SetCurFolder(Inbox);
  EXPECT_FALSE(Frame.InfoView().isVisible());
  EXPECT_TRUE(Frame.XMLV().isVisible());
}

// A frame that shows only a folder makes no page viewer; the first account
// shown makes it, in its place right below the list, where it stays.
TEST_F(AccountInfoViewTest, ThePageViewerIsMadeWhenAnAccountIsFirstShown) {
  TMailFolder *Inbox = NewFolder(User, "inbox");
  TMessageListFrame Frame(0);
  // The page viewers among the frame's widgets (the class has no meta-object of its own).
  const auto Pages = [&Frame] {
    std::vector<TAccountInfoView *> R;
    for (QWidget *W : Frame.findChildren<QWidget *>())
      if (auto *P = dynamic_cast<TAccountInfoView *>(W)) R.push_back(P);
    return R;
  };
  Frame.resize(640, 480);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  // The search runs over the widget tree and not through InfoView(), so asking whether a page
  // viewer exists does not depend on that accessor.
  EXPECT_TRUE(Pages().empty());
  EXPECT_TRUE(Frame.XMLV().isVisible());
  Frame.Pane().SetCurUser(User);
  // An assertion that stops the test, because front() on an empty list would be undefined.
  ASSERT_EQ(Pages().size(), 1u);
  TAccountInfoView *Made = Pages().front();
  EXPECT_EQ(Made, &Frame.InfoView());
  EXPECT_TRUE(Made->isVisible());
  EXPECT_FALSE(Frame.XMLV().isVisible());
  EXPECT_NE(Made->PageText().find("smtp.example.org"), std::string::npos);
  QWidget *Panel = Frame.XMLV().parentWidget();
  ASSERT_EQ(Made->parentWidget(), Panel);
  EXPECT_EQ(Panel->layout()->indexOf(Made), Panel->layout()->indexOf(&Frame.XMLV()) + 1);
  // Once laid out, the page takes the list's room.
  QCoreApplication::sendPostedEvents();
  QApplication::processEvents();
  EXPECT_GT(Made->height(), Frame.height() / 3);
  Frame.Pane().SetCurFolder(Inbox);
  EXPECT_FALSE(Made->isVisible());
  EXPECT_TRUE(Frame.XMLV().isVisible());
  Frame.Pane().SetCurUser(User);
  // Showing the account a second time must reuse the first viewer and not add another one.
  EXPECT_EQ(Pages().size(), 1u);
  EXPECT_TRUE(Made->isVisible());
}

TEST_F(AccountInfoViewTest, WithoutTheInfoTabBitTheFixedEmptyPageIsLoaded) {
  // Takes back the bit that SetUp turned on, before the frame is made; TearDown restores the saved
  // value in any case.
  ViewSections().Log.InfoTab = 0;
  TMessageListFrame Frame(0);
  Frame.show();
  Frame.Pane().SetCurUser(User);
  EXPECT_EQ(Frame.InfoView().PageText(), kEmptyInfoPage);
}

TEST_F(AccountInfoViewTest, TypingIntoTheListOpensTheSearchAndAFailedSearchBeepsOnce) {
  TMailFolder *Inbox = NewFolder(User, "inbox");
  Fill(Inbox, {1, 2});
  TMessageListFrame Frame(0);
  Frame.resize(640, 480);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  // The list may be filled while events are handled, so the test waits for both messages before it
  // types.
  ASSERT_TRUE(PumpUntil([&] { return Frame.Pane().Messages().MessagesTotal() == 2; }));
  int Beeps = 0;
  // Counts the beeps in place of sounding them.
  Frame.Pane().QuickSearch().Beep = [&] { ++Beeps; };
  Frame.XMLV().setFocus();
  // The plus sign opens the box with its hint still in it. The letter typed next replaces the hint
  // instead of being added to it.
  Key(&Frame.XMLV(), QStringLiteral("+"));
  EXPECT_EQ(Frame.QSearchEdit().text(), QStringLiteral("Quick Search"));
  Key(&Frame.XMLV(), QStringLiteral("q"));
  EXPECT_EQ(Frame.QSearchEdit().text(), QStringLiteral("q"));
  Frame.QSearchEdit().setText(QStringLiteral("no such text anywhere"));
  // The text is given to the box and to the search itself, since the test calls DoQSearch directly
  // and does not wait for typing to start it.
  Frame.Pane().QuickSearch().SetQuickSearchCommand(u"no such text anywhere");
  Frame.Pane().QuickSearch().DoQSearch(0);
  // The second failing search for the same text must stay silent, so the count remains 1.
  Frame.Pane().QuickSearch().DoQSearch(1);
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(Frame.QSearchEdit().Look(), qslNotFound);
}

TEST_F(AccountInfoViewTest, TheTabStripStartsWithAllAndTheInformationTab) {
  TMessageListFrame Frame(0);
  Frame.show();
  TMsgListTabs &Tabs = Frame.Pane().Tabs();
  ASSERT_EQ(Tabs.TabCount(), 2);
  EXPECT_EQ(Tabs.GetTabID(0), u"!");
  EXPECT_EQ(Tabs.GetTabID(1), u"?");
}

}  // namespace

#include "filters/ui/condition_frame.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/ui/set_msg_filter_dlg.h"

namespace {

TEST_F(AccountInfoViewTest, TheDisplayFilterDialogEditsTheListsCondition) {
  TXTMLSubWTextFilter F;
  F.SetWText(u"news");
  F.Flags = TXTMLSubFlags{xmffSubject};
  TMsgComplexFilter C;
  F.AddToMsgFilter(C);
  TSetMsgFilterDlg D;
  D.Frame().SetText(C.GetText());
  EXPECT_NE(D.Frame().Text().find(u"news"), std::u16string::npos);
  // The frame's dialog goes on the manual layer of the list.
  TMessageListFrame Frame(0);
  std::u16string Seen;
  // Stands in for the dialog: it notes the text it was opened with, hands back the condition built
  // above and returns true, as if the user had pressed OK.
  Frame.Pane().Tabs().SetMsgFilterDlg = [&](std::u16string &T) {
    Seen = T;
    T = C.GetText();
    return true;
  };
  Frame.Pane().Tabs().SetupAdvViewFilter();
  // Checked first because the next line reads through the pointer.
  ASSERT_NE(Frame.Pane().Messages().GetFilter(), nullptr);
  EXPECT_EQ(Frame.Pane().Messages().GetFilter()->Layer, flManual);
  EXPECT_FALSE(Seen.empty());
}

TEST(AccountInfoImages, ThePageAsksTheWorkIconsForItsImagesByName) {
  TAccountInfoView View;
  ASSERT_TRUE(View.Viewer().FOnImageRequest);
  // Calls the handler as the viewer would and takes over the stream, which belongs to the caller.
  // A null stream gives an empty pointer, the result expected for unknown names.
  auto Request = [&](const std::u16string &Name) {
    TStream *Stream = nullptr;
    std::u16string FileName;
    void *Task = nullptr;
    View.Viewer().FOnImageRequest(nullptr, Name, Stream, FileName, Task, 1, 0);
    return std::unique_ptr<TStream>(Stream);
  };
  std::unique_ptr<TStream> S = Request(u"FolderClosed");
  ASSERT_NE(S, nullptr);
  std::string Data(static_cast<std::size_t>(S->GetSize()), '\0');
  // Reading has to start at the first byte, wherever the stream's position was left.
  S->Seek(0, soBeginning);
  S->Read(Data.data(), S->GetSize());
  TBitmap32 Got, Want;
  TBmpError Error{};
  ASSERT_TRUE(ReadBmpImage(Data, Got, Error));
  TImageCache &Set = GlyphResources().Manager().GetNamedGlyphSet("WorkIcons");
  ASSERT_TRUE(Set.Images().GetLegacyBitmap(Set.GetImageIndex(GlyphIdOf(u"FolderClosed")), Want));
  ASSERT_EQ(Got.Width(), Want.Width());
  ASSERT_EQ(Got.Height(), Want.Height());
  // Opaque pixels come back as they were drawn (rows bottom-up in the file).
  for (int y = 0; y < Want.Height(); ++y)
    for (int x = 0; x < Want.Width(); ++x) {
      // Pixels that are not fully opaque are left out. For the others the mask drops the alpha
      // byte, so 0xFF336699 is compared as 336699.
      if ((Want.Pixel(x, y) >> 24) == 0xFF) {
        EXPECT_EQ(Got.Pixel(x, y) & 0xFFFFFFu, Want.Pixel(x, y) & 0xFFFFFFu);
      }
    }
  // A name no glyph has, and no name, give no image.
  EXPECT_EQ(Request(u"NoSuchGlyphAnywhere"), nullptr);
  EXPECT_EQ(Request(u""), nullptr);
}

}  // namespace
