/*
 * Connects the main window to the program's start and shutdown through the steps registered in
 * gSteps. The early step makes the global locks and installs callbacks, later ones build the
 * window and apply its layouts, and the shutdown step undoes this. The window is known only as a
 * registered pointer that may be null, so each step checks it first. The rest are the controller's
 * collection handling, property changes guarded against their own echo, and the counter texts.
 */
#include "mainwindow/main_form.h"

#include <atomic>

#include "config/config_db_services.h"
#include "config/workplace_settings.h"
#include "foundation/log_window_services.h"
#include "foundation/neighbour_services.h"
#include "foundation/pl_info.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/task_finisher.h"
#include "widgets/theme_manager.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "model/security_objects.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "uidef/model/property_manager.h"

namespace {

IMailerForm *gMailerForm = nullptr;
// Stays true after the window unregisters, so the start still counts the window as made when
// gMailerForm is null again.
bool gMailerFormMade = false;
std::atomic<HWND> gMainHandle{0};

struct TMainFormGlobals {
  std::unique_ptr<TPellamCriticalSection> TaskLists, SmallTasks, Third, ExternalProcesses;
};
TMainFormGlobals &Globals() {
  static TMainFormGlobals g;
  return g;
}

// Runs Act only when the counter was idle: a nested call of the same
// operation, made while the collection reports the change back, does nothing.
template <class F>
void Guarded(std::atomic<int> &Counter, F Act) {
  // An idle counter stands at -1, so the outer call raises it to 0 and runs Act. A nested call
  // reaches 1, skips Act and drops back to 0, and the outer call then returns it to -1. The
  // counter is not tied to a thread, so an overlapping call from another thread is dropped too.
  if (++Counter == 0) {
    try {
      Act();
    } catch (...) {
      // The rethrow bypasses the decrement at the end. Without this one the counter would stay at
      // 0 and every later call would be ignored.
      --Counter;
      throw;
    }
  }
  --Counter;
}

void InitMainForm() {
  TMainFormGlobals &g = Globals();
  g.TaskLists = std::make_unique<TPellamCriticalSection>();
  g.SmallTasks = std::make_unique<TPellamCriticalSection>();
  g.Third = std::make_unique<TPellamCriticalSection>();
  g.ExternalProcesses = std::make_unique<TPellamCriticalSection>();
  TellPartsTheMainWindowHandle();
  // The callbacks read gMailerForm when called, so they can be installed here, long before a
  // window registers.
  MainWindowServices().MainWindowExists = [] { return gMailerForm != nullptr; };
  SecurityFormServices().MainForm = []() -> TForm * { return gMailerForm ? gMailerForm->AsTForm() : nullptr; };
  // The headless core makes no window; its start still counts as made.
  ModelStartupServices().MainWindowCreated = [] { return gMailerFormMade || StartupOptions().MainFormCreated; };
}

// No desktop here draws themed status bars and tabs of its own: the themed
// ones are used unless the user asked for flat tabs.
void SetTabSetStyle() {
  if (TThemeManager *t = ThemeManager()) {
    t->StatusBarTheme = u"Auto";
    t->TabStripTheme = WorkplaceSettings().FlatTabs ? u"Flat" : u"Auto";
  }
}

void StartMainform() {
  if (gMailerForm) gMailerForm->DoInitialize();
}

void ApplyMainFormLayouts() {
  if (!gMailerForm || !gMailerForm->Controller()) return;
  PluginServices().NotifyEvent(pweMainFormAfterCreate);
  PluginServices().NotifyEvent(pweMainFormBeforeShow);
  gMailerForm->Controller()->ApplyLayouts();
  StartupTimingLog(u"MailerForm.MFCtl.ApplyLayouts");
}

void FinalizeMainForm() {
  // The window lets go of its parts while the locks still exist; they are freed only afterwards,
  // and their accessors return nullptr from then on.
  if (gMailerForm) gMailerForm->Finalize();
  TMainFormGlobals &g = Globals();
  g.TaskLists.reset();
  g.SmallTasks.reset();
  g.Third.reset();
  g.ExternalProcesses.reset();
}

// StartMainform has to run before ApplyMainFormLayouts. The controller is null until DoInitialize
// makes it, and the layout step then returns without notifying the plugins or applying anything.
TStartupRegistration gSteps[] = {
    {InitMainForm, slmStartImmediately, 210, u"InitMainForm"},
    {SetTabSetStyle, slmAppCreated, 460, u"SetTabSetStyle"},
    {StartMainform, slmMainFormCreated, 5010, u"StartMainform"},
    {ApplyMainFormLayouts, slmMainFormCreated, 5500, u"ApplyMainFormLayouts"},
    {FinalizeMainForm, slmShutdown, 16560, u"FinalizeMainForm"},
};

}  // namespace

