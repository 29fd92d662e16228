/*
 * Checks the header block of the message view: its rows and their text, its stored settings, its
 * visibility and height, and what clicks, commands and the popup do. The row tests parse a literal
 * message, choose the displayed headers and read FillHeader's result through the fixture's Rows.
 * Visibility and commands are tested through a whole TMsgViewFrame over recorded controls. Two
 * tests put lambdas into the shared MainWindowServices and have to set it back before they end.
 */
#include "viewer/frame/header_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "config/config_items_test_support.h"
#include "config/window_layout.h"
#include "foundation/language_display.h"
#include "model/content_loader.h"
#include "model/model_services.h"
#include "platform/utf.h"
#include "viewer/frame/frame_parts_test_support.h"

namespace {

// One message covers repeated, combined and absent headers: two To lines, an Organization and no
// Bcc.
const std::string kTwoTo =
    "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nTo: carol@example.org\r\n"
    "CC: dave@example.org\r\nSubject: hello\r\nOrganization: Example Ltd\r\n"
    "Content-Type: text/plain\r\n\r\nbody\r\n";

class HeaderBlockTest : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    // Dates here show in one zone whatever the machine's.
    if (const char *T = getenv("TZ")) fSavedTZ = T;
    setenv("TZ", "UTC", 1);
    tzset();
    ResetWindowLayout();
  }
  void TearDown() override {
    ResetWindowLayout();
    if (fSavedTZ.empty()) unsetenv("TZ");
    else setenv("TZ", fSavedTZ.c_str(), 1);
    tzset();
    ConfigItemsTest::TearDown();
  }
  // Reduces FillHeader's rows to pairs of id and text. Now defaults to a fixed day, not the clock,
  // so results do not depend on when the test runs.
  std::vector<std::pair<std::u16string, std::u16string>> Rows(THeaderBlock &B, TMsgContent *C, TDateTime Now = 45000) {
    std::vector<std::pair<std::u16string, std::u16string>> R;
    for (const THeaderRow &Row : B.FillHeader(C, Now)) R.emplace_back(Row.RfcID, Row.Text);
    return R;
  }
  TParsedMessages Msgs;
  // TZ as SetUp found it, for TearDown to put back. It has to be a copy, because the setenv that
  // follows may invalidate the pointer getenv returned.
  std::string fSavedTZ;
};

TEST_F(HeaderBlockTest, DefaultsShowInTheStoredDefinitionsOrderAndEachValueMakesARow) {
  THeaderBlock B;
  B.SetDisplayedHeaders({u"subject", u"X-Unknown", u"To", u"FROM", u"bcc", u"cc"});
  // Names come back in upper case. The known ones take the stored definitions' order whatever
  // order they were given in, and X-Unknown, which has no definition, goes last.
  EXPECT_EQ(B.DisplayedHeaders(),
            (std::vector<std::u16string>{u"FROM", u"TO", u"CC", u"BCC", u"SUBJECT", u"X-UNKNOWN"}));

  B.SetDisplayedHeaders(DefaultDisplayedHeaders());
  TMsgContent *C = Msgs.Load(kTwoTo);
  auto R = Rows(B, C);
  ASSERT_GE(R.size(), 4u);
  EXPECT_EQ(R[0].first, u"From");
  // The defaults hold no Organization row, so its value joins the sender's, after two spaces and
  // in brackets.
  EXPECT_EQ(R[0].second, u"Alice <alice@example.org>  (Example Ltd)");
  std::vector<std::u16string> Names;
  for (auto &[N, T] : R) Names.push_back(N);
  // Two To lines are two rows; no BCC in the message gives no BCC row.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"From", u"To", u"To", u"CC", u"Subject"}));
  EXPECT_EQ(R[1].second, u"bob@example.org");
  EXPECT_EQ(R[2].second, u"carol@example.org");
}

