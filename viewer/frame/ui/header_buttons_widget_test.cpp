// The buttons of the running frame's header block: the security button on
// a signed message, the remote-image button on a message whose pictures the
// rules held back, the sender picture, and the focus leaving the grid.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "composer/header_columns.h"
#include "config/config_items_test_support.h"
#include "config/window_layout.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/security_objects.h"
#include "uidef/model/ident_cache.h"
#include "viewer/frame/ui/find_bar_widget.h"
#include "viewer/frame/ui/glyph_test_support.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "render/images/images_test_support.h"
#include "render/remote/dl_manager.h"
#include "render/remote/img_rules.h"
#include "viewer/frame/frame_commands.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/frame/frame_security.h"
#include "viewer/frame/remote_image_button.h"
#include "viewer/frame/sender_picture.h"
#include "viewer/frame/ui/header_block_widget.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Binary mode keeps the message's line ends as they are. A missing file gives an empty string and
// no error here.
std::string Fixture(const std::string &Path) {
  std::ifstream in(std::string(PELLAM_SOURCE_DIR) + "/testdata/" + Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A signature with a set status whose menu offers the given items.
class TSignature : public TMailSecurityObject {
public:
  // Status and items are open to the test, which can change them while the message owns the
  // object.
  TSignature(TMailSignatureStatus S, std::vector<std::u16string> Items) : fStatus(S), fItems(std::move(Items)) {}
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *ParentMenu) override {
    auto *M = dynamic_cast<TVFMenu *>(ParentMenu);
    if (!M) return;
    // The handler records the caption as it was given, with its ampersands, so a test can tell
    // which item ran. It points back to this object, which has to live as long as the menu.
    for (auto &C : fItems) M->Add(C, [this, C] { Clicked.push_back(C); });
  }
  bool IsSignature() override { return true; }
  TMailSignatureStatus SignatureStatus() override { return fStatus; }
  TMailSignatureStatus fStatus;
  std::vector<std::u16string> fItems, Clicked;
};

// A security object of one state: a signature of a status, encrypted, a key.
class TStateObject : public TMailSecurityObject {
public:
  TStateObject(bool Sig, TMailSignatureStatus S, bool Enc, bool Key) : fSig(Sig), fEnc(Enc), fKey(Key), fStatus(S) {}
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *ParentMenu) override {
    // One item is enough: the header block shows the security button only when the menu has items.
    if (auto *M = dynamic_cast<TVFMenu *>(ParentMenu)) M->Add(u"Details", [] {});
  }
  bool IsSignature() override { return fSig; }
  bool IsEncrypted() override { return fEnc; }
  bool IsKey() override { return fKey; }
  TMailSignatureStatus SignatureStatus() override { return fStatus; }

private:
  bool fSig, fEnc, fKey;
  TMailSignatureStatus fStatus;
};

// Records the addresses a click on the picture asks to save; the other commands are ignored.
class TAddrBookHandler : public IMsgViewFrameCmdHandler {
public:
  void VFCmdSaveToAddrBook(const std::u16string &A) override { Saved.push_back(A); }
  void VFCmdDeleteMessage(bool) override {}
  void VFCmdShowKludges(bool) override {}
  void VFCmdSaveFileAsMessage(const std::u16string &) override {}
  void VFCmdCreateNewMessage(const std::u16string &) override {}
  void VFCmdOpenLink(const std::u16string &) override {}
  void VFCmdChangeMsgIndex() override {}
  std::vector<std::u16string> Saved;
};

// Messages are collected and questions answered with no, so no dialog stops the test. The tests
// check at the end that Errors is empty.
class TQuietFrame : public TMsgViewFrameWidget {
public:
  QStringList Errors;

protected:
  void ShowError(const QString &T) override { Errors << T; }
  bool AskYesNo(const QString &) override { return false; }
  bool AskWarning(const QString &) override { return false; }
};

