/*
 * Builds log events, hands them to watchers and turns them into readable text. PostLogEvent
 * creates an event from a chain of arguments and dispatches it. Dispatch queues it in every
 * matching watcher, with one reference each, and signals that watcher; the receiver empties the
 * queue with TakeEvents and releases what it took. Text is made only when asked for, from a
 * language template and the arguments, and is then kept. One lock guards the watcher registry,
 * another the texts made on first use, and each watcher has a third for its queue. After
 * FinalizexLog, events are dropped.
 */
#include "foundation/log_events.h"

#include "foundation/hook_tables.h"

#include <cstdio>
#include <mutex>

#include "foundation/charsets.h"
#include "foundation/lists.h"
#include "foundation/log_window_services.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Message numbers of the event templates, by event ID.
constexpr int kEventMessageIDs[kEventIDCount] = {
    1,    145,  442,  443,  444,  445,  446,  447,  448,  449,  472,  97,   474,  475,  478,  68,   480,  481,
    483,  484,  28,   557,  555,  62,   64,   63,   1680, 622,  65,   1068, 1070, 1069, 1067, 89,   66,   1473,
    1474, 1475, 1476, 1477, 1384, 71,   1367, 1368, 1370, 1369, 1120, 1121, 69,   881,  72,   827,  1260, 73,
    109,  262,  1676, 1677, 1308, 1309, 1310, 98,   1311, 74,   543,  620,  619,  158,  1678, 532,  1679, 1681,
    1682, 1685, 1690, 1691, 1693, 1694, 1699, 1714, 1716, 1715, 1717, 1718, 1719, 1720, 1721, 1724, 1725, 1726,
    1472, 381,  1730, 1731, 1737, 1738, 2026, 2089, 2090, 2091, 2092, 2191, 2192, 2195, 2197, 2198, 2200, 2201,
    2204, 2206, 2208, 2209, 2211, 2212, 2213, 2214, 2570, 2571, 2572, 2573, 2574, 2576, 2577, 2578, 2579, 2654,
    2655, 2702, 2703, 2757, 3114, 1821, 3130, 3156, 3335, 3336, 3414, 3415, 3431, 3432, 3435, 2365, 46,   1832,
    3586, 3587, 3588, 3589};

// The position is the VType value, so the order must stay. Only ArgumentDump reads the table,
// after checking for 0 to 17.
const char *const kVarTypeNames[18] = {
    "vtInteger",   "vtBoolean",  "vtChar",       "vtExtended", "vtString",  "vtPointer",
    "vtPChar",     "vtObject",   "vtClass",      "vtWideChar", "vtPWideChar", "vtAnsiString",
    "vtCurrency",  "vtVariant",  "vtInterface",  "vtWideString", "vtInt64", "vtUnicodeString"};

// Guards the argument texts made on first use.
TPellamCriticalSection &ArgTextLock() {
  // One lock serves all events and arguments. It has to be re-entrant: FormatMessage holds it
  // while it calls SetVarRec, which takes it again.
  static TPellamCriticalSection CS(u"xLog.ArgText");
  return CS;
}

// The registered watchers (duplicates allowed), under their own lock.
struct TWatcherRegistry {
  // Not re-entrant, and held by Dispatch during AddEvent. Code that runs inside AddEvent on the
  // same thread must not register, unregister or look up a watcher.
  std::mutex Lock;
  // Goes false in FinalizexLog and never back. From then on Dispatch drops events and registering
  // adds nothing.
  bool Alive = true;
  // Borrowed pointers: the caller of RegisterEventWatcher owns the watcher and has to unregister
  // it before destroying it, because the destructor does not.
  std::vector<TEventWatcher *> List;
};
TWatcherRegistry &Watchers() {
  static TWatcherRegistry R;
  return R;
}

std::u16string Dec(std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); }

std::u16string UnknownInteger(int Kind, std::int64_t V) {
  return u"<unknown integer value> Type = " + Dec(Kind) + u"; Value = " + Dec(V);
}

bool WriteUtf16(TStream &S, const std::u16string &V) { return WriteVarStrA(S, Utf16ToUtf8(V)); }
// V changes only when the whole string was read. The stream holds UTF-8, memory holds UTF-16.
bool ReadUtf16(TStream &S, std::u16string &V) {
  std::string a;
  if (!ReadVarStrA(S, a)) return false;
  V = Utf8ToUtf16(a);
  return true;
}