TEST_F(HeaderBlockTest, TheOrganisationFollowsTheSenderOnlyWhileItHasNoRowOfItsOwn) {
  THeaderBlock B;
  B.SetDisplayedHeaders({u"FROM", u"ORGANIZATION"});
  TMsgContent *C = Msgs.Load(kTwoTo);
  auto R = Rows(B, C);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].second, u"Alice <alice@example.org>");
  EXPECT_EQ(R[1].second, u"Example Ltd");
}

TEST_F(HeaderBlockTest, ReceivedShowsTheLongDateTheTimeAndTheRfc822LocalDate) {
  THeaderBlock B;
  B.SetDisplayedHeaders({u"RECEIVED"});
  TMsgContent *C = Msgs.Load(kTwoTo);
  const TDateTime T = 45000.5;  // 15 March 2023, 12:00
  C->SetFloat(content_id::LoadTime, T);
  auto R = Rows(B, C);
  ASSERT_EQ(R.size(), 1u);
  // The date and time are computed with the formatter, so this check covers how the pieces are
  // joined; the literal below pins the RFC 822 part.
  const std::u16string Shown = FormatDateTimeSmart(T, T, 0, u"", false, false, u"", u", ", 0, false, u"", 1, false);
  EXPECT_EQ(R[0].second, Shown + u"  (" + Utf8ToUtf16(DateTimeToRfc822Local(T)) + u")");
  EXPECT_NE(R[0].second.find(u"  (Wed, 15 Mar 2023 12:00:00 +0000)"), std::u16string::npos) << Utf16ToUtf8(R[0].second);
  // An unset arrival time shows the clock's time.
  C->SetFloat(content_id::LoadTime, 0);
  // 45001.25 is one day after 45000 plus a quarter of a day, hence 16 March at 06:00 in UTC.
  R = Rows(B, C, 45001.25);
  ASSERT_EQ(R.size(), 1u);
  EXPECT_NE(R[0].second.find(u"(Thu, 16 Mar 2023 06:00:00 +0000)"), std::u16string::npos) << Utf16ToUtf8(R[0].second);
}

TEST_F(HeaderBlockTest, AContextWithoutSavedHeadersGivesTheDefaultsAndCommandMinusOneIsSave) {
  // The stored default of a context is command -1 and the five headers.
  THdrSettings S = LoadHdrData(2);
  EXPECT_EQ(S.DisplayedHeaders, DefaultDisplayedHeaders());
  EXPECT_EQ(S.DefaultAttachCommand, vfacSave);

  // P is the stored entry behind tag 3: LoadHdrData(3) reads what is set through it, and
  // SaveHdrData(3, S) writes to it. Value 2 is the header list, value 9 the attachment command.
  TDataContainer *P = DefaultViewerHeaderList(u"Inplace");
  // An empty list counts as nothing saved and gives the default headers, not a block without rows.
  P->SetWStr(2, u"");
  P->SetInt(9, -1);
  S = LoadHdrData(3);
  EXPECT_EQ(S.DisplayedHeaders, DefaultDisplayedHeaders());
  EXPECT_EQ(S.DefaultAttachCommand, vfacSave);

  S.DisplayedHeaders = {u"SUBJECT", u"FROM"};
  S.HeaderVisible = false;
  S.AttachMode = vfamAsButton;
  S.AttachAlign = vfaBottom;
  S.AttachWidth = 77;
  S.DefaultAttachCommand = vfacOpen;
  SaveHdrData(3, S);
  // The list is stored as one string joined by CR LF in the order given, SUBJECT first; saving
  // does not sort it into the definitions' order.
  EXPECT_EQ(P->GetWStr(2), u"SUBJECT\r\nFROM");
  const THdrSettings Back = LoadHdrData(3);
  EXPECT_EQ(Back.DisplayedHeaders, S.DisplayedHeaders);
  EXPECT_FALSE(Back.HeaderVisible);
  EXPECT_EQ(Back.AttachMode, vfamAsButton);
  EXPECT_EQ(Back.AttachAlign, vfaBottom);
  EXPECT_EQ(Back.AttachWidth, 77);
  EXPECT_EQ(Back.DefaultAttachCommand, vfacOpen);
  // Another kind of window is the list viewer's context.
  EXPECT_EQ(ViewerContextName(7), u"FolderView");
}

