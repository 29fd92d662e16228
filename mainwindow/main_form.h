#pragma once
// The main window without its widgets: what the start-up steps call of it,
// its published message target, the controller that makes and applies its
// command layouts, the property operations that ignore their own echo, and
// the global locks of the main window's unit. The window itself
// (mainwindow/ui/) registers here when it is made.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "platform/message_loop.h"
#include "uidef/model/collections.h"
#include "uidef/model/properties.h"

class TForm;
class TMainFormController;

// What the start-up steps and the controller use of the main window.
class IMailerForm {
public:
  virtual ~IMailerForm() = default;
  // Builds the window's run-time parts ("StartMainform").
  virtual void DoInitialize() = 0;
  // The controller; nullptr before DoInitialize made it.
  virtual TMainFormController *Controller() = 0;
  // The window's command collection, and the window as its client.
  virtual std::shared_ptr<TPropertyCollection> &PropCol() = 0;
  virtual TPropertyClientRef PropertyClient() = 0;
  // Builds the menus and toolbars of the layout collection over the window's
  // collections (the list frame's and the viewer's after its own).
  virtual void ApplyLayoutCollection(std::uint32_t LayoutCollectionId) = 0;
  virtual TForm *AsTForm() = 0;
  // Lets go of the command collection and the controller ("FinalizeMainForm").
  virtual void Finalize() = 0;
};

// The main window object (MailerForm), nullptr while there is none.
IMailerForm *MailerForm();
void SetMailerForm(IMailerForm *Form);
// The main window's message target, published when its handle exists and
// cleared before the handle goes; other threads post their requests to it.
HWND MainWindowHandle();
void PublishMainWindowHandle(HWND Handle);

// The controller of the main window; an edition may derive its own.
class TMainFormController {
public:
  explicit TMainFormController(IMailerForm *AForm) : Form(AForm) {}
  virtual ~TMainFormController() = default;
  virtual void SetupFrames() {}
  virtual void FirstShow() {}
  virtual void InvalidateFolders() {}
  virtual bool HandleSpecControls() { return true; }
  // The window's collection: a copy of the collection "MailerForm" with the
  // window as its client.
  virtual void CreateLayouts();
  // The stored layouts of the layout collection "MailerForm" applied to the window.
  virtual void ApplyLayouts();
  virtual void UserLogUpdated() {}

  IMailerForm *Form;
  bool Shown = false;
};

// The property operations of the main window: each acts on the collection
// only when it is not running already, so a change that the collection
// reports back while it runs is not applied twice. The assignments keep
// Client (the window) silent.
class TMainFormCommands {
public:
  void SetCollection(TPropertyCollection *Col, TPropertyClientRef Client);
  void EnableProps(const std::vector<std::uint32_t> &Ids, bool State);
  void ShowProps(const std::vector<std::uint32_t> &Ids, bool State);
  void EnableAndShowProps(const std::vector<std::uint32_t> &Ids, bool State);
  void AssignPropInt(std::uint32_t Id, std::intptr_t Value);
  void AssignPropBool(std::uint32_t Id, bool Value);

private:
  TPropertyCollection *fCol = nullptr;
  TPropertyClientRef fClient;
  std::atomic<int> InAssignProp{-1}, InEnableProp{-1}, InShowProp{-1};
};

// The id of a command, layout or collection by its name.
std::uint32_t CommandId(std::u16string_view Name);

// The status bar's counters: "%d / %d" of the list's two counts; the
// shown-messages element shows its number only while it differs from the first.
std::u16string CountersText(int Total, int Second);
bool ShownCountVisible(int Shown, int Total);

// Gives every part that posts to the main window its handle (the start-up
// step "InitMainForm" does): the tasks, the log window, the shutdown, and the
// settings and editors with their preference requests.
void TellPartsTheMainWindowHandle();

// The global locks that "InitMainForm" makes and "FinalizeMainForm" frees
// (nullptr outside that time).
TPellamCriticalSection *TaskListsLock();
TPellamCriticalSection *SmallTaskLock();
TPellamCriticalSection *ExternalProcessLock();
