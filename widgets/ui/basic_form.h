#pragma once
// The base class of the main window and of every dialog: the language texts
// and the default font applied after creation, the window icons, the list of
// live forms, the deferred freeing of released forms while a modal dialog
// runs, placement profiles per screen size, and the extra mouse buttons
// passed up the chain of owners until a window answers them.

#include <QDialog>
#include <QEvent>
#include <QIcon>

#include <array>
#include <cstdint>
#include <functional>

class TDataContainer;
class TForm;
class QWheelEvent;

// The private messages that carry an extra mouse button to a window's owner.
constexpr int WMU_XBUTTONDOWN = 0xBE0B;
constexpr int WMU_XBUTTONUP = 0xBE0C;
constexpr int WMU_XBUTTONDBLCLK = 0xBE0D;

// An extra mouse button press, release or double click (Message: the WMU_
// number of its kind), as the form got it or as an owner receives it. WParam's high word is 1 for the first extra button
// (back), 2 for the second (forward); LParam holds x in its low and y in its
// high word. A handler answers it by setting Result to a non-zero value.
class TXButtonEvent : public QEvent {
public:
  TXButtonEvent(int AMessage, std::uintptr_t AWParam, std::intptr_t ALParam)
      : QEvent(static_cast<QEvent::Type>(AMessage)), Message(AMessage), WParam(AWParam), LParam(ALParam) {}
  int Message;
  std::uintptr_t WParam;
  std::intptr_t LParam;
  std::intptr_t Result = 0;
};

class TBasicForm : public QDialog {
  Q_OBJECT
public:
  // Owner: the window that owns the form (nullptr for none); the form is a
  // window of its own either way.
  explicit TBasicForm(QWidget *Owner = nullptr);
  // Leaves the live-form list and the release queue.
  ~TBasicForm() override;

  // The creation step after construction: the loaded language's texts, the
  // application's default font, then LngApplied. Runs once; CreateForm and
  // the first show run it.
  void AfterConstruction();
  // Hides the form and queues it to be freed as soon as no modal dialog
  // runs; a form already queued stays queued once.
  void Release();

  // The form's own big and small icons; a null icon stands for none.
  virtual bool GetIconHandle(QIcon &Big, QIcon &Small);
  // Called at the end of creation, after the language texts and the font.
  virtual void LngApplied() {}
  // Whether the wheel goes to the control under the pointer: not while the
  // focused control is a combo box whose list is open. Qt's own dispatch
  // does both already (the wheel reaches the widget under the pointer, an
  // open list scrolls itself); derived forms may ask it.
  virtual bool AllowWheelHelper(QWheelEvent *Event);
  // The first value id of the form's entries in a screen profile.
  virtual int GetScreenProfileBase() { return 500; }
  // Writes the form's normal rectangle, its maximised state and the sizes of
  // its profile controls into the profile.
  virtual void SaveToScreenProfile(TDataContainer &Profile);
  // Restores the form from the profile of a new screen size; the previous
  // size is -1 x -1 when none was known.
  virtual void LoadFromScreenProfile(TDataContainer &, int /*OldWidth*/, int /*OldHeight*/) {}
  // The controls (at most five) whose width and height the profile keeps.
  virtual void GetProfileControls(std::array<QWidget *, 5> &) {}
  // The extra mouse buttons as the form got them; answer by setting Result.
  virtual void XButtonDown(TXButtonEvent &) {}
  virtual void XButtonUp(TXButtonEvent &) {}
  virtual void XButtonDblClk(TXButtonEvent &) {}
  // A WMU_XBUTTON message from an owned window; answer by setting Result.
  virtual void XButtonMessage(TXButtonEvent &) {}

  // The icons the window was given (null when none).
  const QIcon &BigIcon() const { return FBigIcon; }
  const QIcon &SmallIcon() const { return FSmallIcon; }

  // Creates a form, runs its creation step and answers it.
  template <class T, class... A>
  static T *CreateForm(A &&...Args) {
    T *form = new T(std::forward<A>(Args)...);
    form->AfterConstruction();
    return form;
  }

protected:
  bool event(QEvent *E) override;
  void showEvent(QShowEvent *E) override;

private:
  // Sends the message on to the owner when nothing answered it.
  void PassToOwner(TXButtonEvent &Message);
  void WindowCreated();

  bool FCreated = false, FWindowCreated = false;
  QIcon FBigIcon, FSmallIcon;
};

// Calls Proc for every live form, in order of construction.
void ForEachBasicForm(const std::function<void(TBasicForm *)> &Proc);
// Frees the released forms unless a modal dialog runs or the queue is being
// emptied already. The main window calls it for each of its messages.
void FreeReleasedForms();
// The number of forms waiting in the release queue.
int ReleasedFormCount();
// Makes Window's events flush the release queue (the main window's hook).
void InstallReleaseQueueHook(QObject *Window);

// The screen changed to Width x Height: the profile of the old size takes
// every form's placement, the profile of the new size is loaded into them.
// The same size again does nothing.
void BasicFormDisplayChange(int Width, int Height);
// The screen size last seen, -1 x -1 before the first window was created.
void LastScreenSize(int &Width, int &Height);
// Where screen profiles come from and go to: the store's profile of a size
// (made when missing), and storing one that was modified. Tests replace them.
struct TScreenProfileStore {
  std::function<TDataContainer *(int Width, int Height)> Get;
  std::function<void(TDataContainer &Profile)> Store;
};
TScreenProfileStore &ScreenProfileStore();

// The opaque handle that lower folders keep for a form, and back.
TForm *AsForm(TBasicForm *Form);
TBasicForm *FormOf(TForm *Form);
