/*
 * Feeds message records into the ticker strip and checks the outcome through pixels, widget state
 * and stored settings. The strip takes its options from the global ViewSections().Ticker, so the
 * tests set that structure first and put the former values back at the end. Dialogs are driven
 * through run hooks, whose functions edit the controls and press a button as a user would. One
 * disabled test draws on a private display and leaves PNG files, which a second test starts and
 * then measures.
 */
#include "organizer/ui/message_ticker_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "config/ui/pref_program_services.h"
#include "dialogs/ui/small_controls.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account.h"
#include "model/folder.h"
#include "msglist/holders/ticker_holders.h"
#include "msglist/ui/folder_selector.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/message_record.h"
#include "organizer/ui/age_limit_dialog.h"
#include "tests/support/temp_dir.h"

namespace {

const QRgb kLime = qRgb(0, 255, 0), kSilver = qRgb(192, 192, 192);

// How many pixels of Image in R have the colour C.
int Pixels(const QImage &Image, const QRect &R, QRgb C) {
  // The rectangle is clamped to the image, so a part outside it counts nothing. QRect's right()
  // and bottom() are inclusive: QRect(0, 0, 5, 5) covers columns 0 to 4. The mask drops the alpha
  // byte, and blended glyph edges do not count because the match is exact.
  int n = 0;
  for (int y = std::max(R.top(), 0); y <= std::min(R.bottom(), Image.height() - 1); ++y)
    for (int x = std::max(R.left(), 0); x <= std::min(R.right(), Image.width() - 1); ++x)
      if ((Image.pixel(x, y) & 0xFFFFFF) == (C & 0xFFFFFF)) ++n;
  return n;
}

// Owns one ticker that reads its time from Now and its tick count from Tick, so no test depends on
// the real clock.
class TickerWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings are global to the process. They are copied here, reset to defaults for the test
    // and copied back in TearDown.
    Saved = ViewSections().Ticker;
    ViewSections().Ticker = TTickerSettings();
    ViewSections().Ticker.ShowMode = 1;
    ViewSections().Ticker.Left = 20;
    ViewSections().Ticker.Top = 300;
    ViewSections().Ticker.Width = 600;
    // Both functions capture this and read the members at the time of the call, so a changed Now
    // or Tick is seen without building a new ticker. LoadSettings follows because the values above
    // were written straight into the global structure.
    T = std::make_unique<TMessageTicker>([this] { return Now; }, [this] { return Tick; });
    T->LoadSettings();
  }
  void TearDown() override {
    // The ticker goes first, so that it cannot outlive the records handed to its table. Then the
    // use taken for each record in AddThree is given back.
    T.reset();
    for (TMailMessage *M : Records) M->DecUse();
    ViewSections().Ticker = Saved;
    AgeLimitDialogRunHook() = nullptr;
  }
  // Three normal messages of one sender, received an hour ago.
  void AddThree(std::int32_t Priority = 0) {
    TMsgList L;
    for (int i = 1; i <= 3; ++i) {
      // The fixture keeps its own use of the record until TearDown. The indexes run from 1 to 3
      // and the sizes are 2048, 4096 and 6144.
      auto *M = new TMailMessage();
      M->IncUse();
      M->BaseIdx = i;
      M->Priority = Priority;
      M->Size = 2048 * i;
      // A TDateTime counts days, so 1.0 / 24 is one hour; with Now at 46000.5, which is noon, the
      // messages came at 11:00.
      M->_RcvDateUTC = Now - 1.0 / 24;
      M->SetItem(6, "Ann Sender");
      M->SetItem(15, "Tester");
      M->SetItem(13, "Garden plans " + std::to_string(i));
      Records.push_back(M);
      L.push_back(M);
    }
    T->Table().MLVMessagesAdded(nullptr, L, false);
  }
  // Shows the strip, lets Qt handle the pending events and then draws once by hand, so that
  // Bitmap() is filled without waiting for a scroll step.
  void ShowAndDraw() {
    T->ShowNow();
    PumpQtEvents(50);
    T->DoDraw();
  }

  TTickerSettings Saved;
  std::unique_ptr<TMessageTicker> T;
  TMsgList Records;
  TDateTime Now = 46000.5;
  std::uint32_t Tick = 1000;
};