// Checks a template against its arguments as the formatter will read them:
// every conversion needs an argument of its type. Raises EConvertError.
void CheckTemplate(const std::u16string &Fmt, const std::vector<TVarRec> &Args) {
  auto invalid = [&] {
    throw EConvertError(u"Format '" + Fmt + u"' invalid or incompatible with argument");
  };
  auto missing = [&] { throw EConvertError(u"No argument for format '" + Fmt + u"'"); };
  // next is the argument the coming conversion will use, i the place in the template. A conversion
  // is read as % [index:] [-] [width] [.precision] type, where width and precision may be *.
  std::size_t next = 0, i = 0;
  const std::size_t n = Fmt.size();
  // Stops once the value reaches 100000, so it cannot overflow. In "%1234567d" it takes 123456 and
  // leaves the 7, which is then read as the conversion type and refused.
  auto digits = [&](std::size_t &p) {
    std::int64_t v = 0;
    while (p < n && Fmt[p] >= u'0' && Fmt[p] <= u'9' && v < 100000) v = v * 10 + (Fmt[p++] - u'0');
    return v;
  };
  // A * for width or precision uses up an argument of its own, which must be an integer.
  auto takeInt = [&] {
    if (next >= Args.size()) missing();
    if (Args[next].VType != vtInt64 && Args[next].VType != vtInteger) invalid();
    ++next;
  };
  while (i < n) {
    if (Fmt[i] != u'%') {
      ++i;
      continue;
    }
    ++i;
    if (i < n && Fmt[i] == u'%') {
      ++i;
      continue;
    }
    // [index ":"]
    std::size_t p = i;
    // Read with a copy of the position, because only a following colon makes the number an index.
    // In "%1:s" next becomes 1; in "%5d" i stays put and the 5 is read again below as the width.
    std::int64_t idx = digits(p);
    if (p > i && p < n && Fmt[p] == u':') {
      next = static_cast<std::size_t>(idx);
      i = p + 1;
    } else if (i < n && Fmt[i] == u'*' && i + 1 < n && Fmt[i + 1] == u':') {
      if (next >= Args.size()) missing();
      next = static_cast<std::size_t>(Args[next].VInt64);
      i += 2;
    }
    if (i < n && Fmt[i] == u'-') ++i;
    if (i < n && Fmt[i] == u'*') {
      takeInt();
      ++i;
    } else {
      digits(i);
    }
    if (i < n && Fmt[i] == u'.') {
      ++i;
      if (i < n && Fmt[i] == u'*') {
        takeInt();
        ++i;
      } else {
        digits(i);
      }
    }
    // The template ended inside a conversion, as "50%" does.
    if (i >= n) invalid();
    // Setting bit 0x20 turns an ASCII capital into its small letter, so %D and %d are the same.
    const char16_t type = static_cast<char16_t>(Fmt[i] | 0x20);
    ++i;
    if (next >= Args.size()) missing();
    const int vt = Args[next].VType;
    switch (type) {
      case u'd':
      case u'u':
      case u'x':
        if (vt != vtInt64 && vt != vtInteger) invalid();
        break;
      case u's':
        if (vt != vtUnicodeString) invalid();
        break;
      default:  // floating-point and pointer conversions take no log argument
        invalid();
    }
    // Counting goes on from an explicit index: "%1:s %s" uses arguments 1 and 2.
    ++next;
  }
}

// Lists the arguments for the error text of a template that does not fit, one per line. It must
// cope with any type number, since it runs when something is already wrong.
std::u16string ArgumentDump(const std::vector<TVarRec> &Args) {
  std::u16string out;
  for (std::size_t k = 0; k < Args.size(); ++k) {
    if (k) out += u"\r\n";
    const TVarRec &v = Args[k];
    if (v.VType >= 0 && v.VType < 18) {
      out += u"\t" + Utf8ToUtf16(kVarTypeNames[v.VType]) + u": ";
      out += v.VType == vtUnicodeString ? v.VText : Dec(v.VInt64);
    } else {
      out += u"\t<unknown-type>: " + Dec(v.VType);
    }
  }
  return out;
}

