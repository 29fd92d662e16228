#pragma once
// The scheduler's built-in actions: starting a program with the event's
// linked documents and persons (1), releasing messages whose sending was
// postponed (12) and starting the message analysis (13); and the one-shot
// event that releases a postponed message when its time comes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "organizer/time_actions.h"

class TEventList;
class TTimeTemplate;

// Values of the "Start a program" action. The command line is kept as UTF-7
// in asvCommandLineUTF7; older events hold it as program and arguments.
constexpr std::int32_t asvProgram = 2, asvCommandLine = 3, asvStartMode = 4, asvDetached = 5,
                       asvWaitCompletion = 6, asvStopOthers = 7, asvStopIf = 8, asvStopList = 9,
                       asvCommandLineUTF7 = 10;

// How the exit code is compared with the stop list.
enum TStopIf : std::int32_t { siEqual, siNotEqual, siGreater, siSmaller, siOneOf, siNotOneOf };

// Request 3071 code 29: the main window takes over a started program's
// process id (LParam) and collects its exit.
inline constexpr std::uintptr_t kRequestReapChild = 29;
// Message 3038: the main window sends the queue of the account at WParam
// for its Outbox message at LParam.
inline constexpr std::uint32_t kMsgSendQueuedMessage = 3038;
// Message 3154 with WParam 19: the main window starts the message analysis.
inline constexpr std::uint32_t kMsgAnalysisRequest = 3154;
inline constexpr std::uintptr_t kAnalysisStart = 19;

// The argument vector of a command line. The line is split into arguments
// first (at blanks outside double quotes, the quotes taken away); then in
// each argument %n stands for the n-th linked document (a line of Docs) and
// @n for the n-th linked person (a line of Persons), %0 and @0 for all of
// them separated by blanks, and %% and @@ for the characters. An argument
// that is exactly %0 or @0 becomes one argument per line. An inserted text
// never leaves its argument and is not read for markers again.
std::vector<std::u16string> ExpandCommandLine(const std::u16string &CommandLine, const std::u16string &Docs,
                                              const std::u16string &Persons);
// A linked person as a command line gets it: an address-book link becomes a
// mailto address ("mailto:Name <address>"), any other line stays as it is.
std::u16string PersonForCommandLine(const std::u16string &Line);

// The numbers of a result list ("0, 1, -3"): decimal integers separated by
// commas, blanks and signs allowed around them. Empty when the text holds
// any other character, no digit, or a field that is no number.
std::vector<std::int32_t> ParseResultList(const std::u16string &Text);
// Whether the exit code stops the event's remaining actions under StopIf
// with StopList; a list that is no single number compares as -10,000.
bool ExitCodeStops(int Code, std::int32_t StopIf, const std::u16string &StopList);

// The settings that the "Start a program" dialog edits.
struct TRunSettings {
  std::u16string CommandLine;
  std::int32_t StartMode = 0;  // 0 normal, 1 minimised, 2 maximised, 3 hidden; kept for the stored form
  bool Detached = false;
  bool WaitCompletion = false;
  bool StopOthers = false;
  std::int32_t StopIf = siNotEqual;
  std::u16string StopList;
};

class TAppStartAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TAppStartAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 1; }
  // A new action compares the exit code with "is not", as the dialog offers first.
  void Init() override { SetInt(asvStopIf, siNotEqual); }
  // The run-program dialog (EditHook) on the action's settings; true on OK.
  bool Edit(TObject *AOwner) override;
  // Starts the program; with WaitCompletion waits for it and lets its exit
  // code stop the actions after it, otherwise hands it to the main window.
  void Execute(bool &Stop) override;
  bool NeedsNewThread() override { return GetBool(asvWaitCompletion); }
  TTPropertyArray PropertyIndex() override;

  // The command line: the UTF-7 value decoded, else the older program and arguments.
  std::u16string CommandLine();
  TRunSettings Settings();
  void SetSettings(const TRunSettings &S);

  // The dialog of organizer/ui; unset: Edit answers false.
  static std::function<bool(TObject *Owner, TRunSettings &Settings)> &EditHook();
};

// Releases postponed messages: the links of the event's documents join the
// re-send event; every message of them still in its folder loses its parked
// flag and its account's queue is sent for it.
class TSendMsgsAction : public TZeroAction {
public:
  const char *ClassName() const override { return "TSendMsgsAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 12; }
  void Execute(bool &Stop) override;
};

// Asks the main window to start the message analysis.
class TAnalyzeMsgsAction : public TZeroAction {
public:
  const char *ClassName() const override { return "TAnalyzeMsgsAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 13; }
  void Execute(bool &Stop) override;
};

// Stores in List a one-shot event that releases the messages of Links at
// the time PostponeText gives from Now, and answers the stored event.
TTimeTemplate *CreateDelayedSendEvent(TEventList &List, const std::u16string &Links,
                                      const std::u16string &PostponeText, const std::u16string &Description,
                                      TDateTime Now);

// Fills OrganizerServices' delayed-send slots with the global events list.
void InstallDelayedSendServices();
