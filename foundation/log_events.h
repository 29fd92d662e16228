#pragma once
// Log events. Code that reports its work posts a TLogEvent: an event ID that
// selects a template of the message table and a chain of typed arguments,
// turned into text only when a watcher shows or writes the event. Watchers
// (the accounts' log thread, task views) register with a filter by account,
// task and category, and take the events that match on their own thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "platform/object.h"

// Raised when a template does not fit its arguments.
PELLAM_EXCEPTION_CLASS(EConvertError, Exception);

// Value types of an argument (its FType mod 16).
enum TLogValueType : int { lvtString = 1, lvtInteger = 2, lvtBoolean = 3, lvtDateTime = 4, lvtStringList = 5 };

// Argument kinds with a meaning of their own here.
inline constexpr int kLogKindSystemError = 11;
inline constexpr int kLogKindAddressList = 13;
inline constexpr int kLogKindSuccess = 17;
inline constexpr int kLogKindAccountName = 18;
inline constexpr int kLogKindSecurityResult = 22;

// Format argument types, numbered and named as the argument dump of a failed
// conversion shows them; a log argument gives vtInt64 or vtUnicodeString.
enum TVarType : int {
  vtInteger = 0, vtBoolean, vtChar, vtExtended, vtString, vtPointer, vtPChar, vtObject, vtClass, vtWideChar,
  vtPWideChar, vtAnsiString, vtCurrency, vtVariant, vtInterface, vtWideString, vtInt64, vtUnicodeString
};
struct TVarRec {
  int VType = vtInt64;
  std::int64_t VInt64 = 0;
  std::u16string VText;
};

// One argument of an event. FType div 16 is its kind, FType mod 16 its value type.
class TLogArgument : public TObject {
public:
  TLogArgument(int AType, std::unique_ptr<TLogArgument> ANext) : FType(AType), FNext(std::move(ANext)) {}
  int Kind() const { return FType / 16; }
  int ValueType() const { return FType % 16; }
  // Fills a format argument with the value (texts are made once and kept).
  virtual void SetVarRec(TVarRec &V) = 0;
  // The value alone (not the type code); true when all of it was written or read.
  virtual bool SaveToStream(TStream &S) = 0;
  virtual bool LoadFromStream(TStream &S) = 0;

  int FType;
  // The next argument while a chain is being built.
  std::unique_ptr<TLogArgument> FNext;
};

class TLogArgString : public TLogArgument {
public:
  TLogArgString(int Kind, std::u16string AValue, std::unique_ptr<TLogArgument> ANext)
      : TLogArgument(Kind * 16 + lvtString, std::move(ANext)), Value(std::move(AValue)) {}
  void SetVarRec(TVarRec &V) override;
  bool SaveToStream(TStream &S) override;
  bool LoadFromStream(TStream &S) override;
  std::u16string Value, ValueS;
};

class TLogArgInteger : public TLogArgument {
public:
  TLogArgInteger(int Kind, std::int64_t AValue, std::unique_ptr<TLogArgument> ANext)
      : TLogArgument(Kind * 16 + lvtInteger, std::move(ANext)), Value(AValue) {}
  void SetVarRec(TVarRec &V) override;
  bool SaveToStream(TStream &S) override;
  bool LoadFromStream(TStream &S) override;
  std::int64_t Value;
  std::u16string StringRepresentation;
};

class TLogArgBoolean : public TLogArgument {
public:
  TLogArgBoolean(int Kind, bool AValue, std::unique_ptr<TLogArgument> ANext)
      : TLogArgument(Kind * 16 + lvtBoolean, std::move(ANext)), Value(AValue) {}
  void SetVarRec(TVarRec &V) override;
  bool SaveToStream(TStream &S) override;
  bool LoadFromStream(TStream &S) override;
  bool Value;
  std::u16string StringRepresentation;
};

class TLogArgDateTime : public TLogArgument {
public:
  TLogArgDateTime(int Kind, const TDateTimeEx &AValue, std::unique_ptr<TLogArgument> ANext)
      : TLogArgument(Kind * 16 + lvtDateTime, std::move(ANext)), Value(AValue) {}
  void SetVarRec(TVarRec &V) override;
  bool SaveToStream(TStream &S) override;
  bool LoadFromStream(TStream &S) override;
  TDateTimeEx Value;
  std::uint16_t Reserved = 0;  // the two bytes after the offset in the stream form, kept as read
  std::u16string StringRepresentation;
};

class TLogArgStringList : public TLogArgument {
public:
  TLogArgStringList(int Kind, std::unique_ptr<TLogArgument> ANext)
      : TLogArgument(Kind * 16 + lvtStringList, std::move(ANext)) {}
  void SetVarRec(TVarRec &V) override;
  bool SaveToStream(TStream &S) override;
  bool LoadFromStream(TStream &S) override;
  std::u16string Value;  // the text, made on first use
  TStringList ValueS;
};

// Argument constructors: each returns a new argument whose FNext is Next, so
// that nested calls build a chain whose head is the outermost call.
std::unique_ptr<TLogArgument> LogArgInt(int Kind, std::unique_ptr<TLogArgument> Next, std::int64_t Value);
std::unique_ptr<TLogArgument> LogArgBool(int Kind, bool Value, std::unique_ptr<TLogArgument> Next = nullptr);
std::unique_ptr<TLogArgument> LogArgDateTime(int Kind, const TDateTimeEx &Value,
                                             std::unique_ptr<TLogArgument> Next = nullptr);
// The 8-bit value is read in the legacy ANSI code page.
std::unique_ptr<TLogArgument> LogArgAnsiStr(int Kind, const std::string &Value,
                                            std::unique_ptr<TLogArgument> Next = nullptr);