// The remainder by 100 keeps the result at two digits: 7 gives "07".
std::u16string TwoDigits(unsigned V) {
  char b[8];
  std::snprintf(b, sizeof b, "%02u", V % 100);
  return Utf8ToUtf16(b);
}

// Registered for shutdown, so that later events are dropped instead of reaching watchers.
void RunFinalizexLog() { FinalizexLog(); }
TStartupRegistration gFinalizexLog(RunFinalizexLog, slmShutdown, 20020, u"FinalizexLog");

}  // namespace

// ---- arguments --------------------------------------------------------------

void TLogArgString::SetVarRec(TVarRec &V) {
  V.VType = vtUnicodeString;
  V.VText = Value;
}
bool TLogArgString::SaveToStream(TStream &S) { return WriteUtf16(S, Value); }
bool TLogArgString::LoadFromStream(TStream &S) { return ReadUtf16(S, Value); }

void TLogArgInteger::SetVarRec(TVarRec &V) {
  const int kind = Kind();
  // These kinds reach the template as text and need %s there. All other kinds stay numbers and
  // need %d, %u or %x.
  if (kind != 11 && kind != 21 && kind != 22 && kind != 28 && kind != 29) {
    V.VType = vtInt64;
    V.VInt64 = Value;
    return;
  }
  std::lock_guard<TPellamCriticalSection> guard(ArgTextLock());
  // An empty text means not made yet. Once filled it is reused, and Value is not looked at again.
  if (StringRepresentation.empty()) {
    // A system error of 0 is no error at all: the text says that none was
    // given, never the system's "Success" for a failure.
    if (kind == kLogKindSystemError)
      StringRepresentation = Value == 0 ? std::u16string(u"no error code was given")
                                        : GetWin32ErrorText(static_cast<std::uint32_t>(Value));
    else if (kind == kLogKindSecurityResult) StringRepresentation = LogEventServices().SecurityResultText(Value);
    if (StringRepresentation.empty()) StringRepresentation = UnknownInteger(kind, Value);
  }
  V.VType = vtUnicodeString;
  V.VText = StringRepresentation;
}
// Negative values keep their bit pattern: -1 is written as the largest 64-bit number, and the cast
// in LoadFromStream turns it back into -1.
bool TLogArgInteger::SaveToStream(TStream &S) { return WriteVarUInt64(S, static_cast<std::uint64_t>(Value)); }
bool TLogArgInteger::LoadFromStream(TStream &S) {
  std::uint64_t v = 0;
  if (!ReadVarUInt64(S, v)) return false;
  Value = static_cast<std::int64_t>(v);
  return true;
}

void TLogArgBoolean::SetVarRec(TVarRec &V) {
  std::lock_guard<TPellamCriticalSection> guard(ArgTextLock());
  if (StringRepresentation.empty()) {
    // The success kind has its own pair of words, the remaining kinds share the other. If the
    // language table gives nothing, the text below names kind and value instead.
    if (Kind() == kLogKindSuccess) StringRepresentation = GetLngString(Value ? 1683 : 1684);
    else StringRepresentation = GetLngString(Value ? 172 : 173);
    if (StringRepresentation.empty())
      StringRepresentation = u"<unknown boolan value> Type = " + Dec(Kind()) + u"; Value = " +
                             (Value ? u"True" : u"False");
  }
  V.VType = vtUnicodeString;
  V.VText = StringRepresentation;
}
bool TLogArgBoolean::SaveToStream(TStream &S) { return WriteStreamByte(S, Value ? 1 : 0); }
bool TLogArgBoolean::LoadFromStream(TStream &S) {
  std::uint8_t b = 0;
  if (!ReadStreamByte(S, b)) return false;
  // Any byte other than 0 reads as true, though only 0 and 1 are written.
  Value = b != 0;
  return true;
}

