#include "organizer/time_actions.h"

#include <algorithm>

#include "foundation/name_hashes.h"
#include "organizer/builtin_actions.h"

namespace {

std::vector<CTimeAction> &Registry() {
  static std::vector<CTimeAction> registry;
  return registry;
}

std::vector<CTimeUnitFinalizer> &Finalizers() {
  static std::vector<CTimeUnitFinalizer> finalizers;
  return finalizers;
}

bool IsSpace(char16_t c) { return c <= u' '; }

std::u16string Trim(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsSpace(S[b])) ++b;
  while (e > b && IsSpace(S[e - 1])) --e;
  return S.substr(b, e - b);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

bool NeedsQuotes(const std::u16string &S) {
  if (S.front() == u' ' || S.back() == u' ') return true;
  for (char16_t c : S)
    if ((c >= 1 && c <= 31) || c == u'"' || c == u';' || c == u'\\') return true;
  return false;
}

}  // namespace

TTPropertyRecord PropertyRecord(std::u16string Name, std::int32_t Idx, std::uint8_t VT, bool IsBinary) {
  TTPropertyRecord r;
  r.NameHash = Crc32OfTextCI(Name);
  r.Name = std::move(Name);
  r.Idx = Idx;
  r.VT = VT;
  r.IsBinary = IsBinary;
  return r;
}

std::u16string QuotePropertyValue(const std::u16string &S) {
  if (S.empty() || !NeedsQuotes(S)) return S;
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"\"";
  for (char16_t c : S) {
    if (c >= 1 && c <= 31) {
      out += u'\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      if (c == u'"' || c == u'\\') out += u'\\';
      out += c;
    }
  }
  out += u'"';
  return out;
}

std::u16string UnquotePropertyValue(const std::u16string &S) {
  std::u16string v = Trim(S);
  if (!v.empty() && v.front() == u'"') v = v.size() >= 2 ? v.substr(1, v.size() - 2) : std::u16string();
  std::u16string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char16_t c = v[i];
    if (c == u'\\' && i + 1 < v.size()) {
      if (IsDigit(v[i + 1]) && i + 2 < v.size()) {
        out += static_cast<char16_t>(HexDigit(v[i + 1]) * 16 + HexDigit(v[i + 2]));
        i += 2;
      } else if (IsDigit(v[i + 1])) {
        out += static_cast<char16_t>(HexDigit(v[i + 1]));
        ++i;
      } else {
        out += v[++i];
      }
    } else if (c != u'"' && c != u'\\') {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<TTimeAction> TTimeAction::CopySelf() {
  std::unique_ptr<TTimeAction> copy = CreateTimeAction(ID());
  if (copy) copy->Assign(this);
  return copy;
}

std::u16string TTimeAction::GetProperty(std::int32_t Idx, int, bool) { return QuotePropertyValue(GetWStr(Idx)); }

void TTimeAction::SetProperty(std::int32_t Idx, int VT, bool, const std::u16string &Value) {
  switch (VT) {
    case dvtInteger:
      SetInt(Idx, 0);
      break;
    case dvtInt64:
      SetInt64(Idx, 0);
      break;
    case dvtBoolean:
      SetBool(Idx, false);
      break;
    case dvtBinary:
      SetBinaryData(Idx, nullptr, 0);
      break;
    case dvtFloat:
      SetFloat(Idx, 0.0);
      break;
    default:
      break;
  }
  SetWStr(Idx, Value);
}

std::u16string TTimeAction::GetText() {
  try {
    std::u16string out;
    for (const TTPropertyRecord &p : PropertyIndex()) {
      if (!out.empty()) out += u';';
      out += p.Name + u':' + GetProperty(p.Idx, p.VT, p.IsBinary);
    }
    return out;
  } catch (...) {
    return {};
  }
}

void TTimeAction::SetText(const std::u16string &S) {
  const TTPropertyArray table = PropertyIndex();
  std::u16string name, value;
  bool inValue = false, quoted = false;
  auto endEntry = [&] {
    if (inValue) {
      const std::uint32_t hash = Crc32OfTextCI(Trim(name));
      const std::u16string v = UnquotePropertyValue(value);
      for (const TTPropertyRecord &p : table)
        if (p.NameHash == hash) SetProperty(p.Idx, p.VT, p.IsBinary, v);
    }
    name.clear();
    value.clear();
    inValue = quoted = false;
  };
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (!inValue) {
      if (c == u':')
        inValue = true;
      else if (c == u';')
        endEntry();
      else
        name += c;
      continue;
    }
    if (c == u'"') {
      quoted = !quoted;
    } else if (quoted && c == u'\\') {
      // Escapes stay in the value for unquoting; only their length matters here.
      const std::size_t skip = i + 1 < S.size() && IsDigit(S[i + 1]) ? 2 : 1;
      value += S.substr(i, skip + 1);
      i += skip;
      continue;
    } else if (!quoted && c == u';') {
      endEntry();
      continue;
    }
    value += c;
  }
  endEntry();
}

void RegisterTimeActions(const std::vector<CTimeAction> &Classes) {
  // Kept in the order of the identifiers, whichever unit registers first;
  // a class of an identifier already known goes after the one there.
  for (const CTimeAction &c : Classes) {
    auto at = std::upper_bound(Registry().begin(), Registry().end(), c.ID,
                               [](int ID, const CTimeAction &R) { return ID < R.ID; });
    Registry().insert(at, c);
  }
}

std::vector<int> RegisteredTimeActionIDs() {
  std::vector<int> ids;
  for (const CTimeAction &c : Registry()) ids.push_back(c.ID);
  return ids;
}

std::unique_ptr<TTimeAction> CreateTimeAction(int ID) {
  for (const CTimeAction &c : Registry())
    if (c.ID == ID) {
      std::unique_ptr<TTimeAction> action = c.Create();
      action->Init();
      return action;
    }
  return nullptr;
}

std::unique_ptr<TTimeAction> ReadTimeActionLine(const std::u16string &Line) {
  const std::size_t comma = Line.find(u',');
  const std::u16string idText = Trim(Line.substr(0, comma));
  if (idText.empty() || idText.size() > 9) return nullptr;
  int id = 0;
  for (char16_t c : idText) {
    if (!IsDigit(c)) return nullptr;
    id = id * 10 + (c - u'0');
  }
  std::unique_ptr<TTimeAction> action = CreateTimeAction(id);
  if (action && comma != std::u16string::npos) action->SetText(Line.substr(comma + 1));
  return action;
}

std::u16string TimeActionLine(TTimeAction &Action) {
  std::u16string id;
  for (int n = Action.ID();; n /= 10) {
    id.insert(id.begin(), static_cast<char16_t>(u'0' + n % 10));
    if (n < 10) break;
  }
  return id + u',' + Action.GetText();
}

void RegisterTimeUnitFinalizer(CTimeUnitFinalizer DoFinalize) { Finalizers().push_back(DoFinalize); }

void RunTimeUnitFinalizers() {
  for (CTimeUnitFinalizer f : Finalizers()) f();
}

void TimeActFinalizer() { Registry().clear(); }

namespace {

// The scheduler's classes are known from the unit's initialisation on, as
// stored events may be read by any later start-up step.
bool RegisterSchedulerActions() {
  RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TAppStartAction>(),
                       TimeActionClass<TSendMsgsAction>(), TimeActionClass<TAnalyzeMsgsAction>()});
  RegisterTimeUnitFinalizer(TimeActFinalizer);
  return true;
}

const bool gActionsRegistered = RegisterSchedulerActions();

}  // namespace