// Runs a whole frame over real image rules and a real download manager, with files in the test's
// own directory and a clock that stands still.
class HeaderButtonsWidget : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    ResetWindowLayout();
    // The options are shared by the whole process, so they are saved here and put back in
    // TearDown. The display option has to be on, or FillPicture hides the picture panel.
    SavedOptions = SenderPictureOptions();
    SenderPictureOptions().DisplaySenderImage = true;
    const TRemoteClock Clock = [] { return 46188.5; };
    const std::u16string Dir = Utf8ToUtf16(fDir) + u"/";
    Rules = std::make_unique<TImgRulesMngr>(Dir + u"rules.edt", Clock);
    // The two targets take the download manager's messages and drop them; the tests look at the
    // state of the frame instead.
    Done = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
    Viewer = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
    Mgr = std::make_unique<TDLManager>(3178, Done, Rules.get(), Dir + u"imgfiles/", Clock);
    Mgr->LoadFilesBD();
    W = std::make_unique<TQuietFrame>();
    W->Frame().Setup(false, 0, &Handler);
    // The frame asks for the manager and the rules through these functions when it needs them, so
    // TearDown has to destroy the frame before either of them.
    W->RemoteImages().Manager = [this] { return Mgr.get(); };
    W->RemoteImages().Rules = [this] { return Rules.get(); };
    W->resize(640, 360);
  }
  void TearDown() override {
    // The order follows who points to whom: the frame uses the messages, the manager and the
    // rules, and the manager was given the rules. Messages still waiting are handled before their
    // targets are freed.
    W.reset();
    Held.reset();
    Mgr.reset();
    Rules.reset();
    ProcessMessages();
    DeallocateMessageTarget(Viewer);
    DeallocateMessageTarget(Done);
    AddressBookPhotos() = [](const std::u16string &) { return std::vector<std::unique_ptr<TMemoryStream>>(); };
    SenderPictureOptions() = SavedOptions;
    ResetWindowLayout();
    ConfigItemsTest::TearDown();
  }
  // The message belongs to Held and stays valid until TearDown, so a test may show it again later.
  TMsgContent *Load(const std::string &Src) { return Held->Load(Src); }
  // Holds the address back for C as its HTML viewer would under the rule
  // that rejects unknown sites.
  void HoldBack(TMsgContent *C, const std::u16string &Url) {
    std::unique_ptr<TMemoryStream> Out;
    // The request carries the key of message C, which ties the address to that message. The
    // expected false means no image was handed over.
    EXPECT_FALSE(Mgr->DownLoadUrl(Url, RemoteImageMsgKey(C), u"", stDonloadImg, Viewer, 1500, 1, bitOnlyFullLoad,
                                  Out, false));
  }
  void Show(TMsgContent *C) {
    // The window is shown first because isVisible is true only when all parents are visible too.
    // The events are then processed so that layout and queued calls are done before the checks.
    W->show();
    W->LoadMessage(C);
    QApplication::processEvents();
  }
  TVFHeaderBlockWidget &H() { return W->HeaderBlock(); }

  TSenderPictureOptions SavedOptions;
  std::unique_ptr<TImgRulesMngr> Rules;
  std::unique_ptr<TDLManager> Mgr;
  HWND Done = 0, Viewer = 0;
  TAddrBookHandler Handler;
  std::unique_ptr<TParsedMessages> Held = std::make_unique<TParsedMessages>();
  std::unique_ptr<TQuietFrame> W;
};