void TLogArgDateTime::SetVarRec(TVarRec &V) {
  std::lock_guard<TPellamCriticalSection> guard(ArgTextLock());
  if (StringRepresentation.empty()) {
    TSystemTime st;
    if (IsBlankDateTimeEx(Value)) {
      StringRepresentation = GetLngString(1246);
    } else if (FileTimeToSystemTime(Value.LocalTime, st)) {
      // LocalTime is formatted as stored, without applying UtcOffset, so the text shows the time
      // local to where the value was recorded.
      StringRepresentation = FormatDateSysTime(u"L", st, std::string(), 0) + u" " +
                             FormatTimeSysTime(std::u16string(), st, std::string(), 0);
    }
    // Empty when the conversion failed; a single space when both the date and the time came out
    // empty.
    if (StringRepresentation.empty() || StringRepresentation == u" ") StringRepresentation = u"<unknown date-time>";
  }
  V.VType = vtUnicodeString;
  V.VText = StringRepresentation;
}
// Twelve bytes, low byte first: LocalTime in 0 to 7, UtcOffset in 8 and 9, Reserved in 10 and 11.
// An offset of -60 is stored as C4 FF and regains its sign through the int16 cast on loading.
// Reserved is carried along so that a loaded record is written back unchanged.
bool TLogArgDateTime::SaveToStream(TStream &S) {
  std::uint8_t b[12];
  const std::uint64_t t = static_cast<std::uint64_t>(Value.LocalTime);
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(t >> (8 * k));
  const std::uint16_t off = static_cast<std::uint16_t>(Value.UtcOffset);
  b[8] = static_cast<std::uint8_t>(off);
  b[9] = static_cast<std::uint8_t>(off >> 8);
  b[10] = static_cast<std::uint8_t>(Reserved);
  b[11] = static_cast<std::uint8_t>(Reserved >> 8);
  return S.Write(b, 12) == 12;
}
bool TLogArgDateTime::LoadFromStream(TStream &S) {
  std::uint8_t b[12];
  // Nothing is assigned before all 12 bytes are there, so a short read leaves the argument as it
  // was.
  if (!ReadFully(S, b, 12)) return false;
  std::uint64_t t = 0;
  // Goes from the highest byte down, so b[0] ends up lowest.
  for (int k = 7; k >= 0; --k) t = (t << 8) | b[k];
  Value.LocalTime = static_cast<TFileTime>(t);
  Value.UtcOffset = static_cast<std::int16_t>(b[8] | (b[9] << 8));
  Reserved = static_cast<std::uint16_t>(b[10] | (b[11] << 8));
  return true;
}

void TLogArgStringList::SetVarRec(TVarRec &V) {
  std::lock_guard<TPellamCriticalSection> guard(ArgTextLock());
  // Here Value is the finished text and ValueS holds the lines it is made from.
  if (Value.empty()) {
    const int kind = Kind();
    if (kind == 2) {
      Value = JoinStringsChar(&ValueS, u'\0');
    } else if (kind == kLogKindAddressList) {
      if (ValueS.Count() == 0) Value = u"<\?\?\?>";
      else Value = ValueS.Strings(0) + (ValueS.Count() > 1 ? GetLngString(641) : std::u16string());
    } else {
      Value = JoinStringsChar(&ValueS, u'"');
    }
    if (Value.empty()) Value = GetLngString(1246);
  }
  V.VType = vtUnicodeString;
  V.VText = Value;
}
bool TLogArgStringList::SaveToStream(TStream &S) {
  if (!WriteVarUInt(S, static_cast<std::uint32_t>(ValueS.Count()))) return false;
  for (int k = 0; k < ValueS.Count(); ++k)
    if (!WriteUtf16(S, ValueS.Strings(k))) return false;
  return true;
}
bool TLogArgStringList::LoadFromStream(TStream &S) {
  std::uint32_t count = 0;
  if (!ReadVarUInt(S, count)) return false;
  // From here on a failure leaves the list empty or partly filled.
  ValueS.Clear();
  // Every line takes at least its length byte: a count beyond the stream is damage.
  const std::int64_t left = S.GetSize() - S.GetPosition();
  if (left >= 0 && count > static_cast<std::uint64_t>(left)) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::u16string line;
    if (!ReadUtf16(S, line)) return false;
    ValueS.Add(line);
  }
  // Drops the text made from the former lines, so SetVarRec builds it anew.
  Value.clear();
  return true;
}