TEST_F(HeaderBlockTest, TheBlockKeepsAFortyPixelStripWithTheHeaderOffAndTheAttachmentButton) {
  SetMainThread();
  TRecordedFrameControls Controls;
  TMsgViewFrame F(Controls);
  F.Setup(false, 0, nullptr);
  TMsgContent *C = Msgs.Load(
      "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nxyz\r\n--B--\r\n");
  F.LoadMessage(C);
  ASSERT_FALSE(F.Attachments().empty());
  F.SetHeaderVisible(false);
  // With the header off, the attachment mode decides: as a pane the block goes away, as a button
  // it stays as a strip.
  F.AttachPane().SetAttachMode(vfamAsPane);
  EXPECT_FALSE(F.HeaderBlockVisible());
  F.AttachPane().SetAttachMode(vfamAsButton);
  EXPECT_TRUE(F.HeaderBlockVisible());
  EXPECT_TRUE(F.HeaderStripOnly());
  EXPECT_EQ(THeaderBlock::kStripHeight, 40);
  F.SetHeaderVisible(true);
  EXPECT_FALSE(F.HeaderStripOnly());
  // The heights: the grid's, at least 30 with the button, the picture's when fitted, plus 4.
  EXPECT_EQ(THeaderBlock::WantedHeight(20, 0, false, true), 34);
  // The fitted picture's 90 exceeds the grid's 60, giving 90 + 4. Above, a grid of 20 is raised to
  // 30 for the button, giving 34; below, the picture is not fitted, so its 90 is ignored and 60 +
  // 4 remains.
  EXPECT_EQ(THeaderBlock::WantedHeight(60, 90, true, false), 94);
  EXPECT_EQ(THeaderBlock::WantedHeight(60, 90, false, false), 64);
  F.LoadMessage(nullptr);
  EXPECT_FALSE(F.HeaderBlockVisible());
}

TEST_F(HeaderBlockTest, AClickOnAnAddressHeaderPostsANewMessageToItsValues) {
  struct TPosted {
    std::uint32_t Msg;
    std::u16string To;
  };
  std::vector<TPosted> Posted;
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    // The request goes with its kind, which tells it from the message makers' request on 3166.
    EXPECT_EQ(W, kMsgEditorCallRequest);
    // The request travels as a bare pointer in L and belongs to whoever receives it, so the
    // unique_ptr frees it here.
    std::unique_ptr<TMsgEditorCall> R(reinterpret_cast<TMsgEditorCall *>(L));
    Posted.push_back({Msg, R->GetField(u"to")});
  };
  TMsgContent *C = Msgs.Load(kTwoTo);
  // The message has a CC field, so its full value is used and the clicked text dave is not.
  // Reply-To is absent from the message, so the next call falls back to the clicked text.
  THeaderBlock::PostAddressClick(C, u"CC", u"dave", nullptr, nullptr);
  THeaderBlock::PostAddressClick(C, u"Reply-To", u"clicked@example.org", nullptr, nullptr);
  // Set back before the ASSERT, which can leave the test early: the lambda refers to the local
  // Posted and must not outlive it.
  MainWindowServices() = TMainWindowServices();
  ASSERT_EQ(Posted.size(), 2u);
  EXPECT_EQ(Posted[0].Msg, 3166u);
  EXPECT_EQ(Posted[0].To, u"dave@example.org");
  EXPECT_EQ(Posted[1].To, u"clicked@example.org");
}

