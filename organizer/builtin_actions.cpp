/*
 * Carries out the scheduler's built-in actions: it starts programs, releases postponed messages
 * and asks for the message analysis. For a program, the command line is split first and the linked
 * documents and persons are put into the finished arguments, so their text cannot form new ones;
 * the exit code can then stop the actions that follow. For postponed messages,
 * CreateDelayedSendEvent stores a one-shot event whose TSendMsgsAction later passes its links
 * through the re-send event, clears the parked flags and posts a send request. Work for the main
 * window is posted as messages, and the event list is reached through GlobalEventList.
 */
#include "organizer/builtin_actions.h"

#include <algorithm>
#include <mutex>

#include "filters/engine/msg_source_ops.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "model/url_containers.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "net/tasks/postpone_text.h"
#include "net/tasks/task_executor.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/time_template.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// Stands in for the reference number when the list is not one number. With the list "x", exit code
// 0 under siGreater compares as 0 > -10000 and stops.
constexpr std::int32_t kNoNumber = -10000;

bool IsDigitW(char16_t C) { return C >= u'0' && C <= u'9'; }

// The non-empty lines of a linked list.
std::vector<std::u16string> LinkLines(const std::u16string &Text) {
  // Blank lines take no number: of the lines "a", "" and "b", the marker %2 gives "b". Trimming
  // serves the test alone; a kept line retains its own blanks.
  std::vector<std::u16string> lines;
  for (std::u16string &line : SplitLinesW(Text))
    if (!TrimW(line).empty()) lines.push_back(std::move(line));
  return lines;
}

std::u16string JoinBlank(const std::vector<std::u16string> &Items) {
  std::u16string r;
  for (const std::u16string &s : Items) r += (r.empty() ? u"" : u" ") + s;
  return r;
}

// Replaces the markers of one argument.
std::u16string ExpandArgument(const std::u16string &Arg, const std::vector<std::u16string> &Docs,
                              const std::vector<std::u16string> &Persons) {
  std::u16string out;
  // One pass over the argument. Inserted text goes straight to out and is not scanned, so a
  // document named "%2" stays "%2".
  for (std::size_t i = 0; i < Arg.size(); ++i) {
    const char16_t c = Arg[i];
    if (c != u'%' && c != u'@') {
      out += c;
      continue;
    }
    // Tested before the digits, so "%%1" gives the text "%1" and not a document.
    if (i + 1 < Arg.size() && Arg[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    // One or two digits give the number; a marker without one inserts nothing.
    int n = -1;
    // At most two digits are taken: "%12" is document 12, and "%123" is document 12 followed by
    // the character 3.
    if (i + 1 < Arg.size() && IsDigitW(Arg[i + 1])) {
      n = Arg[i + 1] - u'0';
      ++i;
      if (i + 1 < Arg.size() && IsDigitW(Arg[i + 1])) {
        n = n * 10 + (Arg[i + 1] - u'0');
        ++i;
      }
    }
    const std::vector<std::u16string> &lines = c == u'%' ? Docs : Persons;
    // A number past the last line inserts nothing, just as a marker without a number does; the
    // argument itself remains.
    if (n == 0)
      out += JoinBlank(lines);
    else if (n > 0 && static_cast<std::size_t>(n) <= lines.size())
      out += lines[static_cast<std::size_t>(n) - 1];
  }
  return out;
}

}  // namespace

std::u16string PersonForCommandLine(const std::u16string &Line) {
  std::unique_ptr<TURLContainer> url = CreateURLContainer(TrimW(Line));
  // Other kinds of link, and text that gives no container at all, are returned as they came, with
  // their outer blanks.
  if (!dynamic_cast<TURLAddrBook *>(url.get())) return Line;
  const std::u16string name = TrimW(url->GetWStr(urlv::User)), addr = TrimW(url->GetWStr(urlv::To));
  if (addr.empty()) return Line;
  // A name that merely repeats the address is left out, so the result is the bare mailto form.
  if (name.empty() || name == addr) return u"mailto:" + addr;
  return u"mailto:" + name + u" <" + addr + u">";
}

std::vector<std::u16string> ExpandCommandLine(const std::u16string &CommandLine, const std::u16string &Docs,
                                              const std::u16string &Persons) {
  const std::vector<std::u16string> docs = LinkLines(Docs);
  std::vector<std::u16string> persons = LinkLines(Persons);
  for (std::u16string &p : persons) p = PersonForCommandLine(p);
  std::vector<std::u16string> args;
  for (const std::u16string &arg : SplitCommandLine(CommandLine)) {
    // Compared after the split, so a quoted "%0" counts too. With no linked lines it adds no
    // argument at all, while "%1" would leave an empty one.
    if (arg == u"%0" || arg == u"@0") {
      const std::vector<std::u16string> &all = arg[0] == u'%' ? docs : persons;
      args.insert(args.end(), all.begin(), all.end());
      continue;
    }
    args.push_back(ExpandArgument(arg, docs, persons));
  }
  return args;
}

std::vector<std::int32_t> ParseResultList(const std::u16string &Text) {
  bool digit = false;
  for (char16_t c : Text) {
    if (IsDigitW(c))
      digit = true;
    else if (c != u' ' && c != u'+' && c != u'-' && c != u',')
      return {};
  }
  if (!digit) return {};
  std::vector<std::int32_t> numbers;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = Text.find(u',', from);
    // The field between two commas; for the last one the rest of the text is taken.
    const std::u16string field = TrimW(Text.substr(from, comma == std::u16string::npos ? std::u16string::npos : comma - from));
    std::size_t pos = 0;
    bool negative = false;
    // Takes at most one sign and steps past it, so "+4" gives 4 and "-3" gives -3.
    if (pos < field.size() && (field[pos] == u'+' || field[pos] == u'-')) negative = field[pos++] == u'-';
    // An empty field or a lone sign spoils the whole list: "1," and "1,,2" both give no numbers.
    if (pos == field.size()) return {};
    std::int64_t v = 0;
    for (; pos < field.size(); ++pos) {
      // Catches signs and blanks inside a number, such as "1-2" or "1 2", which the first check
      // let through.
      if (!IsDigitW(field[pos])) return {};
      v = v * 10 + (field[pos] - u'0');
      // Checked after each digit, so v cannot overflow however long the field is. 2147483648 must
      // still pass here because with a minus it is the smallest 32-bit value.
      if (v > 2147483648LL) return {};
    }
    if (negative) v = -v;
    // Without the minus, 2147483648 does not fit and the list is refused.
    if (v > 2147483647LL) return {};
    numbers.push_back(static_cast<std::int32_t>(v));
    if (comma == std::u16string::npos) break;
    from = comma + 1;
  }
  return numbers;
}