// Walks through no security object, one item, two items and back to none, so hiding the button is
// tested as well as showing it.
TEST_F(HeaderButtonsWidget, ASignedMessageShowsTheSecurityButtonAndItsOneItemRunsAtAClick) {
  TMsgContent *Plain = Load(Fixture("viewer/remote-image.eml"));
  Show(Plain);
  EXPECT_FALSE(H().SecurityPanel().isVisible()) << "no security objects, no button";

  TMsgContent *C = Load(Fixture("messages/signed.eml"));
  auto Sig = std::make_unique<TSignature>(mssOK, std::vector<std::u16string>{u"&Verify && show"});
  // The plain pointer stays usable after the move, as the message now owns the object.
  TSignature *S = Sig.get();
  C->AddSecurityObject(std::move(Sig));
  Show(C);
  ASSERT_TRUE(H().SecurityPanel().isVisible());
  EXPECT_FALSE(H().SecurityButton().icon().isNull());
  // A single ampersand marks the shortcut letter and is dropped, a double one stands for a real
  // one: "&Verify && show" becomes "Verify & show".
  EXPECT_EQ(H().SecurityButton().toolTip(), QStringLiteral("Verify & show"));
  ASSERT_EQ(H().SecurityMenu().actions().size(), 1);
  // The button stands at the right of the header grid, on the grid's background.
  EXPECT_GE(H().SecurityPanel().geometry().left(), H().HdrLeft().geometry().right());
  {
    const QImage Panel = H().SecurityPanel().palette().brush(QPalette::Window).texture().toImage();
    const QImage Beside = H().HdrLeft().grab().toImage();
    ASSERT_FALSE(Panel.isNull());
    // The row is counted in the panel and shifted by the panel's y for the grid. With a panel 36
    // high at y 1, its row 18 is compared with row 19 of the grid's last column.
    const int Y = H().SecurityPanel().height() / 2;
    EXPECT_EQ(Panel.pixelColor(0, Y), Beside.pixelColor(Beside.width() - 1, H().SecurityPanel().y() + Y));
  }
  H().SecurityButton().click();
  EXPECT_EQ(S->Clicked, (std::vector<std::u16string>{u"&Verify && show"}));

  // Two items: the hint names the menu, which holds both.
  S->fItems.push_back(u"Show certificate");
  // The added item reaches the button only when the menu is built again; changing the list alone
  // shows nothing.
  W->Security().DoSecurityMenu(nullptr);
  EXPECT_EQ(H().SecurityButton().toolTip(), QStringLiteral("Message Security"));
  EXPECT_EQ(H().SecurityMenu().actions().size(), 2);

  // The next message without security objects hides the button again.
  Show(Plain);
  EXPECT_FALSE(H().SecurityPanel().isVisible());
  EXPECT_TRUE(W->Errors.isEmpty());
}