std::unique_ptr<TLogArgument> LogArgStr(int Kind, const std::u16string &Value,
                                        std::unique_ptr<TLogArgument> Next = nullptr);
// The lines are copied; address lists (kinds 2 and 13) show international
// domain names in Unicode.
std::unique_ptr<TLogArgument> LogArgStrings(int Kind, const TStrings &Lines,
                                            std::unique_ptr<TLogArgument> Next = nullptr);

// The bits of an event's type that make it an error.
inline constexpr int kLogEventErrorBits = 0x11;

// One event. It lives while anyone holds it: the creator's reference ends
// with Dispatch, each watcher's when it takes the event.
class TLogEvent : public TObject {
public:
  TLogEvent() = default;
  TLogEvent(const TLogEvent &) = delete;
  TLogEvent &operator=(const TLogEvent &) = delete;

  void Hold() { ReferenceCounter.fetch_add(1); }
  // Frees the event at the last release; answers whether it did.
  bool Release();
  // Hands the event to every matching watcher and releases the creator's reference.
  bool Dispatch();
  // The message text, made once: the template filled with the arguments.
  // Raises EConvertError when the template does not fit them.
  std::u16string FormatMessage();
  // " <short date>, hh:nn:ss: <category prefix><message>"; the leading blank
  // is the place of the line's type character.
  std::u16string GetLogString();

  int Count() const { return static_cast<int>(Arguments.size()); }
  TLogArgument *Argument(int I) const { return Arguments[static_cast<std::size_t>(I)].get(); }

  std::atomic<int> ReferenceCounter{1};
  TObject *FUser = nullptr;           // the account, or none
  const void *FAppData = nullptr;     // the task that logged, or none
  int FEventID = 0;
  int FEventType = 0;                 // bit set; bits 0x11 are errors
  int FEventCategory = 0;
  TFileTime FTimeGenerated = 0;       // UTC
  TFileTime FTimeWritten = 0;
  std::u16string FFormattedMessage;
  std::vector<std::unique_ptr<TLogArgument>> Arguments;
};

// The template of an event ID ("???" above the table).
std::u16string EventTemplate(int EventID);
// Event IDs 0 to kEventIDCount - 1 have a template; the message number of
// an event's template, -1 for an ID outside the table.
inline constexpr int kEventIDCount = 148;
int EventMessageID(int EventID);
// The log prefix of a category ("FETCH - "; empty for unknown ones).
std::u16string EventCategoryPrefix(int Category);

// A subscriber: unset account or task, or category 0, match any.
class TEventWatcher : public TObject {
public:
  TEventWatcher(TObject *AUser, const void *AAppData, int AEventTypeMask, int AEventCategory, HWND AWindowHandle,
                std::uint32_t AMessage, TEventHandle AEventHandle);
  // Releases every event still held.
  ~TEventWatcher() override;
  TEventWatcher(const TEventWatcher &) = delete;
  TEventWatcher &operator=(const TEventWatcher &) = delete;

  // The notification after an event was added: signals the event handle and
  // posts the message once until the window takes the events.
  virtual void AddEvent(TLogEvent *AEvent);
  // The held events in arrival order, taken out of the list (the caller
  // releases each) and clears MessageSent.
  std::vector<TLogEvent *> TakeEvents();

  TObject *FUser;
  const void *FAppData;
  int FEventTypeMask;  // kept for the subscriber; dispatch does not test it
  int FEventCategory;
  TPellamCriticalSection EventsLock;
  std::vector<TLogEvent *> Events;
  TEventHandle HNotifyEvent;
  HWND HNotifyWnd;
  std::uint32_t FMessage;
  std::atomic<bool> MessageSent{false};
};

// Registers a watcher (the caller owns it and unregisters it before freeing it).
std::unique_ptr<TEventWatcher> RegisterEventWatcher(TObject *AUser, const void *AAppData, int AEventTypeMask,
                                                    TEventHandle AEventHandle, std::uint32_t AMessage,
                                                    HWND AWindowHandle, int AEventCategory);
bool UnregisterEventWatcher(TEventWatcher *Watcher);
// The watcher while it is registered, else nullptr.
TEventWatcher *FindEventWatcher(TEventWatcher *Watcher);

// A new event with the arguments of the chain (in chain order, taken over)
// and, for an account, its name as a last argument of kind 18.
TLogEvent *CreateLogEvent(TObject *Account, const void *Task, int EventType,
                          std::unique_ptr<TLogArgument> Arguments, int EventID, int Category);
// The logging call of the whole program. Events of a test account are
// dropped (false; the chain stays with the caller).
bool PostLogEvent(TObject *Account, const void *Task, int EventType, std::unique_ptr<TLogArgument> &&Arguments,
                  int EventID, int Category);

// What log events need of higher subsystems; the defaults answer neutrally.
struct TLogEventServices {
  std::function<bool(TObject *Account)> IsTestAccount = [](TObject *) { return false; };
  std::function<std::u16string(TObject *Account)> AccountName = [](TObject *) { return std::u16string(); };
  // The message-security layer's text for a result code.
  std::function<std::u16string(std::int64_t Code)> SecurityResultText = [](std::int64_t) {
    return std::u16string(u"???");
  };
  // One line of an address list (8-bit, in the legacy ANSI code page) with its
  // international domain names in Unicode; unset: the line read in that code page.
  std::function<std::u16string(const std::string &AnsiLine)> DecodeAddressLine;
};
TLogEventServices &LogEventServices();

// Frees the list of watchers (the step "FinalizexLog").
void FinalizexLog();