bool ExitCodeStops(int Code, std::int32_t StopIf, const std::u16string &StopList) {
  // Relies on the order of TStopIf: the four comparisons with a single number come before the two
  // list conditions.
  if (StopIf >= siEqual && StopIf <= siSmaller) {
    const std::vector<std::int32_t> list = ParseResultList(StopList);
    // Two numbers are as unusable here as none, so siEqual with "0,1" does not stop on exit code
    // 0.
    const std::int32_t ref = list.size() == 1 ? list.front() : kNoNumber;
    switch (StopIf) {
      case siEqual: return Code == ref;
      case siNotEqual: return Code != ref;
      case siGreater: return Code > ref;
      default: return Code < ref;
    }
  }
  const std::vector<std::int32_t> list = ParseResultList(StopList);
  const bool inList = std::find(list.begin(), list.end(), Code) != list.end();
  // A value outside the enum is treated as siNotOneOf. An unreadable list is empty: siOneOf then
  // stops on no code, siNotOneOf on any.
  return StopIf == siOneOf ? inList : !inList;
}

// ---- Start a program

std::function<bool(TObject *, TRunSettings &)> &TAppStartAction::EditHook() {
  static std::function<bool(TObject *, TRunSettings &)> f;
  return f;
}

std::u16string TAppStartAction::GetNameW() const { return GetLngString(2082); }

TTPropertyArray TAppStartAction::PropertyIndex() {
  return {PropertyRecord(u"Program", asvProgram, 0),
          PropertyRecord(u"CommandLine", asvCommandLine, 0),
          PropertyRecord(u"StartMode", asvStartMode, dvtInteger),
          PropertyRecord(u"Detached", asvDetached, dvtBoolean),
          PropertyRecord(u"WaitCompletion", asvWaitCompletion, dvtBoolean),
          PropertyRecord(u"StopOthers", asvStopOthers, dvtBoolean),
          PropertyRecord(u"StopIf", asvStopIf, dvtInteger),
          PropertyRecord(u"StopList", asvStopList, 0),
          PropertyRecord(u"CommandLineUTF7", asvCommandLineUTF7, 0)};
}

std::u16string TAppStartAction::CommandLine() {
  // UTF-7 is pure ASCII, so the change from wide text to bytes loses nothing.
  const std::string utf7 = Utf16ToUtf8(GetWStr(asvCommandLineUTF7));
  std::u16string cmd = utf7.empty() ? std::u16string() : XlatTables().UTF7ToWide(utf7);
  // The older pair is joined by a blank; trimming removes it again when either part is empty.
  if (cmd.empty()) cmd = TrimW(GetWStr(asvProgram) + u" " + GetWStr(asvCommandLine));
  return cmd;
}