void TellPartsTheMainWindowHandle() {
  // Each part gets a function instead of the handle's current value, so a handle published or
  // cleared later is seen without telling the parts again.
  MainWindowHooks().MessageTarget = [] { return MainWindowHandle(); };
  // The editor's and the settings' requests (preferences pages, changed headers).
  ConfigDBNeighbours().MainWindowHandle = [] { return static_cast<std::uintptr_t>(MainWindowHandle()); };
  LogWindowServices().MainWindow = [] { return MainWindowHandle(); };
  ShutdownServices().MainWindow = [] { return MainWindowHandle(); };
}

IMailerForm *MailerForm() { return gMailerForm; }
void SetMailerForm(IMailerForm *Form) {
  gMailerForm = Form;
  if (Form) gMailerFormMade = true;
}
HWND MainWindowHandle() { return gMainHandle.load(); }
void PublishMainWindowHandle(HWND Handle) { gMainHandle.store(Handle); }

TPellamCriticalSection *TaskListsLock() { return Globals().TaskLists.get(); }
TPellamCriticalSection *SmallTaskLock() { return Globals().SmallTasks.get(); }
TPellamCriticalSection *ExternalProcessLock() { return Globals().ExternalProcesses.get(); }

std::uint32_t CommandId(std::u16string_view Name) { return UIIdentOf(Name); }

// ---- the controller

void TMainFormController::CreateLayouts() {
  TPropertyManager *m = PropertyManager();
  if (!m || !Form) return;
  // A reference to the window's own pointer, so the assignment below fills the window's
  // collection. A second call finds it set and returns, which keeps the client from being
  // registered twice.
  std::shared_ptr<TPropertyCollection> &col = Form->PropCol();
  if (col) return;
  col = m->DuplicatePropertyCollection(CommandId(u"MailerForm"));
  if (col) col->RegisterPropertyClient(Form->PropertyClient());
}

void TMainFormController::ApplyLayouts() {
  if (Form) Form->ApplyLayoutCollection(CommandId(u"MailerForm"));
}

// ---- the property operations

void TMainFormCommands::SetCollection(TPropertyCollection *Col, TPropertyClientRef Client) {
  fCol = Col;
  fClient = std::move(Client);
}

void TMainFormCommands::EnableProps(const std::vector<std::uint32_t> &Ids, bool State) {
  Guarded(InEnableProp, [&] { PropColEnableProps(fCol, Ids, State); });
}

void TMainFormCommands::ShowProps(const std::vector<std::uint32_t> &Ids, bool State) {
  Guarded(InShowProp, [&] { PropColShowProps(fCol, Ids, State); });
}

void TMainFormCommands::EnableAndShowProps(const std::vector<std::uint32_t> &Ids, bool State) {
  EnableProps(Ids, State);
  ShowProps(Ids, State);
}

void TMainFormCommands::AssignPropInt(std::uint32_t Id, std::intptr_t Value) {
  // Shares its counter with AssignPropBool, so an integer assignment that is echoed as a boolean
  // one is ignored as well.
  Guarded(InAssignProp, [&] { PropColAssignInt(fCol, Id, Value, fClient); });
}

void TMainFormCommands::AssignPropBool(std::uint32_t Id, bool Value) {
  Guarded(InAssignProp, [&] { PropColAssignBool(fCol, Id, Value, fClient); });
}

// ---- the counters

std::u16string CountersText(int Total, int Second) {
  auto num = [](int v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  };
  return num(Total) + u" / " + num(Second);
}

bool ShownCountVisible(int Shown, int Total) { return Shown != Total; }
