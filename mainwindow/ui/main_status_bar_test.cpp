// The main window's status bar offscreen: its elements with their ids and
// kinds, what a screen reader reads of them, the clicks by element id, the
// log line's image numbers, and the tray icon's menu.

#include "mainwindow/ui/main_status_bar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <vector>

#include "mainwindow/status_log.h"
#include "mainwindow/ui/tray_icon.h"

namespace {

struct MainStatusBar : ::testing::Test {
  void SetUp() override {
    Bar.resize(700, 22);
    Bar.show();
    Bar.grab();  // lays the elements out
  }
  // A press and release in the middle of El.
  void Click(TMxVistaStatusBarElement &El) {
    const QPointF at(El.Left() + El.RealWidth() / 2, 11);
    QMouseEvent press(QEvent::MouseButtonPress, at, Bar.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&Bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Bar.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&Bar, &release);
  }
  TMainStatusBar Bar;
};

TEST_F(MainStatusBar, HoldsTheFiveElementsWithTheirIdsAndKinds) {
  struct Case {
    TMxVistaStatusBarElement *El;
    std::uint32_t Id;
    TMxVistaStatusBarElementKind Kind;
    bool Visible;
  };
  const Case cases[] = {
      {&Bar.Account(), kStatusAccount, sbetButton, true},   {&Bar.LogLine(), kStatusLogLine, sbetButton, true},
      {&Bar.MsgShown(), kStatusMsgShown, sbetButton, false}, {&Bar.MsgCounts(), 0, sbetLabel, true},
      {&Bar.CryptoState(), kStatusCrypto, sbetLabel, true},
  };
  ASSERT_EQ(Bar.Core().Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const Case &c = cases[i];
    EXPECT_EQ(&Bar.Core().Items(i), c.El) << i;
    EXPECT_EQ(c.El->ID, c.Id) << i;
    EXPECT_EQ(c.El->Kind(), c.Kind) << i;
    EXPECT_EQ(c.El->Visible(), c.Visible) << i;
    if (c.Id) {
      EXPECT_EQ(Bar.GetElementByID(c.Id), c.El) << i;
    }
  }
  EXPECT_EQ(Bar.MsgCounts().Caption(), u"0 / 0");
  // The log line takes the room left, which puts the counters and the
  // encryption state at the right end.
  Bar.CryptoState().SetCaption(u"On-The-Fly");
  Bar.grab();
  EXPECT_GT(Bar.LogLine().RealWidth(), 180);
  const int end = Bar.CryptoState().Left() + Bar.CryptoState().RealWidth();
  EXPECT_GT(end, Bar.width() - 40);
  EXPECT_LE(end, Bar.width());
}

TEST_F(MainStatusBar, AScreenReaderReadsOneChildPerElementNamedByItsCaption) {
  Bar.MsgCounts().SetCaption(u"120 / 7");
  Bar.SetAccount(u"Work");
  QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(&Bar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::StatusBar);
  ASSERT_EQ(bar->childCount(), 5);
  QAccessibleInterface *counts = bar->child(3);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->role(), QAccessible::StaticText);
  EXPECT_EQ(counts->text(QAccessible::Name), QStringLiteral("120 / 7"));
  EXPECT_EQ(counts->parent(), bar);
  EXPECT_EQ(bar->indexOfChild(counts), 3);
  // The same child answers on every question, and follows the caption.
  EXPECT_EQ(bar->child(3), counts);
  Bar.MsgCounts().SetCaption(u"5 / 5");
  EXPECT_EQ(counts->text(QAccessible::Name), QStringLiteral("5 / 5"));
  EXPECT_EQ(bar->child(0)->role(), QAccessible::Button);
  EXPECT_EQ(bar->child(0)->text(QAccessible::Name), QStringLiteral("Work"));
  // The shown-messages element is hidden until the counts differ.
  EXPECT_TRUE(bar->child(2)->state().invisible);
  EXPECT_FALSE(counts->state().invisible);
  EXPECT_EQ(bar->childAt(counts->rect().center().x(), counts->rect().center().y()), counts);
  EXPECT_EQ(bar->child(5), nullptr);
}

TEST_F(MainStatusBar, AClickAnswersTheElementsId) {
  std::vector<std::uint32_t> clicks;
  Bar.OnClick = [&](std::uint32_t Id) { clicks.push_back(Id); };
  Bar.SetAccount(u"Work");
  Bar.SetLogLine(u"+OK welcome", 3, u"+OK welcome");
  Bar.grab();
  Click(Bar.LogLine());
  Click(Bar.Account());
  EXPECT_EQ(clicks, (std::vector<std::uint32_t>{kStatusLogLine, kStatusAccount}));
}

TEST_F(MainStatusBar, TheLogLineKeepsItsImageNumberAndDrawsOnlyImagesItHas) {
  // An image the list has is drawn; any other number (or a list left empty
  // without glyphs) draws none, and the bar paints either way.
  Bar.LoadImages();
  for (int image : {0, 1, 2, 3, 4, kNoLogImage}) {
    Bar.SetLogLine(u"> LIST", image, u"");
    EXPECT_EQ(Bar.LogImage(), image < 0 ? -1 : image);
    TBitmap32AbstractImageList *list = Bar.LogLine().ImageList();
    if (list) {
      EXPECT_EQ(Bar.LogLine().ImageIndex(), image) << image;
      EXPECT_LT(image, list->Count()) << image;
    } else {
      EXPECT_EQ(Bar.LogLine().ImageIndex(), -1) << image;
    }
    EXPECT_FALSE(Bar.grab().isNull());
  }
  EXPECT_EQ(Bar.LogLine().ImageList(), nullptr);
  Bar.SetLogLine(u"", 2, u"");
  EXPECT_EQ(Bar.LogImage(), -1);
  EXPECT_TRUE(Bar.LogLine().Caption().empty());
  Bar.SetCryptoState(u"On-The-Fly", u"OTFE", u"hint");
  EXPECT_EQ(Bar.CryptoState().Caption(), u"On-The-Fly");
  EXPECT_EQ(Bar.CryptoState().Hint, u"hint");
}

TEST(MainTrayIcon, TheContextClickOpensTheMenuItIsGivenEachTime) {
  TMainTrayIcon icon{QIcon()};
  EXPECT_FALSE(icon.PopupMenu(QPoint(10, 10)));
  QMenu menu;
  menu.addAction(QStringLiteral("Restore"));
  int asked = 0;
  icon.OnMenu = [&] {
    ++asked;
    return &menu;
  };
  EXPECT_TRUE(icon.PopupMenu(QPoint(10, 10)));
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  icon.OnMenu = [&]() -> QMenu * {
    ++asked;
    return nullptr;  // the interface is being built again
  };
  EXPECT_FALSE(icon.PopupMenu(QPoint(10, 10)));
  EXPECT_EQ(asked, 2);
}

}  // namespace