TRunSettings TAppStartAction::Settings() {
  TRunSettings s;
  s.CommandLine = CommandLine();
  s.StartMode = GetInt(asvStartMode);
  s.Detached = GetBool(asvDetached);
  s.WaitCompletion = GetBool(asvWaitCompletion);
  s.StopOthers = GetBool(asvStopOthers);
  // A missing value has to be told apart from a stored 0, which means siEqual.
  s.StopIf = FindType(asvStopIf) < 0 ? static_cast<std::int32_t>(siNotEqual) : GetInt(asvStopIf);
  s.StopList = GetWStr(asvStopList);
  return s;
}

void TAppStartAction::SetSettings(const TRunSettings &S) {
  // The older program and argument values are left alone, since CommandLine prefers this one
  // whenever it decodes to some text.
  SetWStr(asvCommandLineUTF7, Utf8ToUtf16(XlatTables().WideToUTF7(S.CommandLine)));
  SetInt(asvStartMode, S.StartMode);
  SetBool(asvDetached, S.Detached);
  SetBool(asvWaitCompletion, S.WaitCompletion);
  SetBool(asvStopOthers, S.StopOthers);
  SetInt(asvStopIf, S.StopIf);
  SetWStr(asvStopList, S.StopList);
}

bool TAppStartAction::Edit(TObject *AOwner) {
  if (!EditHook()) return false;
  // The dialog works on a copy, so a cancelled edit leaves the action as it was.
  TRunSettings s = Settings();
  if (!EditHook()(AOwner, s)) return false;
  SetSettings(s);
  return true;
}

void TAppStartAction::Execute(bool &Stop) {
  try {
    const std::vector<std::u16string> args =
        ExpandCommandLine(CommandLine(), GetWStr(taLinkDocs), GetWStr(taLinkAddrs));
    if (args.empty() || args.front().empty()) return;
    // The program itself is the user's own text: a linked document, which may
    // come from a message, never names the program that runs.
    const std::vector<std::u16string> raw = SplitCommandLine(CommandLine());
    // Looks at the program before expansion, where the marker is still visible. One marker
    // character anywhere in the name is enough to refuse it, even a doubled one.
    if (raw.empty() || raw.front().find_first_of(u"%@") != std::u16string::npos) return;
    std::vector<std::string> argv;
    for (const std::u16string &a : args) argv.push_back(Utf16ToUtf8(a));
    const long pid = StartChildProcess(argv, GetBool(asvDetached));
    if (pid <= 0) return;
    // Without waiting there is no exit code, so Stop stays as the caller set it.
    if (!GetBool(asvWaitCompletion)) {
      // The main window collects the exit; without one it is collected here.
      if (!PostMessage(LogWindowServices().MainWindow(), WM_MAIN_REQUEST, kRequestReapChild,
                       static_cast<LPARAM>(pid)))
        ReapChildProcess(pid);
      return;
    }
    // Blocks this thread until the program ends, which is why NeedsNewThread answers true for such
    // an action.
    const int code = WaitForChildProcess(pid);
    // Settings is asked for StopIf so that a missing value counts as siNotEqual.
    if (GetBool(asvStopOthers)) Stop = ExitCodeStops(code, Settings().StopIf, GetWStr(asvStopList));
  } catch (const std::exception &E) {
    WriteExLog(u"AppStartAction", u"Execute", &E);
  }
}

// ---- Send messages

std::u16string TSendMsgsAction::GetNameW() const { return GetLngString(3046); }

namespace {

// The position of the account in the accounts list; -1 when it is not there.
std::intptr_t AccountPosition(TUser *U) {
  // The list is locked for the whole search, because its positions could shift under the loop.
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  const std::vector<TUser *> &l = UsersList();
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i] == U) return static_cast<std::intptr_t>(i);
  return -1;
}

