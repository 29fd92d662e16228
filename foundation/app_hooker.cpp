#include "foundation/app_hooker.h"

#include "foundation/hook_tables.h"

#include <sys/stat.h>

#include <mutex>

#include "foundation/gui_app.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/shell_exec.h"
#include "foundation/startup_mgr.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/process.h"
#include "platform/utf.h"

#ifndef PELLAM_WEBSITE_URL
#define PELLAM_WEBSITE_URL ""
#endif

namespace {
// The edition that has none of its own: the main window is not created.
class TPlainHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {}
};

// Function-local so that an edition unit may register its class from its own
// static initialiser, whatever the order in which units initialise.
struct THookerState {
  std::mutex Lock;
  THookerFactory Factory;
  std::unique_ptr<TApplicationHooker> Hooker;
  bool LanguageChecked = false;
  std::u16string Website = Utf8ToUtf16(PELLAM_WEBSITE_URL);
};
THookerState &State() {
  static THookerState state;
  return state;
}

std::atomic<bool> gSessionEnding{false};
std::atomic<int> gQueryEndSessionCount{0};

constexpr std::uint32_t kMsgPostCommand = 3071;

void RunProcs(std::vector<TProcToCallOnExit> &Procs) {
  for (TProcToCallOnExit &p : Procs)
    if (p.Proc) p.Proc();
}

bool IsFile(const std::string &Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The local help the program ships: a file "help/<topic>.html" or the
// folder's "help/index.html" beside the program; empty when there is none.
std::u16string LocalHelpPage(std::intptr_t Topic) {
  const std::string dir = GetProgramDir() + "help/";
  const std::string topic = dir + std::to_string(Topic) + ".html", index = dir + "index.html";
  if (IsFile(topic)) return Utf8ToUtf16(topic);
  if (IsFile(index)) return Utf8ToUtf16(index);
  return std::u16string();
}

void InitializeAbstractHooker() { GetAppHooker()->RegisterPopStoreHooks(); }

void DoneAppHooker() {
  GuiApplication().SetMessageHook(nullptr);
  FreeAppHooker();
}

TStartupRegistration gInitializeAbstractHooker(InitializeAbstractHooker, slmStartImmediately, 245,
                                               u"InitializeAbstractHooker");
TStartupRegistration gDoneAppHooker(DoneAppHooker, slmShutdown, 19925, u"DoneAppHooker");
}  // namespace

TApplicationHooker::~TApplicationHooker() {
  // A destructor must not throw: a failing procedure ends the list.
  try {
    AfterFinalize();
  } catch (...) {
    // Nothing can be reported from the hooker's end: the rest of the list is dropped.
  }
}

void TApplicationHooker::RegisterPopStoreHooks() { AppHookerServices().RegisterPopStoreHooks(); }

void TApplicationHooker::ApplicationTitle(std::u16string &Title) {
  Title = GetProductName();
  if (Title.empty()) Title = u"Pellam";
}

void TApplicationHooker::GetVersionForSplashScreen(std::u16string &Text) {
  Text = TrimW(FormatW(GetLngString(3576), {ShortenFileVersion(GetFileVersionText()),
                                            static_cast<int>(sizeof(void *) * 8)}));
}

void TApplicationHooker::BeforeFinalize() {
  RunProcs(fProcToCallOnExitBeforeFinalize);
  fObjectsToFreeOnExitBeforeFinalize.clear();
}

void TApplicationHooker::AfterFinalize() {
  RunProcs(fProcToCallOnExitAfterFinalize);
  fObjectsToFreeOnExitAfterFinalize.clear();
}

void TApplicationHooker::StartupCheckLanguage() {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().LanguageChecked) return;
    State().LanguageChecked = true;
  }
  std::vector<std::u16string> params;
  for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
  ChooseStartupLanguage(params, GetLanguageFileName(), kDefaultLanguage);
}

int TApplicationHooker::GetAvailableLanguages(std::vector<int> &List) {
  const std::size_t before = List.size();
  ListAvailableLanguages(List);
  return static_cast<int>(List.size() - before);
}

int TApplicationHooker::EditUser(TObject *Account, TObject *Owner, const std::u16string &Value) {
  auto &edit = AppHookerServices().EditAccount;
  return edit && edit(Account, Owner, Value) ? 1 : 0;
}