TEST_F(TickerWindowTest, AThinBlockDrawsItsRowsInThePriorityColourWithSizeAndTimeInSilver) {
  AddThree();
  ShowAndDraw();
  EXPECT_EQ(T->SummaryText(), QStringLiteral("3 new messages"));
  const auto &shown = T->VisibleMsgs();
  // The summary block and three message blocks make four. The check is fatal because the next
  // lines index the list.
  ASSERT_GE(shown.size(), 4u);
  ASSERT_TRUE(shown[0]->IsSummary());
  const QImage &bmp = T->Bitmap();
  // The bitmap starts with the summary block, so its width is also the left edge of the first
  // message block.
  const int x = shown[0]->Width, w = T->BlockWidth(), h = bmp.height();
  // The block's edges: white on the left, grey on the right.
  EXPECT_EQ(bmp.pixel(x, h / 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(bmp.pixel(x + w - 1, h / 2) & 0xFFFFFF, 0x808080u);
  // Sender and subject in lime between the labels and the extras; size and time in silver at the right.
  const int half = h / 2;
  // Just a minimum of pure lime pixels is asked for, not the shape of the text, so the result does
  // not hang on one font. The offset of 18 skips the labels at the block's left.
  EXPECT_GT(Pixels(bmp, QRect(x + 18, 0, w / 2, half), kLime), 10);
  EXPECT_GT(Pixels(bmp, QRect(x + 18, half, w / 2, h - half), kLime), 10);
  EXPECT_GT(Pixels(bmp, QRect(x + w * 2 / 3, 0, w / 3, half), kSilver), 5);
  EXPECT_GT(Pixels(bmp, QRect(x + w * 2 / 3, half, w / 3, h - half), kSilver), 5);
  // The summary block's text is silver, never lime.
  EXPECT_GT(Pixels(bmp, QRect(0, 0, x, h), kSilver), 10);
  EXPECT_EQ(Pixels(bmp, QRect(0, 0, x, h), kLime), 0);
}

TEST_F(TickerWindowTest, AFilteredOutPriorityIsNeitherDrawnNorCounted) {
  AddThree();
  // The mask names the high priority but not the normal one, while AddThree gives its messages
  // priority 0. They stay in the table and are merely kept out of view: the count of 4 below is
  // the summary plus three messages.
  T->SetTickOptions(TickBit(mtoHigh) | TickBit(mtoThin) | TickBit(mtsNormal));
  ShowAndDraw();
  EXPECT_EQ(T->SummaryText(), QStringLiteral("0 new messages"));
  EXPECT_EQ(T->Table().Count(), 4);
  // Grabs the panel itself rather than Bitmap(), so this tests what a user would see.
  EXPECT_EQ(Pixels(T->Panel()->grab().toImage(), T->Panel()->rect(), kLime), 0);
}

TEST_F(TickerWindowTest, WithNothingToShowThePanelIsBlackWithTheSummaryCentredInSilver) {
  ShowAndDraw();
  EXPECT_FALSE(T->Scrolling());
  const QImage shot = T->Panel()->grab().toImage();
  const QRect r = T->Panel()->rect();
  EXPECT_EQ(shot.pixel(1, 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(shot.pixel(shot.width() - 2, shot.height() - 2) & 0xFFFFFF, 0u);
  // Centring is shown by two areas: the middle third has silver text and the left fifth has none.
  // For a panel 600 wide these are columns 200 to 399 and 0 to 119.
  EXPECT_GT(Pixels(shot, QRect(r.width() / 3, 0, r.width() / 3, r.height()), kSilver), 10);
  EXPECT_EQ(Pixels(shot, QRect(0, 0, r.width() / 5, r.height()), kSilver), 0);
}

TEST_F(TickerWindowTest, InShowModeTwoTheStripHidesWithoutMessagesAndShowsAtTheFirst) {
  ViewSections().Ticker.ShowMode = 2;
  T->hide();
  T->DoUpdateShow();
  EXPECT_FALSE(T->isVisible());
  // Adding the messages is enough to bring the strip up; DoUpdateShow is not called by the test
  // here, unlike after the table is cleared below.
  AddThree();
  PumpQtEvents(50);
  EXPECT_TRUE(T->isVisible());
  // A strip that appears by itself must not take the keyboard focus from the window the user is
  // typing in.
  EXPECT_TRUE(T->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(T->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  T->Table().ClearAllMsgs();
  T->DoUpdateShow();
  EXPECT_FALSE(T->isVisible());
}

TEST_F(TickerWindowTest, SpeedAndOpacityOptions) {
  // The speeds are separate bits, so the normal one has to be cleared when the slow one is set.
  T->SetTickOptions((kDefaultTickOptions & ~TickBit(mtsNormal)) | TickBit(mtsSlow));
  EXPECT_EQ(T->StepDelay(), 75);
  EXPECT_TRUE(T->MenuItem("msSlower")->isChecked());
  EXPECT_EQ(T->TickOptions() & TickBit(mtsSlow), TickBit(mtsSlow));
  // Each case gives the stored value, the value the ticker then reports and the window's opacity.
  // 192 stays 192 and yields 192 / 255, about 0.75. 255 and 256 both mean opaque, and so does 20,
  // which is too low to be accepted, while 48 still is.
  struct {
    int Stored, Opacity;
    double Window;
  } cases[] = {{192, 192, 192 / 255.0}, {48, 48, 48 / 255.0}, {255, 256, 1.0}, {256, 256, 1.0}, {20, 256, 1.0}};
  for (const auto &c : cases) {
    T->SetOpacity(c.Stored);
    EXPECT_EQ(T->Opacity(), c.Opacity) << c.Stored;
    EXPECT_NEAR(T->windowOpacity(), c.Window, 0.01) << c.Stored;
  }
  // The hidden menu items stay hidden.
  EXPECT_FALSE(T->MenuItem("mHideAll")->isVisible());
  EXPECT_FALSE(T->MenuItem("mShowHidden")->isVisible());
}

TEST_F(TickerWindowTest, CancelInTheAgeLimitsDialogChangesNothing) {
  TTickerSettings &S = ViewSections().Ticker;
  S.CheckMinAge = true;
  S.MinAgeLimit = 10;
  S.MinAgeMeasure = 1;
  // A copy, whereas S is a reference to the live settings; comparing S with itself would prove
  // nothing.
  const TTickerSettings before = S;
  // The limit was set after SetUp had loaded the settings, so they are loaded again.
  T->LoadSettings();
  AddThree();
  // Changes the controls behind each of the compared settings before it cancels, so a value that
  // slipped through would show.
  AgeLimitDialogRunHook() = [](TAgeLimitDialog &D) {
    D.cbMinLimit->setChecked(false);
    D.cbMaxLimit->setChecked(true);
    D.eMaxAge->setValue(3);
    D.bCancel->click();
  };
  T->mAgeLimitsClick();
  EXPECT_EQ(S.CheckMinAge, before.CheckMinAge);
  EXPECT_EQ(S.CheckMaxAge, before.CheckMaxAge);
  EXPECT_EQ(S.MaxAgeLimit, before.MaxAgeLimit);
  // Count includes the summary block and CountVisibleMsgs does not, hence 4 and 3 for the same
  // three messages.
  EXPECT_EQ(T->Table().Count(), 4);
  EXPECT_EQ(T->Table().CountVisibleMsgs(), 3);  // an hour old: past the minimum of 10 minutes
}

TEST_F(TickerWindowTest, ALimitSwitchedOffKeepsItsNumberAndUnit) {
  TTickerSettings &S = ViewSections().Ticker;
  S.CheckMaxAge = true;
  S.MaxAgeLimit = 5;
  S.MaxAgeMeasure = 2;
  // The number and unit fields follow their check box, both when the dialog opens and as soon as
  // the box is toggled.
  AgeLimitDialogRunHook() = [](TAgeLimitDialog &D) {
    EXPECT_TRUE(D.eMaxAge->isEnabled());
    EXPECT_FALSE(D.eMinAge->isEnabled());
    D.cbMaxLimit->setChecked(false);
    EXPECT_FALSE(D.eMaxAge->isEnabled());
    EXPECT_FALSE(D.cbMaxAgeValue->isEnabled());
    D.bOK->click();
  };
  T->mAgeLimitsClick();
  EXPECT_FALSE(S.CheckMaxAge);
  EXPECT_EQ(S.MaxAgeLimit, 5);
  EXPECT_EQ(S.MaxAgeMeasure, 2);
  // The second run starts with the limit off and ticks it again: the old 5 and unit 2 must come
  // back from the settings.
  AgeLimitDialogRunHook() = [](TAgeLimitDialog &D) {
    D.cbMaxLimit->setChecked(true);
    EXPECT_TRUE(D.eMaxAge->isEnabled());
    EXPECT_EQ(D.eMaxAge->value(), 5);
    EXPECT_EQ(D.cbMaxAgeValue->currentIndex(), 2);
    D.bOK->click();
  };
  T->mAgeLimitsClick();
  EXPECT_TRUE(S.CheckMaxAge);
}

// The mouse over the strip: double clicks, docking and sizing.
TEST_F(TickerWindowTest, ADoubleClickOpensTheBlockUnderThePointerOrTheFirstAfterTheSummary) {
  AddThree();
  ShowAndDraw();
  // With the scroll position at 0, a point on the panel is the same point on the strip, so block
  // edges can be computed from the widths.
  T->Table().CurX = 0;
  std::vector<std::int32_t> opened;
  T->OpenItem = [&](TTickMsg &M) { opened.push_back(M.FPosition); };
  const int summary = T->VisibleMsgs()[0]->Width, w = T->BlockWidth();
  // The first point lies on the summary, which opens the message after it, position 1. The second
  // lies 5 pixels into the second message block and opens position 2.
  QTest::mouseDClick(T->Panel(), Qt::LeftButton, {}, QPoint(10, 5));
  QTest::mouseDClick(T->Panel(), Qt::LeftButton, {}, QPoint(summary + w + 5, 5));
  EXPECT_EQ(opened, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(TickerWindowTest, ADragToTheTopDocksAtFullWidthAndTheNextDragUndocks) {
  AddThree();
  ShowAndDraw();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const int normal = T->width();
  QWidget *p = T->Panel();
  const QPoint mid(p->width() / 2, p->height() / 2);
  QTest::mousePress(p, Qt::LeftButton, {}, mid);
  QTest::mouseMove(p, mid + QPoint(0, -100));
  // Mouse positions are relative to the panel, which travels with the window, so the distance is
  // worked out from the current y. At y 200 with the work area starting at 0 the offset is -250,
  // which aims 50 pixels above the top edge.
  QTest::mouseMove(p, mid + QPoint(0, -(T->y() - work.top()) - 50));
  QTest::mouseRelease(p, Qt::LeftButton, {}, mid + QPoint(0, -(T->y() - work.top()) - 50));
  EXPECT_EQ(T->geometry().top(), work.top());
  EXPECT_EQ(T->width(), work.width());
  EXPECT_TRUE(ViewSections().Ticker.Zoomed);
  // Presses away from the ends, because a press at an end sizes the strip instead of moving it.
  // Undocking must bring back the width from before the docking.
  QTest::mousePress(p, Qt::LeftButton, {}, QPoint(300, 5));
  QTest::mouseMove(p, QPoint(300, 60));
  QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(300, 200));
  EXPECT_EQ(T->width(), normal);
  EXPECT_FALSE(ViewSections().Ticker.Zoomed);
  // Sizing at the left end keeps at least half a block.
  QTest::mousePress(p, Qt::LeftButton, {}, QPoint(2, 5));
  // Pulls the left end 200 pixels past the right one, which would leave no width at all without
  // the lower limit.
  QTest::mouseMove(p, QPoint(p->width() + 200, 5));
  QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(p->width() + 200, 5));
  EXPECT_EQ(T->width(), T->BlockWidth() / 2);
}

// Run on a private Xvfb screen: the thin and the normal view with three messages.
TEST_F(TickerWindowTest, DISABLED_ShowAndGrab) {
  // GoogleTest skips names that begin with DISABLED_ in a normal run. This one is started by name
  // from the screenshot test below and needs the output folder in the environment.
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  AddThree();
  // The three blocks now have the priorities 0, 1 and -1.
  T->Table().Item(2).Priority = 1;
  T->Table().Item(3).Priority = -1;
  for (const char *view : {"thin", "normal"}) {
    // The first pass keeps the default options, which include the thin view; the second clears
    // that bit.
    if (view == std::string_view("normal")) T->SetTickOptions(kDefaultTickOptions & ~TickBit(mtoThin));
    T->move(40, 100);
    ShowAndDraw();
    // The strip at the start of its first message.
    T->Table().CurX = T->VisibleMsgs()[0]->Width - 40;
    // CurX was changed after the last draw, so the panel is painted again. Subtracting 40 leaves
    // the last 40 pixels of the summary in view.
    T->Panel()->repaint();
    PumpQtEvents(400);
    // Takes the whole screen and cuts out the window's frame, so the picture holds what was really
    // displayed.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.copy(T->frameGeometry()).save(out.filePath(QStringLiteral("ticker_%1.png").arg(view)), "PNG"));
  }
}

TEST(TickerScreenshot, TheThinAndTheNormalViewOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("ticker-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("TickerWindowTest.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage thin(QString::fromStdString(dir / "ticker_thin.png"));
  const QImage normal(QString::fromStdString(dir / "ticker_normal.png"));
  // QImage is null when the file is missing or unreadable, so a run that saved nothing stops here.
  ASSERT_FALSE(thin.isNull());
  ASSERT_FALSE(normal.isNull());
  EXPECT_GT(normal.height(), thin.height());
  EXPECT_GT(Pixels(thin, thin.rect(), kLime), 10);
  EXPECT_GT(SampledColours(normal), 4u);
  // The variable is a prefix, not a folder: a value of shots/a gives shots/a-ticker-thin.png.
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) {
    thin.save(QString::fromLocal8Bit(keep) + "-ticker-thin.png", "PNG");
    normal.save(QString::fromLocal8Bit(keep) + "-ticker-normal.png", "PNG");
  }
}

}  // namespace

namespace {

// The preferences' ticker page reaches the program's ticker through the page services.
TEST(TickerPreferences, ThePageServicesApplyTheOptionsAndOpenTheAgeLimits) {
  // There is no fixture here, so the test saves and restores the settings, resets the hook and
  // closes the ticker itself.
  const TTickerSettings saved = ViewSections().Ticker;
  ViewSections().Ticker = TTickerSettings();
  InstallMessageTicker();
  TPrefPageServices &s = ProgramPrefPageServices();
  ASSERT_TRUE(s.TickerExists());
  s.ApplyTicker(0x102030, 255, (kDefaultTickOptions & ~TickBit(mtsNormal)) | TickBit(mtsSlow), true);
  ASSERT_NE(MessageTicker(), nullptr);
  EXPECT_TRUE(MessageTicker()->isVisible());
  EXPECT_EQ(MessageTicker()->StepDelay(), 75);
  // The opacity of 255 passed above is reported as 256, the value for opaque.
  EXPECT_EQ(MessageTicker()->Opacity(), 256);
  AgeLimitDialogRunHook() = [](TAgeLimitDialog &D) {
    D.cbMaxLimit->setChecked(true);
    D.eMaxAge->setValue(2);
    D.cbMaxAgeValue->setCurrentIndex(3);
    D.bOK->click();
  };
  s.EditTickerAgeLimits();
  AgeLimitDialogRunHook() = nullptr;
  EXPECT_TRUE(ViewSections().Ticker.CheckMaxAge);
  // The number 2 with unit index 3 reaches the filter as 2.0, so this unit needs no scaling.
  EXPECT_DOUBLE_EQ(MessageTicker()->Table().Filter.MaxAge, 2.0);
  s.SetTickerFont(u"", 11, 0);
  EXPECT_EQ(s.TickerFontSize(), 11);
  // OK with "Hide": the show mode 0 hides the strip.
  s.TickerSettingsChanged(0);
  EXPECT_EQ(ViewSections().Ticker.ShowMode, 0);
  EXPECT_FALSE(MessageTicker()->isVisible());
  CloseTicker();
  EXPECT_EQ(MessageTicker(), nullptr);
  ViewSections().Ticker = saved;
}

}  // namespace

namespace {

// Adds an account with the folders Projects and Archive to the base fixture, for tests that depend
// on which folder a message lies in.
class TickerFoldersTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fWork = NewUser(u"Work");
    fWork->CreateFolders();
    fWork->SetOKPassword(true);
    UsersList().push_back(fWork);
    fProjects = Sub(u"Projects");
    fArchive = Sub(u"Archive");
  }
  void TearDown() override {
    FolderSelectorRunHook() = nullptr;
    // The records point to folders of the account, so they are released before the base class
    // cleans up.
    for (TMailMessage *M : fRecords) M->DecUse();
    MsgActionsBaseTest::TearDown();
  }
  TMailFolder *Sub(const std::u16string &Name) {
    TMailFolder *F = fWork->NewFolderObject();
    // SetData gives the folder its account, parent and name, and AddSubFolder enters it in the
    // parent's list; the link is needed in both directions.
    F->SetData(fWork, fWork->Folders, Name);
    fWork->Folders->AddSubFolder(F);
    return F;
  }
  TMailMessage *Record(TMailFolder *F, std::int32_t Idx) {
    auto *M = new TMailMessage();
    M->IncUse();
    M->Folder = F;
    M->BaseIdx = Idx;
    fRecords.push_back(M);
    return M;
  }
  TUser *fWork = nullptr;
  TMailFolder *fProjects = nullptr, *fArchive = nullptr;
  TMsgList fRecords;
};

TEST_F(TickerFoldersTest, AFolderTakenOffTheTickerFoldersLosesItsBlocksAtOnce) {
  TMessageTicker T([] { return 46000.5; }, [] { return 0u; });
  T.Table().MLVMessagesAdded(nullptr, {Record(fProjects, 1), Record(fArchive, 2), Record(fArchive, 3)}, false);
  // Nothing has chosen the folder before, so a folder belongs to the ticker until it is unticked.
  ASSERT_TRUE(IsTickerFolder(fArchive));
  FolderSelectorRunHook() = [](TFolderSelector &D) {
    // The folders are nested in the tree, so the search has to be recursive to find one by name.
    QTreeWidgetItem *archive = D.xtFolders->findItems(QStringLiteral("Archive"), Qt::MatchRecursive)[0];
    EXPECT_EQ(archive->checkState(0), Qt::Checked);
    archive->setCheckState(0, Qt::Unchecked);
    D.bOK->click();
  };
  T.mFoldersClick();
  EXPECT_FALSE(IsTickerFolder(fArchive));
  EXPECT_TRUE(IsTickerFolder(fProjects));
  // Four items, the summary and three messages, shrink to two, since both Archive messages go. The
  // check is fatal because Item(1) is read next.
  ASSERT_EQ(T.Table().Count(), 2);
  EXPECT_EQ(T.Table().Item(1).Folder, fProjects);
}

}  // namespace