// The LogArg functions chain arguments through Next, outermost first: a string argument whose Next
// is a boolean argument comes before it in the event. Each takes ownership of the chain passed to
// it.
std::unique_ptr<TLogArgument> LogArgInt(int Kind, std::unique_ptr<TLogArgument> Next, std::int64_t Value) {
  return std::make_unique<TLogArgInteger>(Kind, Value, std::move(Next));
}
std::unique_ptr<TLogArgument> LogArgBool(int Kind, bool Value, std::unique_ptr<TLogArgument> Next) {
  return std::make_unique<TLogArgBoolean>(Kind, Value, std::move(Next));
}
std::unique_ptr<TLogArgument> LogArgDateTime(int Kind, const TDateTimeEx &Value, std::unique_ptr<TLogArgument> Next) {
  return std::make_unique<TLogArgDateTime>(Kind, Value, std::move(Next));
}
std::unique_ptr<TLogArgument> LogArgAnsiStr(int Kind, const std::string &Value, std::unique_ptr<TLogArgument> Next) {
  return std::make_unique<TLogArgString>(Kind, CodePageToUnicode(Value, LegacyAnsiCodePage()), std::move(Next));
}
std::unique_ptr<TLogArgument> LogArgStr(int Kind, const std::u16string &Value, std::unique_ptr<TLogArgument> Next) {
  return std::make_unique<TLogArgString>(Kind, Value, std::move(Next));
}
std::unique_ptr<TLogArgument> LogArgStrings(int Kind, const TStrings &Lines, std::unique_ptr<TLogArgument> Next) {
  auto a = std::make_unique<TLogArgStringList>(Kind, std::move(Next));
  const bool addresses = Kind == 2 || Kind == kLogKindAddressList;
  for (int k = 0; k < Lines.Count(); ++k) {
    if (addresses) {
      // The address decoder works on byte strings, so the line goes through the ANSI code page
      // first. Without a decoder the bytes are converted straight back.
      const std::string ansi = UnicodeToCodePage(Lines.Strings(k), LegacyAnsiCodePage());
      const auto &decode = LogEventServices().DecodeAddressLine;
      a->ValueS.Add(decode ? decode(ansi) : CodePageToUnicode(ansi, LegacyAnsiCodePage()));
    } else {
      a->ValueS.Add(Lines.Strings(k));
    }
  }
  return a;
}

// ---- events -----------------------------------------------------------------

int EventMessageID(int EventID) {
  return EventID < 0 || EventID >= kEventIDCount ? -1 : kEventMessageIDs[EventID];
}

std::u16string EventTemplate(int EventID) {
  if (EventID < 0 || EventID >= kEventIDCount) return u"???";
  return GetLngString(kEventMessageIDs[EventID]);
}

// Every prefix is eight characters wide, which lines up the messages in a list. Categories without
// one, such as 0 or 6, add nothing.
std::u16string EventCategoryPrefix(int Category) {
  switch (Category) {
    case 1: return u"USER  - ";
    case 2: return u"SEND  - ";
    case 3: return u"FETCH - ";
    case 4: return u"FILTR - ";
    case 5: return u"ANTIV - ";
    case 7: return u"IMAP  - ";
    case 8: return u"HTTP  - ";
    case 10: return u"LDAP  - ";
    case 11: return u"RSS   - ";
    default: return std::u16string();
  }
}

bool TLogEvent::Release() {
  // fetch_sub answers the count before the subtraction, so 1 means this was the last reference.
  // After a true answer the object no longer exists.
  if (ReferenceCounter.fetch_sub(1) == 1) {
    delete this;
    return true;
  }
  return false;
}