// The security button's image is the message glyph with the glyph of each
// state in a corner of its own: the signature's status lower right, the
// encryption lower left; keys alone show the key manager's glyph. Without a
// glyph set the style's stand-in is shown.
TEST_F(HeaderButtonsWidget, TheSecurityButtonShowsTheGlyphsOfItsState) {
  // No two glyphs share a colour, so a single pixel tells which glyph was drawn there.
  constexpr QRgb Msg = 0xFF808080u, Valid = 0xFF00FF00u, Invalid = 0xFFFF0000u, CantVerify = 0xFFFFFF00u,
                 Expired = 0xFFFF8000u, Unknown = 0xFF800080u, Encrypted = 0xFF0000FFu, KeyMgr = 0xFFFF00FFu;
  TColourGlyphs Glyphs({{u"bkgMessage", Msg}, {u"ovrValid", Valid}, {u"ovrInvalid", Invalid},
                        {u"ovrCantVerify", CantVerify}, {u"ovrExpired", Expired}, {u"ovrUnknown", Unknown},
                        {u"ovrEncrypted", Encrypted}, {u"bKeyManager", KeyMgr}});
  SetGlyphManager(&Glyphs);
  // The manager is global and Glyphs is local. The guard is declared after Glyphs and so runs
  // before it is destroyed, also when an ASSERT leaves the test early.
  struct TResetGlyphs {
    ~TResetGlyphs() { SetGlyphManager(nullptr); }
  } ResetGlyphs;
  struct Case {
    const char *Name;
    bool Sig;
    TMailSignatureStatus Status;
    bool Enc, Key;
    // The colours expected in the four quarters of the icon. Signed and encrypted, for example,
    // gives the message's grey in both upper quarters, blue lower left and green lower right.
    QRgb TopLeft, TopRight, BottomLeft, BottomRight;
  } Cases[] = {
      {"signed, valid", true, mssOK, false, false, Msg, Msg, Msg, Valid},
      {"signed, invalid", true, mssInvalid, false, false, Msg, Msg, Msg, Invalid},
      {"signed, not verifiable", true, mssCantVerify, false, false, Msg, Msg, Msg, CantVerify},
      {"signed, expired", true, mssExpired, false, false, Msg, Msg, Msg, Expired},
      {"signed, not checked yet", true, mssUnchecked, false, false, Msg, Msg, Msg, Unknown},
      {"encrypted", false, mssUnchecked, true, false, Msg, Msg, Encrypted, Msg},
      {"signed and encrypted", true, mssOK, true, false, Msg, Msg, Encrypted, Valid},
      {"a key alone", false, mssUnchecked, false, true, KeyMgr, KeyMgr, KeyMgr, KeyMgr},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    // Each case loads a message of its own, so the security object of the case before does not add
    // to its state.
    TMsgContent *C = Load(Fixture("messages/signed.eml"));
    C->AddSecurityObject(std::make_unique<TStateObject>(K.Sig, K.Status, K.Enc, K.Key));
    Show(C);
    ASSERT_TRUE(H().SecurityPanel().isVisible());
    const QImage I = H().SecurityButton().icon().pixmap(16, 16).toImage();
    ASSERT_EQ(I.size(), QSize(16, 16));
    // Points 3 and 12 lie well inside the quarters of a 16-pixel icon, away from the seams between
    // the glyphs.
    EXPECT_EQ(I.pixel(3, 3), K.TopLeft);
    EXPECT_EQ(I.pixel(12, 3), K.TopRight);
    EXPECT_EQ(I.pixel(3, 12), K.BottomLeft);
    EXPECT_EQ(I.pixel(12, 12), K.BottomRight);
  }
  // From here on no glyphs can be composed, and the block falls back to an icon of the style.
  // Which one it is depends on the style, so the test asks only that there is one.
  SetGlyphManager(nullptr);
  TMsgContent *C = Load(Fixture("messages/signed.eml"));
  C->AddSecurityObject(std::make_unique<TStateObject>(true, mssOK, false, false));
  Show(C);
  EXPECT_FALSE(H().SecurityButton().icon().isNull()) << "the style's stand-in";
  EXPECT_TRUE(W->Errors.isEmpty());
}

TEST_F(HeaderButtonsWidget, HeldBackPicturesShowTheImageButtonWhoseMenuOffersTheSenderAndTheSites) {
  TMsgContent *C = Load(Fixture("viewer/remote-image.eml"));
  Show(C);
  EXPECT_FALSE(H().ImagePanel().isVisible()) << "nothing held back yet";
  HoldBack(C, u"http://pictures.example.net/trip/lake.png");
  HoldBack(C, u"https://cdn.example.com/a/b/boat.jpg");
  // The same message is shown again, because the two addresses were held back after it had been
  // loaded.
  Show(C);
  ASSERT_TRUE(H().ImagePanel().isVisible());
  EXPECT_EQ(H().ImageButton().toolTip(), QStringLiteral("Download images."));
  EXPECT_FALSE(H().ImageButton().icon().isNull());
  // The signal is sent by hand: it fills the menu just as opening would, without a popup on the
  // screen.
  emit H().ImageMenu().aboutToShow();
  QStringList Captions;
  for (QAction *A : H().ImageMenu().actions())
    if (!A->isSeparator()) Captions << A->text();
  // The sender comes first, then the sites. The https site keeps its scheme and the http site is
  // named by its host alone. The sites do not follow the order in which they were held back.
  EXPECT_EQ(Captions, (QStringList{QStringLiteral("Allow all from this sender:   Ann Example <ann@example.org>"),
                                   QStringLiteral("Allow all from this site:   https://cdn.example.com"),
                                   QStringLiteral("Allow all from this site:   pictures.example.net")}));
  // Allowing a site adds its rule.
  H().ImageMenu().actions().back()->trigger();
  // The last action was the site pictures.example.net. The rule holds the bare site, without the
  // words of the caption.
  ASSERT_EQ(Rules->Rules().size(), 1u);
  EXPECT_EQ(Rules->Rules()[0]->fSourceType, stUrl);
  EXPECT_EQ(Rules->Rules()[0]->fWstr, u"pictures.example.net");
  EXPECT_TRUE(W->Errors.isEmpty());
}

