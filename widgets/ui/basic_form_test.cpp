// The dialog base class offscreen: the release queue and modal dialogs, the
// live-form list, screen profiles on display changes, icon pairs, and the
// extra mouse buttons climbing the chain of owners.

#include "widgets/ui/basic_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <map>
#include <memory>

#include "foundation/data_container.h"

namespace {

// Counts its destructions.
class TCountedForm : public TBasicForm {
public:
  // Deaths is held by reference and counted up in the destructor, so the counter has to outlive
  // the form.
  explicit TCountedForm(int &Deaths, QWidget *Owner = nullptr) : TBasicForm(Owner), fDeaths(Deaths) {}
  ~TCountedForm() override { ++fDeaths; }
  void LngApplied() override { ++LngCalls; }
  int LngCalls = 0;

private:
  int &fDeaths;
};

TEST(BasicForm, WithoutAModalDialogAReleasedFormIsFreedAtOnce) {
  int deaths = 0;
  QPointer<TCountedForm> form = TBasicForm::CreateForm<TCountedForm>(deaths);
  EXPECT_EQ(form->LngCalls, 1);
  // The show runs AfterConstruction a second time, and FCreated turns it away.
  form->show();
  EXPECT_EQ(form->LngCalls, 1) << "the creation step runs once";
  form->Release();
  // Finds an empty queue, since Release has already deleted the form; the QPointer became null
  // with it.
  FreeReleasedForms();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(ReleasedFormCount(), 0);
}

TEST(BasicForm, AFormReleasedTwiceDuringAModalDialogIsQueuedOnceAndFreedAfterIt) {
  int deaths = 0;
  QWidget mainWindow;
  InstallReleaseQueueHook(&mainWindow);
  auto *form = TBasicForm::CreateForm<TCountedForm>(deaths);
  QPointer<TCountedForm> watch = form;
  form->show();
  QDialog modal;
  modal.setModal(true);
  modal.show();
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  form->Release();
  // The first call hid and queued the form but could not free it under the modal dialog; this one
  // finds it in the queue and returns.
  form->Release();
  EXPECT_FALSE(watch.isNull());
  EXPECT_TRUE(watch->isHidden()) << "hidden at once";
  EXPECT_EQ(ReleasedFormCount(), 1);
  // The kind of event does not matter, as the hook flushes on whatever reaches the window.
  QEvent ping(QEvent::User);
  QCoreApplication::sendEvent(&mainWindow, &ping);
  EXPECT_FALSE(watch.isNull()) << "still modal";
  // Ending the dialog does not flush by itself; the queue waits for the next event that the hook
  // sees.
  modal.hide();
  ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(watch.isNull()) << "freed only at the next main-window message";
  QCoreApplication::sendEvent(&mainWindow, &ping);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(deaths, 1);
}

TEST(BasicForm, AQueuedFormFreedDirectlyLeavesTheQueueAndTheLiveList) {
  int deaths = 0;
  auto *form = TBasicForm::CreateForm<TCountedForm>(deaths);
  QDialog modal;
  modal.setModal(true);
  modal.show();
  form->Release();
  ASSERT_EQ(ReleasedFormCount(), 1);
  // The destructor removes the form from the queue, so the flush at the end has nothing left to
  // delete and the count stays at 1.
  delete form;
  EXPECT_EQ(ReleasedFormCount(), 0);
  int live = 0;
  ForEachBasicForm([&](TBasicForm *) { ++live; });
  // The modal QDialog is no TBasicForm and is not counted. The zero also needs the forms of
  // earlier tests to be gone.
  EXPECT_EQ(live, 0);
  modal.hide();
  FreeReleasedForms();
  EXPECT_EQ(deaths, 1);
}

TEST(BasicForm, TheLiveListIsInOrderOfConstruction) {
  int deaths = 0;
  // Made without CreateForm: the constructor alone puts a form on the live list.
  auto a = std::make_unique<TCountedForm>(deaths);
  auto b = std::make_unique<TCountedForm>(deaths);
  std::vector<TBasicForm *> seen;
  ForEachBasicForm([&](TBasicForm *F) { seen.push_back(F); });
  EXPECT_EQ(seen, (std::vector<TBasicForm *>{a.get(), b.get()}));
}

// Restores its rectangle from the profile, as the main window does.
class TPlacedForm : public TBasicForm {
public:
  void LoadFromScreenProfile(TDataContainer &Profile, int, int) override {
    const int b = GetScreenProfileBase();
    // A profile that has no width yet, such as a new one for a size seen for the first time, must
    // leave the form where it is.
    if (Profile.FindType(b + 10) < 0) return;
    setGeometry(Profile.GetInt(b + 8), Profile.GetInt(b + 9), Profile.GetInt(b + 10), Profile.GetInt(b + 11));
  }
  // Slot 1 maps to ids 514 and 515 with the base 500; slot 0 stays null and writes nothing.
  void GetProfileControls(std::array<QWidget *, 5> &Controls) override { Controls[1] = &Panel; }
  QWidget Panel{this};
};

TEST(BasicForm, DisplayChangesKeepOneProfilePerScreenSize) {
  std::map<std::pair<int, int>, std::unique_ptr<TDataContainer>> profiles;
  int gets = 0, stores = 0;
  // The store is shared by the whole process, so the test keeps a copy and puts it back at the
  // end.
  TScreenProfileStore saved = ScreenProfileStore();
  ScreenProfileStore() = {[&](int W, int H) {
                            ++gets;
                            auto &p = profiles[{W, H}];
                            if (!p) p = std::make_unique<TDataContainer>();
                            return p.get();
                          },
                          [&](TDataContainer &) { ++stores; }};
  TPlacedForm form;
  form.Panel.resize(33, 44);
  form.setGeometry(10, 20, 300, 200);
  // The show is needed twice over: it records the screen size, and it gives the form the native
  // window without which SaveToScreenProfile returns early.
  form.show();
  int w = 0, h = 0;
  LastScreenSize(w, h);
  ASSERT_GT(w, 0) << "the first window recorded the screen";

  BasicFormDisplayChange(w, h);
  EXPECT_EQ(gets, 0) << "the same size saves and loads nothing";
  EXPECT_EQ(stores, 0);

  const int b = 500;
  // The new size's profile is still empty, so the form keeps its place at (10, 20).
  BasicFormDisplayChange(1600, 900);  // saves the placement under the first size
  ASSERT_TRUE(profiles.count({w, h}));
  TDataContainer &first = *profiles[{w, h}];
  EXPECT_EQ(first.GetInt(b + 10), 300);
  EXPECT_EQ(first.GetInt(b + 14), 33);
  EXPECT_EQ(first.GetInt(b + 15), 44);
  EXPECT_FALSE(first.GetBool(b + 22));
  // Only the profile of the size being left is stored; the one being loaded is just read.
  EXPECT_EQ(stores, 1);
  form.setGeometry(50, 60, 500, 400);
  // First writes (50, 60, 500, 400) into the 1600 x 900 profile, then loads the first size's
  // values, so each size gets its own rectangle back.
  BasicFormDisplayChange(w, h);  // back: the first size's placement returns
  TDataContainer &second = *profiles[{1600, 900}];
  EXPECT_EQ(second.GetInt(b + 10), 500);
  EXPECT_EQ(form.geometry(), QRect(10, 20, 300, 200));
  BasicFormDisplayChange(1600, 900);
  EXPECT_EQ(form.geometry(), QRect(50, 60, 500, 400));
  // Returns the recorded size to the one found at the start, which outlives this test.
  BasicFormDisplayChange(w, h);
  ScreenProfileStore() = saved;
}

class TIconForm : public TBasicForm {
public:
  bool GetIconHandle(QIcon &Big, QIcon &Small) override {
    QPixmap big(32, 32);
    big.fill(Qt::red);
    Big = QIcon(big);
    Small = QIcon();  // the small icon is -1: none
    return true;
  }
};

TEST(BasicForm, AnIconPairWithoutItsSmallIconSetsOnlyTheBigOne) {
  TIconForm form;
  form.show();
  EXPECT_FALSE(form.BigIcon().isNull());
  EXPECT_TRUE(form.SmallIcon().isNull());
  const QList<QSize> sizes = form.windowIcon().availableSizes();
  // The null small icon offers no sizes, so the merged window icon holds the 32 x 32 pixmap alone.
  EXPECT_EQ(sizes, QList<QSize>{QSize(32, 32)});
}

// Answers the back button's press.
class TMainForm : public TBasicForm {
public:
  void XButtonMessage(TXButtonEvent &M) override {
    Received.push_back(M.Message);
    Buttons.push_back(static_cast<int>(M.WParam >> 16));
    // Any non-zero value counts as an answer; it is copied back into the dialog's event.
    M.Result = 1;
  }
  std::vector<int> Received, Buttons;
};

TEST(BasicForm, AnExtraButtonOnADialogsControlReachesTheMainWindow) {
  TMainForm mainForm;
  auto *dialog = new TBasicForm(&mainForm);
  auto *button = new QPushButton(QStringLiteral("x"), dialog);
  dialog->show();
  const QPointF at(3, 4);
  QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::BackButton, Qt::BackButton,
                    Qt::NoModifier);
  // A push button ignores buttons other than the left one, so Qt offers the press to the dialog.
  // Its XButtonDown leaves Result at 0, and PassToOwner carries the press to the main form.
  QApplication::sendEvent(button, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::ForwardButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(button, &release);
  EXPECT_EQ(mainForm.Received, (std::vector<int>{WMU_XBUTTONDOWN, WMU_XBUTTONUP}));
  EXPECT_EQ(mainForm.Buttons, (std::vector<int>{1, 2}));
  // A dialog whose own hook answers stops the climb.
  struct TAnswering : TBasicForm {
    using TBasicForm::TBasicForm;
    // PassToOwner sees the non-zero Result and returns before it looks for an owner.
    void XButtonDown(TXButtonEvent &M) override { M.Result = 7; }
  } answering(&mainForm);
  answering.show();
  QApplication::sendEvent(&answering, &press);
  // Still the two messages from the first dialog.
  EXPECT_EQ(mainForm.Received.size(), 2u);
  // Also frees the button, its child. The answering form lives on the stack and, declared after
  // mainForm, is destroyed before its owner could delete it.
  delete dialog;
}

}  // namespace