std::u16string TLogEvent::FormatMessage() {
  std::lock_guard<TPellamCriticalSection> guard(ArgTextLock());
  // The first successful result is kept for the event's life. When formatting raises, nothing is
  // stored, and the next call tries again.
  if (!FFormattedMessage.empty()) return FFormattedMessage;
  const std::u16string tmpl = EventTemplate(FEventID);
  if (Arguments.empty()) {
    FFormattedMessage = tmpl;
    return FFormattedMessage;
  }
  std::vector<TVarRec> recs;
  for (const auto &a : Arguments) {
    // The account name that CreateLogEvent adds is no template argument. Left in, it would be
    // appended to templates without conversions.
    if (a->Kind() == kLogKindAccountName) continue;
    recs.emplace_back();
    a->SetVarRec(recs.back());
  }
  std::u16string text;
  // A template with a % is filled in by the formatter; one without gets the arguments appended as
  // sentences.
  if (tmpl.find(u'%') != std::u16string::npos) {
    try {
      CheckTemplate(tmpl, recs);
    } catch (const EConvertError &e) {
      throw EConvertError(e.Message() + u". EventId: " + Dec(FEventID) + u"; FormatStr: \"" + tmpl +
                          u"\"; Arguments: \r\n" + ArgumentDump(recs));
    }
    std::vector<TFormatArg> args;
    args.reserve(recs.size());
    for (const TVarRec &r : recs) {
      // The view points into the text held by recs, so recs must stay unchanged until FormatW has
      // returned.
      if (r.VType == vtUnicodeString) args.emplace_back(std::u16string_view(r.VText));
      else args.emplace_back(static_cast<long long>(r.VInt64));
    }
    text = FormatW(tmpl, args);
  } else {
    text = tmpl;
    for (const TVarRec &r : recs) {
      std::u16string value;
      if (r.VType == vtUnicodeString) value = r.VText;
      else if (r.VType == vtInt64 || r.VType == vtInteger) value = Dec(r.VInt64);
      else
        throw Exception(FormatW(u"Unknown Variant Type (%d) in TLogEvent.FormatMessage", {r.VType}));
      // The template "Login failed" with the argument "timeout" gives "Login failed. timeout",
      // while "Login failed!" gives "Login failed! timeout". Trimming first lets the last visible
      // character decide.
      text = TrimW(text);
      if (text.empty()) text = value;
      else if (text.back() == u'!' || text.back() == u'.' || text.back() == u';' || text.back() == u'?')
        text += u" " + value;
      else
        text += u". " + value;
    }
  }
  FFormattedMessage = text;
  return FFormattedMessage;
}

std::u16string TLogEvent::GetLogString() {
  const std::u16string message = FormatMessage();
  TSystemTime st;
  std::u16string when;
  // The event stores UTC and is converted to local time only here. If the conversion fails, the
  // line is still made, with no time in it.
  if (FileTimeToSystemTime(UtcFileTimeToLocalFileTime(FTimeGenerated), st)) {
    when = FormatDateSysTime(std::u16string(), st, std::string(), DATE_SHORTDATE) + u", " + TwoDigits(st.wHour) +
           u":" + TwoDigits(st.wMinute) + u":" + TwoDigits(st.wSecond);
  }
  return u" " + when + u": " + EventCategoryPrefix(FEventCategory) + message;
}

// Uses up the caller's reference on both paths, so the caller must not touch the event afterwards
// unless it holds another one.
bool TLogEvent::Dispatch() {
  auto &reg = Watchers();
  {
    // Held for the whole loop, so no watcher can be unregistered while it is being served.
    std::lock_guard<std::mutex> guard(reg.Lock);
    if (!reg.Alive) {
      Release();
      return false;
    }
    for (TEventWatcher *w : reg.List) {
      // A null user, null task data or category 0 in the watcher matches everything.
      if (w->FUser && w->FUser != FUser) continue;
      if (w->FAppData && w->FAppData != FAppData) continue;
      if (w->FEventCategory != 0 && w->FEventCategory != FEventCategory) continue;
      // Counted before the event is queued, because another thread may take and release it as soon
      // as it is in the list.
      Hold();
      {
        // Let go before AddEvent, so a thread woken by the signal does not run into this lock.
        std::lock_guard<TPellamCriticalSection> events(w->EventsLock);
        w->Events.push_back(this);
      }
      w->AddEvent(this);
    }
  }
  Release();
  return true;
}

// ---- watchers ---------------------------------------------------------------

TEventWatcher::TEventWatcher(TObject *AUser, const void *AAppData, int AEventTypeMask, int AEventCategory,
                             HWND AWindowHandle, std::uint32_t AMessage, TEventHandle AEventHandle)
    : FUser(AUser), FAppData(AAppData), FEventTypeMask(AEventTypeMask), FEventCategory(AEventCategory),
      EventsLock(u"xLog.Watcher"), HNotifyEvent(std::move(AEventHandle)), HNotifyWnd(AWindowHandle),
      FMessage(AMessage) {}

TEventWatcher::~TEventWatcher() {
  // Events that nobody took still carry this watcher's reference, which is given back here.
  for (TLogEvent *e : TakeEvents()) e->Release();
}

void TEventWatcher::AddEvent(TLogEvent *) {
  if (HNotifyEvent) TPellamEvent::SetEventByHandle(HNotifyEvent);
  // One message announces a whole batch: after the first event the flag stays true until
  // TakeEvents clears it. The exchange tests and sets in one step, so two threads cannot both
  // post.
  if (HNotifyWnd && !MessageSent.exchange(true))
    PostMessageSafe(HNotifyWnd, FMessage, reinterpret_cast<WPARAM>(this), 0);
}