TEST_F(HeaderButtonsWidget, TheSenderPictureShowsRaisesTheBlockAndAClickEditsTheContact) {
  // The address book has a photo for Ann alone, 48 pixels wide and 120 high, so the proportions
  // are easy to check.
  AddressBookPhotos() = [](const std::u16string &A) {
    std::vector<std::unique_ptr<TMemoryStream>> R;
    if (A.find(u"ann@example.org") != std::u16string::npos)
      R.push_back(std::make_unique<TMemoryStream>(images_test::ToBmp24(images_test::Pattern(48, 120))));
    return R;
  };
  SenderPictureOptions().PreferPhotoFromAddrBook = true;
  TMsgContent *C = Load(Fixture("viewer/remote-image.eml"));
  Show(C);
  ASSERT_TRUE(H().PicturePanel().isVisible());
  EXPECT_FALSE(H().Picture().pixmap().isNull());
  // With the option to fit the headers to the image off, the rows decide the height. The height of
  // 124 expected later is the picture's 120 and 4 more.
  const int Rows = H().height();
  EXPECT_LT(Rows, 124) << "the rows alone are lower than the picture";
  // The picture keeps its proportions at the block's height.
  EXPECT_NEAR(H().PicturePanel().width(), H().PicturePanel().height() * 48 / 120, 1);

  // The option, switched in another frame, reaches this one too.
  {
    // The second frame has a header block of its own in the shared list. It is gone at the end of
    // the scope, and the first frame must have followed without any call of its own.
    TQuietFrame Other;
    Other.Commands().RunCommand(u"FitHeadersToImage", 0, true);
  }
  EXPECT_TRUE(SenderPictureOptions().FitHeadersToImage);
  EXPECT_EQ(H().height(), 124);

  // Despite its name the event is a mouse release, which is what the block's event filter reacts
  // to. It is delivered at once, so the result can be checked on the next line.
  QMouseEvent Press(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&H().Picture(), &Press);
  EXPECT_EQ(Handler.Saved, (std::vector<std::u16string>{u"Ann Example <ann@example.org>"}));

  // A picture that does not decode leaves the panel hidden.
  AddressBookPhotos() = [](const std::u16string &) {
    std::vector<std::unique_ptr<TMemoryStream>> R;
    R.push_back(std::make_unique<TMemoryStream>(std::string("no picture")));
    return R;
  };
  // The message is still the same, so without this call the picture fetched before would be kept.
  H().UpdateRogue();
  EXPECT_FALSE(H().PicturePanel().isVisible());
  EXPECT_TRUE(W->Errors.isEmpty());
}

TEST_F(HeaderButtonsWidget, TabLeavesTheGridForTheBodyAndShiftTabComesBack) {
  Show(Load(Fixture("viewer/remote-image.eml")));
  // Qt reports a focus widget only while a window of the program is active.
  W->activateWindow();
  QApplication::processEvents();
  TXTreeView &Grid = H().Grid();
  Grid.setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  auto &Columns = static_cast<TXTHeaderViewerColumns &>(Grid.Columns());
  ASSERT_TRUE(Columns.OnTabOut);
  // The grid's callback is called directly, in place of a Tab key in its editor.
  Columns.OnTabOut(&Columns, false);
  // The block queues the focus change, so it has not happened until the events are processed.
  QApplication::processEvents();
  QWidget *F = QApplication::focusWidget();
  ASSERT_NE(F, nullptr);
  // The focus may rest on a widget inside the message view, so a descendant counts as well. The
  // way back allows the same for the grid.
  QWidget &View = W->ViewPanelWidget();
  EXPECT_TRUE(F == &View || View.isAncestorOf(F)) << "the focus went to the message body";
  QKeyEvent Back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QApplication::sendEvent(F, &Back);
  QApplication::processEvents();
  F = QApplication::focusWidget();
  EXPECT_TRUE(F == &Grid || Grid.isAncestorOf(F)) << "Shift+Tab went back to the grid";
}