TEST_F(HeaderBlockTest, TheHeaderCommandsChooseTheRowsAndOpenThePreferences) {
  SetMainThread();
  TRecordedFrameControls Controls;
  TMsgViewFrame F(Controls);
  F.Setup(false, 0, nullptr);
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    if (Msg == 3071) Posted.emplace_back(W, L);
  };
  EXPECT_TRUE(F.HandleHeaderCommand(u"HeaderItems", u"subject\r\nfrom"));
  EXPECT_EQ(F.Header().DisplayedHeaders(), (std::vector<std::u16string>{u"FROM", u"SUBJECT"}));
  EXPECT_TRUE(F.HandleHeaderCommand(u"ShowHeaders", u"0"));
  EXPECT_FALSE(F.HeaderVisible());
  EXPECT_TRUE(F.HandleHeaderCommand(u"ShowCurrentPartSize", u"1"));
  EXPECT_TRUE(F.ShowSize());
  EXPECT_TRUE(F.HandleHeaderCommand(u"EditHeaders", u""));
  EXPECT_TRUE(F.HandleHeaderCommand(u"EditHeaderLayout", u""));
  EXPECT_FALSE(F.HandleHeaderCommand(u"NoSuchCommand", u""));
  // The main window's request to rebuild the header menus reaches every frame.
  const int Before = Controls.HeaderChanges;
  TMsgViewFrame::BuildHeaderMenusAll();
  EXPECT_EQ(Controls.HeaderChanges, Before + 1);
  MainWindowServices() = TMainWindowServices();
  EXPECT_EQ(Posted, (std::vector<std::pair<std::uintptr_t, std::uintptr_t>>{{24, 10}, {24, 15}}));
}

TEST_F(HeaderBlockTest, ThePopupOffersTheAddressActionsForAMailtoUnderTheCursor) {
  TMsgContent *C = Msgs.Load(kTwoTo);
  THeaderRow From;
  From.RfcID = u"From";
  From.Index = 0;
  From.IsAddrList = true;
  From.Text = u"Alice <alice@example.org>";
  THeaderRow Subject;
  Subject.RfcID = u"Subject";
  Subject.Index = 7;
  Subject.Text = u"see www.example.org/page today";

  // Nothing while the editor is closed.
  EXPECT_EQ(THeaderBlock::AddressUnderCursor(C, true, false, u"", &From), u"");
  // The two calls work as a pair: AddressUnderCursor picks text from the row, and URLOfText makes
  // it a link or an empty string. PopupState chooses the link actions from that result.
  const std::u16string A = THeaderBlock::AddressUnderCursor(C, true, true, u"", &From);
  const std::u16string URL = THeaderBlock::URLOfText(A);
  EXPECT_EQ(URL, u"mailto:alice@example.org");
  THeaderPopupState S = THeaderBlock::PopupState(false, URL);
  EXPECT_TRUE(S.URLOpenVisible);
  EXPECT_TRUE(S.AddressActionVisible);
  EXPECT_FALSE(S.TextCopyEnabled);

  const std::u16string Web = THeaderBlock::URLOfText(THeaderBlock::AddressUnderCursor(C, true, true, u"", &Subject));
  EXPECT_EQ(Web, u"http://www.example.org/page");
  S = THeaderBlock::PopupState(true, Web);
  EXPECT_TRUE(S.URLOpenVisible);
  EXPECT_FALSE(S.AddressActionVisible);
  EXPECT_TRUE(S.TextCopyEnabled);

  // A part of the field selected is the address; plain words have no URL.
  EXPECT_EQ(THeaderBlock::AddressUnderCursor(C, true, true, u"bob@example.org", &From), u"bob@example.org");
  S = THeaderBlock::PopupState(false, THeaderBlock::URLOfText(u"just words"));
  EXPECT_FALSE(S.URLOpenVisible);
  EXPECT_FALSE(S.AddressActionVisible);
  EXPECT_TRUE(THeaderBlock::PopupState(false, u"MAILTO:x@example.org").AddressActionVisible);
}

}  // namespace