// Clears the parked flag of the message of a link and asks the main window
// to send it; a link whose folder or message is gone is skipped.
void ReleaseMessage(const std::u16string &Link) {
  std::unique_ptr<TURLContainer> url = CreateURLContainer(Link);
  if (!dynamic_cast<TURLMsgID *>(url.get())) return;
  TUser *root = RootUser();
  TMailFolder *F = root ? root->FindFolder(url->GetWStr(urlv::Folder)) : nullptr;
  if (!F || !F->User) return;
  std::int32_t index = -1;
  // A copy of the entry, so that its flags and ids can still be used once the session is closed.
  TFolderEntry entry;
  {
    TFolderSession base(F, TSessionKind::Read);
    if (!base) return;
    // The link's path counts as a base id when it is held as an integer; otherwise the message is
    // sought by its Message-ID.
    const std::int32_t uid =
        url->FindType(urlv::Path) == dvtInteger ? url->GetInt(urlv::Path) : -1;
    if (uid > 0) index = base->FindBaseUID(static_cast<std::uint32_t>(uid));
    // The link carries the id without the angle brackets under which the folder looks it up.
    if (index < 0) index = base->FindMsgID("<" + Utf16ToUtf8(TrimW(url->GetWStr(urlv::MsgID))) + ">");
    if (index < 0) return;
    entry = base->Entry(index);
  }
  // A message marked as deleted is still found in the folder, but must not be sent.
  if (entry.Flags & mmflag::Deleted) return;
  if (std::unique_ptr<TMailMessageAction> a = F->GetMessageAction(u"flag")) {
    a->AddFolderIdx(F, index, static_cast<std::int32_t>(entry.BaseUID), static_cast<std::int32_t>(entry.ServerUID));
    a->SetDword(stdv::FlagsOff, mmflag::Parked);
    // The run is waited for, so the flag is dealt with before the send request below is posted.
    // The action still belongs to a, which frees it.
    StdActionRunner()(a.get(), emaWait | emaKeep);
  }
  const std::intptr_t account = AccountPosition(F->User);
  if (account >= 0)
    PostMessage(LogWindowServices().MainWindow(), kMsgSendQueuedMessage, static_cast<WPARAM>(account),
                static_cast<LPARAM>(index));
}

}  // namespace

void TSendMsgsAction::Execute(bool &) {
  const std::u16string links = GetWStr(taLinkDocs);
  TEventList *list = GlobalEventList();
  if (TrimW(links).empty() || !list) return;
  try {
    // The links to release are those the re-send event answers, not simply the ones this action
    // holds.
    for (const std::u16string &link : list->AddMailToReSendTask(links)) ReleaseMessage(link);
  } catch (const std::exception &E) {
    WriteExLog(u"SendMsgsAction", u"Execute", &E);
  }
}

// ---- Analyze messages

std::u16string TAnalyzeMsgsAction::GetNameW() const { return GetLngString(3458); }

void TAnalyzeMsgsAction::Execute(bool &) {
  PostMessage(LogWindowServices().MainWindow(), kMsgAnalysisRequest, kAnalysisStart, 0);
}

// ---- Delayed sending

TTimeTemplate *CreateDelayedSendEvent(TEventList &List, const std::u16string &Links,
                                      const std::u16string &PostponeText, const std::u16string &Description,
                                      TDateTime Now) {
  TTimeTemplate t;
  t.SetDescription(Description);
  t.SetBool(ttvCatchUp, true);
  t.SetBool(ttvRunMissed, true);
  t.SetBool(ttvOneShot, true);
  t.SetRecur(false);
  const TFileTime start = DateTimeToFT(CalcPostponeTime(PostponeText, Now));
  t.SetStart(start);
  // The start and the time of day come from the same value and must agree.
  t.SetTimeAt(TimeOfDayFT(start));
  t.SetDuration(1);
  t.SetDurationType(tttbSec);
  t.SetLinkDocs(Links);
  t.AddAction(std::make_unique<TSendMsgsAction>(), false);
  // Has to follow AddAction and come before UpdateEvent, which takes t as it stands.
  t.SaveActions();
  return List.UpdateEvent(&t);
}

void InstallDelayedSendServices() {
  OrganizerServices().AddDelayedSendEvent = [](const std::u16string &Url, const std::u16string &Delay,
                                               const std::u16string &Title) -> std::shared_ptr<TTimeTemplateRef> {
    // Looked up at each call, so the slots can be filled before the list exists and follow it when
    // it is replaced.
    TEventList *list = GlobalEventList();
    if (!list) return nullptr;
    TTimeTemplate *e = CreateDelayedSendEvent(*list, Url, Delay, Title, FTToDateTime(LocalNowFT()));
    if (!e) return nullptr;
    auto ref = std::make_shared<TTimeTemplateRef>();
    ref->StoredID = static_cast<std::int32_t>(e->StoredID);
    return ref;
  };
  OrganizerServices().RemoveDelayedSendEvent = [](std::int32_t StoredID) {
    TEventList *list = GlobalEventList();
    if (!list || StoredID <= 0) return;
    // An id whose event has already gone, or that belongs to another kind of item, is passed over.
    if (auto *e = dynamic_cast<TTimeTemplate *>(list->ItemByDwordID(static_cast<std::uint32_t>(StoredID))))
      list->DeleteEvent(e);
  };
}