TEST(FrameButtonGlyphs, TheButtonsTakeTheirGlyphsFromTheButtonSetAndStandInsWithoutOne) {
  SetMainThread();
  TColourGlyphs Glyphs({{u"bAttach", 0xFF00FF00u}, {u"tSrcNext", 0xFF0000FFu}, {u"Close", 0xFFFF0000u}});
  // The buttons take their icons while the frame is being built, so the manager has to be set
  // before the frame is made.
  SetGlyphManager(&Glyphs);
  {
    TMsgViewFrameWidget W;
    EXPECT_EQ(IconColour(W.HeaderBlock().AttachButton().icon()), 0xFF00FF00u);
    EXPECT_EQ(IconColour(W.FindBarWidget().Button(vfscForward).icon()), 0xFF0000FFu);
    // A direction without a glyph in the set keeps its text.
    EXPECT_TRUE(W.FindBarWidget().Button(vfscFirst).icon().isNull());
    EXPECT_FALSE(W.FindBarWidget().Button(vfscFirst).text().isEmpty());
  }
  SetGlyphManager(nullptr);
  TMsgViewFrameWidget W;
  EXPECT_FALSE(W.HeaderBlock().AttachButton().icon().isNull()) << "the style's file icon";
}

// The header block of a signed message with held-back pictures, on a real X
// display for a person to look at.
TEST_F(HeaderButtonsWidget, DISABLED_ShowAndGrab) {
  // The DISABLED_ prefix keeps this test out of ordinary runs. The screenshot test below starts it
  // by name on a display of its own and reads the picture from this directory.
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  // Without a window frame and at the origin, the widget fills exactly the 620 by 300 pixels that
  // are grabbed below.
  W->setWindowFlag(Qt::FramelessWindowHint);
  W->resize(620, 300);
  W->move(0, 0);
  TMsgContent *C = Load(Fixture("viewer/remote-image.eml"));
  C->AddSecurityObject(std::make_unique<TSignature>(mssOK, std::vector<std::u16string>{u"Signature is valid"}));
  HoldBack(C, u"http://pictures.example.net/trip/lake.png");
  Show(C);
  // The window needs time to be painted on the display before the grab.
  PumpQtEvents(400);
  ASSERT_TRUE(H().SecurityPanel().isVisible());
  ASSERT_TRUE(H().ImagePanel().isVisible());
  ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 620, 300).toImage().save(
      QString::fromLocal8Bit(Dir) + QStringLiteral("/buttons.png"), "PNG"));
}

TEST(HeaderButtonsScreenshot, SecurityAndRemoteImageButtonsOnASignedMessageWithHeldBackPictures) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("header-buttons-shot");
  // The name has to match the disabled test above, or nothing would be drawn. The display of 800
  // by 500 has room for the whole window.
  ASSERT_TRUE(RunShotOnOwnDisplay("HeaderButtonsWidget.DISABLED_ShowAndGrab", Dir.Path(), 800, 500));
  const QImage Shot(QString::fromStdString(Dir / "buttons.png"));
  ASSERT_EQ(Shot.size(), QSize(620, 300));
  // The reference picture is written only on request; this test does not compare the shot with it.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/view_frame_security_and_images.png"), "PNG");
  // Every second pixel in both directions is looked at, 310 by 150 points. More than three colours
  // show that something was painted; the exact look is left to a person.
  std::set<QRgb> Colours;
  for (int y = 0; y < Shot.height(); y += 2)
    for (int x = 0; x < Shot.width(); x += 2) Colours.insert(Shot.pixel(x, y));
  EXPECT_GT(Colours.size(), 3u);
}

}  // namespace