// Hands the queue's references to the caller, who must release every event. The result can be
// empty: if the queue is taken between an event's queuing and its AddEvent, a further message is
// posted with nothing left behind it.
std::vector<TLogEvent *> TEventWatcher::TakeEvents() {
  std::lock_guard<TPellamCriticalSection> guard(EventsLock);
  MessageSent = false;
  std::vector<TLogEvent *> out;
  out.swap(Events);
  return out;
}

std::unique_ptr<TEventWatcher> RegisterEventWatcher(TObject *AUser, const void *AAppData, int AEventTypeMask,
                                                    TEventHandle AEventHandle, std::uint32_t AMessage,
                                                    HWND AWindowHandle, int AEventCategory) {
  auto w = std::make_unique<TEventWatcher>(AUser, AAppData, AEventTypeMask, AEventCategory, AWindowHandle, AMessage,
                                           std::move(AEventHandle));
  auto &reg = Watchers();
  std::lock_guard<std::mutex> guard(reg.Lock);
  // After FinalizexLog the caller still gets a watcher, but one that never receives events.
  if (reg.Alive) reg.List.push_back(w.get());
  return w;
}

// Waits for a running Dispatch through the lock, so a watcher registered once gets no more events
// after the return. Only the first entry is removed, and the answer is true even when none was
// found.
bool UnregisterEventWatcher(TEventWatcher *Watcher) {
  auto &reg = Watchers();
  std::lock_guard<std::mutex> guard(reg.Lock);
  for (auto it = reg.List.begin(); it != reg.List.end(); ++it)
    if (*it == Watcher) {
      reg.List.erase(it);
      break;
    }
  return true;
}

// Compares addresses without following them, so it can check a pointer that came in a window
// message and may be stale. The lock is gone on return, so the answer holds only while nobody
// unregisters the watcher.
TEventWatcher *FindEventWatcher(TEventWatcher *Watcher) {
  auto &reg = Watchers();
  std::lock_guard<std::mutex> guard(reg.Lock);
  for (TEventWatcher *w : reg.List)
    if (w == Watcher) return w;
  return nullptr;
}

void FinalizexLog() {
  auto &reg = Watchers();
  std::lock_guard<std::mutex> guard(reg.Lock);
  // The watchers themselves are not freed, as their owners still hold them.
  reg.List.clear();
  reg.Alive = false;
}

TLogEvent *CreateLogEvent(TObject *Account, const void *Task, int EventType, std::unique_ptr<TLogArgument> Arguments,
                          int EventID, int Category) {
  auto *e = new TLogEvent();
  e->FUser = Account;
  e->FAppData = Task;
  e->FEventType = EventType;
  e->FEventID = EventID;
  e->FEventCategory = Category;
  e->FTimeGenerated = NowUtcFileTime();
  for (std::unique_ptr<TLogArgument> a = std::move(Arguments); a;) {
    // Unlinks the chain before the argument moves into the vector, so each element owns only
    // itself and the order is kept. A null chain skips the loop.
    std::unique_ptr<TLogArgument> next = std::move(a->FNext);
    e->Arguments.push_back(std::move(a));
    a = std::move(next);
  }
  if (Account) e->Arguments.push_back(LogArgStr(kLogKindAccountName, LogEventServices().AccountName(Account)));
  return e;
}

bool PostLogEvent(TObject *Account, const void *Task, int EventType, std::unique_ptr<TLogArgument> &&Arguments,
                  int EventID, int Category) {
  // Arguments is only a reference here, so on this early return the chain still belongs to the
  // caller.
  if (Account && LogEventServices().IsTestAccount(Account)) return false;
  return CreateLogEvent(Account, Task, EventType, std::move(Arguments), EventID, Category)->Dispatch();
}

PL_HOOK_TABLE(TLogEventServices, LogEventServices)

PL_HOOK_TABLE(TLogWindowServices, LogWindowServices)

std::atomic<HWND> &AccountLogWindow() {
  // Holds 0 until a window is stored. It is atomic so that one thread can replace the handle while
  // others read it.
  static std::atomic<HWND> W{0};
  return W;
}