void TApplicationHooker::PostCommand(WPARAM Command, LPARAM Data) {
  PostMessageSafe(MainWindowHooks().MessageTarget(), kMsgPostCommand, Command, Data);
}

bool TApplicationHooker::FormHelp(std::uint16_t Command, std::intptr_t Data, bool &CallHelp) {
  OpenHelp(Command, Data);
  CallHelp = false;
  return true;
}

bool TApplicationHooker::MainWindowMsgHook(TWindowMessage &Message, LRESULT &Result) {
  AppHookerServices().ReleaseDeferredObjects();
  switch (Message.Msg) {
    case WM_QUERYENDSESSION:
      if (!AppHookerServices().HasMainForm()) return false;
      ++gQueryEndSessionCount;
      Result = (Message.LParam & ENDSESSION_CLOSEAPP) || AppHookerServices().MainFormCloseQuery() ? 1 : 0;
      return true;
    case WM_ENDSESSION:
      gSessionEnding = true;
      if (Message.WParam != 0)
        AppHookerServices().CloseMainForm();
      else
        PostMessage(MainWindowHooks().MessageTarget(), WM_CLOSE, 0, 0);
      Result = 0;
      return true;
    default: return MainWindowHooks().HandleRequest(Message, Result);
  }
}

void TApplicationHooker::OpenURL(const std::u16string &Address) {
  ShellOpen(MainWindowHooks().MessageTarget(), Address);
}

void SetAppHookerClass(THookerFactory Factory) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Factory = std::move(Factory);
}

TApplicationHooker *GetAppHooker() {
  std::lock_guard<std::mutex> guard(State().Lock);
  if (!State().Hooker) State().Hooker = State().Factory ? State().Factory() : std::make_unique<TPlainHooker>();
  return State().Hooker.get();
}

void FreeAppHooker() {
  std::unique_ptr<TApplicationHooker> old;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    old = std::move(State().Hooker);
  }
}

PL_HOOK_TABLE(TAppHookerServices, AppHookerServices)

bool SessionEnding() { return gSessionEnding; }
int QueryEndSessionCount() { return gQueryEndSessionCount; }

void EndSessionBySignal() {
  gSessionEnding = true;
  GuiApplication().Terminate();
}

int ChooseStartupLanguage(const std::vector<std::u16string> &Params, const std::u16string &LanguageFile,
                          int Default) {
  int chosen = Default;
  for (const std::u16string &p : Params) {
    const std::u16string head = UpperCaseW(p.substr(0, 5));
    if (head != u"/LNG=" && head != u"-LNG=") continue;
    const std::u16string digits = TrimW(p.substr(5, 2));
    bool number = !digits.empty();
    for (char16_t c : digits) number = number && c >= u'0' && c <= u'9';
    if (!number) {
      chosen = Default;
      continue;
    }
    chosen = std::stoi(Utf16ToUtf8(digits));
    break;
  }
  std::vector<int> offered;
  ListAvailableLanguagesInFile(LanguageFile, offered);
  for (int l : offered)
    if (l == chosen) {
      LoadLanguageFromFile(LanguageFile, chosen);
      break;
    }
  return chosen;
}

std::u16string MakerWebsite() {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Website;
}

void SetMakerWebsite(std::u16string Address) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Website = std::move(Address);
}

std::u16string OnlineHelpUrl(int Language, std::intptr_t Topic) {
  const std::u16string site = MakerWebsite();
  if (site.empty()) return site;
  // Joined, not formatted: the site's address may hold "%" escapes.
  const std::string topic = std::to_string(Topic);
  return site + u"pellamhelp.php?lang=" + GetLanguageCode(Language) + u"&topic=" +
         std::u16string(topic.begin(), topic.end());
}

void OpenHelp(std::uint16_t Command, std::intptr_t Data) {
  if (Command == HELP_QUIT || Command == HELP_SETPOPUP_POS) return;
  const std::intptr_t topic = Command == HELP_CONTEXT ? Data : 0;
  const int language = CurrentLanguage();
  const bool served = language == 0 || language == 1 || language == 5 || language == 7 || language == 8 ||
                      language == 41;
  std::u16string address = served ? OnlineHelpUrl(language, topic) : LocalHelpPage(topic);
  if (address.empty()) address = served ? LocalHelpPage(topic) : OnlineHelpUrl(language, topic);
  if (!address.empty())
    GetAppHooker()->OpenURL(address);
  else
    GetAppHooker()->ShowProgramHelp();
}
