/*
 * Decides at start whether a log-on is needed and carries it out, keeping the outcome in one
 * session object that the accessors near the end read. StartupLogin drives the loop: the command
 * line supplies the first attempt, the dialog the later ones, and TryLogin judges each against the
 * accounts first and the groups second. Accounts, groups and the dialog are reached through the
 * LoginServices hooks, which must be filled before the first StartupLogin, because an account list
 * without a slave account already marks the login as done. Hiding passwords in the raw arguments
 * touches none of this state.
 */
#include "foundation/startup_login.h"

#include "foundation/hook_tables.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <atomic>
#include <mutex>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

struct TLoginSession {
  // Not owned. After a group login this is the first account of the account list that belongs to
  // the group.
  ILoginAccount *Account = nullptr;
  bool HasGroup = false;
  // A copy, so that the pointer from LoginGroup outlives the list the Groups hook returned. It
  // counts only while HasGroup is true.
  TLoginGroup Group;
  TSessionRights Rights;
  bool RemoveNonAdminUsers = false;
  // Set after a success or when no login is needed. A cancelled login leaves it false, so a later
  // StartupLogin asks again.
  bool Done = false;
  bool CmdLineRead = false;
};

// A function-local static is built on first use, so callers do not depend on the order of static
// initialisation.
TLoginSession &Session() {
  static TLoginSession s;
  return s;
}

// The account options that give rights, with the element each gives.
struct TRightRow {
  std::int32_t Id;
  // The bit position in TSessionRights, which has 104 positions.
  int Element;
};
// An account with option 33017 set gets element 72, which is kRightEditShortcuts. Element 30 has
// no row because AccountRights takes it from Slave().
constexpr TRightRow kRightRows[] = {
    {33020, 31}, {33003, 32}, {33019, 34}, {33004, 33}, {33069, 42}, {33016, 68},
    {33014, 69}, {33018, 70}, {33015, 71}, {33017, 72},
    // A value without a named property, kept in the rights as stored.
    {33248, 101},
};

std::u16string Upper(const std::u16string &S) { return UpperCaseW(S); }

std::u16string FormatWithName(int Msg, const std::u16string &Name) {
  return FormatW(GetLngString(Msg), {Name});
}

// Logs on with the texts typed; true when the login succeeded.
bool TryLogin(const std::u16string &UserText, const std::u16string &Password) {
  TLoginSession &s = Session();
  TLoginServices &svc = LoginServices();
  // Names are compared in upper case on both sides, so "bob" finds "Bob"; the password is compared
  // exactly as typed.
  const std::u16string user = Upper(UserText);
  const std::vector<ILoginAccount *> accounts = svc.Accounts();
  ILoginAccount *found = nullptr;
  for (ILoginAccount *a : accounts)
    if (a && Upper(a->Name()) == user) {
      found = a;
      break;
    }
  // An account hides a group of the same name: a wrong password here returns at once, without
  // trying the groups.
  if (found) {
    std::u16string own = found->GuiPassword();
    const bool ok = SecretsEqual(Password, own);
    // Wiped before the result is looked at, so both outcomes leave no text in this local copy.
    WipeSecret(own);
    if (!ok) {
      ErrorBox(GetLngString(272));
      return false;
    }
    s.Account = found;
    s.Rights = AccountRights(*found);
    found->SetCurGuiPsw(Password);
    // Only a slave account takes the lock and hides the others; another account logs on without
    // restricting the session. The session fields are already set here, so a failed lock has to
    // undo them.
    if (found->Slave()) {
      found->ExpandFolders();
      if (!found->Lock()) {
        ErrorBox(found->LockErrorText());
        s.Account = nullptr;
        s.Rights.reset();
        return false;
      }
      for (ILoginAccount *a : accounts)
        if (a) a->SetIsLocked(a != found);
      svc.InitRoot();
      s.RemoveNonAdminUsers = true;
    }
    return true;
  }
  // The pointer found below points into this vector, which must therefore live until the group is
  // copied into the session.
  const std::vector<TLoginGroup> groups = svc.Groups();
  const TLoginGroup *group = nullptr;
  for (const TLoginGroup &g : groups)
    if (Upper(g.Name) == user) {
      group = &g;
      break;
    }
  if (!group) {
    WarningBox(FormatWithName(273, UserText));
    return false;
  }
  if (!SecretsEqual(Password, group->Password)) {
    WarningBox(GetLngString(272));
    return false;
  }
  s.Account = nullptr;
  s.Rights.reset();
  // The group's rights are the union of its accounts' rights: one account giving element 32 and
  // another giving 34 set both.
  for (ILoginAccount *a : group->Accounts)
    if (a) s.Rights |= AccountRights(*a);
  int opened = 0;
  // Walks the whole account list instead of the group's, because accounts outside the group must
  // be hidden too.
  for (ILoginAccount *a : accounts) {
    if (!a) continue;
    if (std::find(group->Accounts.begin(), group->Accounts.end(), a) == group->Accounts.end()) {
      a->SetIsLocked(true);
      continue;
    }
    if (!s.Account) s.Account = a;
    // One failed lock hides just that account and the loop goes on; the login fails only when no
    // account could be opened.
    if (!a->Lock()) {
      a->SetIsLocked(true);
      ErrorBox(a->LockErrorText());
      continue;
    }
    std::u16string own = a->GuiPassword();
    // A member whose own password differs stays visible and locked for this session, but is not
    // opened with the typed password. It still counts below.
    if (SecretsEqual(Password, own)) a->SetCurGuiPsw(Password);
    WipeSecret(own);
    ++opened;
  }
  if (opened == 0) return false;
  s.HasGroup = true;
  s.Group = *group;
  svc.InitRoot();
  s.RemoveNonAdminUsers = true;
  return true;
}

// Rest is written only on a match, so chained calls can share one variable. "U=bob" with the
// prefix "U=" leaves "bob".
bool StartsWithCI(const std::u16string &Text, const char16_t *Prefix, std::u16string &Rest) {
  if (!StartsTextW(Text, Prefix)) return false;
  Rest = Text.substr(std::u16string_view(Prefix).size());
  return true;
}

}  // namespace

PL_HOOK_TABLE(TLoginServices, LoginServices)

TSessionRights AccountRights(ILoginAccount &Account) {
  TSessionRights r;
  if (Account.Slave()) r.set(kRightSlave);
  // The bound matters because bitset::set throws for a position outside the set.
  for (const TRightRow &row : kRightRows)
    if (row.Element < 104 && Account.BoolValue(row.Id)) r.set(static_cast<std::size_t>(row.Element));
  return r;
}

// Quotes are dropped wherever they stand, so U="a;b" gives U=a;b. Trimming comes after that, and
// an unclosed quote runs to the end of the text.
std::vector<std::u16string> SplitQuotedList(const std::u16string &Text) {
  std::vector<std::u16string> items;
  std::u16string item;
  bool quoted = false;
  auto end = [&] {
    std::u16string t = TrimW(item);
    if (!t.empty()) items.push_back(std::move(t));
    item.clear();
  };
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (quoted) {
      if (c == u'"') {
        // In "say ""hi""" the last three quotes are read as a pair, which adds one quote, and a
        // single one, which closes.
        if (i + 1 < Text.size() && Text[i + 1] == u'"') {
          item.push_back(u'"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        item.push_back(c);
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u';') {
      end();
    } else {
      item.push_back(c);
    }
  }
  end();
  return items;
}

namespace {

// The password from descriptor Fd: its first line (up to 4096 bytes, the
// line end left out); the descriptor is closed afterwards unless it is
// standard input. Empty when nothing can be read.
std::u16string ReadPasswordFromDescriptor(const std::u16string &Value) {
  const std::string digits = Utf16ToUtf8(TrimW(Value));
  // At most six ASCII digits keep atoi within int. Any other value, such as "x1", gives an empty
  // password and closes nothing.
  if (digits.empty() || digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::u16string();
  const int fd = std::atoi(digits.c_str());
  std::string line;
  char c = 0;
  // Reading byte by byte stops exactly after the line end, so the rest of standard input stays
  // there for later readers.
  while (line.size() < 4096) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  if (fd != 0) ::close(fd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::u16string out = Utf8ToUtf16(line);
  std::fill(line.begin(), line.end(), '\0');
  c = 0;
  return out;
}

// ValueAt counts from the start of Item, skipped blanks included: " P=q" gives 3. The key must
// open the item, so "U=P=ann" does not match, and neither does "PFD=".
bool IsPasswordKey(std::string_view Item, std::size_t &ValueAt) {
  std::size_t i = 0;
  while (i < Item.size() && (Item[i] == ' ' || Item[i] == '\t')) ++i;
  for (const char *key : {"PASSWORD=", "PWD=", "P="}) {
    const std::size_t n = std::strlen(key);
    if (Item.size() - i < n) continue;
    bool same = true;
    for (std::size_t k = 0; k < n && same; ++k)
      same = std::toupper(static_cast<unsigned char>(Item[i + k])) == key[k];
    if (same) {
      ValueAt = i + n;
      return true;
    }
  }
  return false;
}

}  // namespace

void HideCommandLinePasswords(int Argc, char **Argv) {
  for (int a = 1; a < Argc; ++a) {
    char *arg = Argv[a];
    if (!arg) continue;
    const std::string_view text(arg);
    // Zero also means that no switch matched, since a match moves it past the switch name.
    std::size_t start = 0;
    for (const char *sw : {"/LOGIN", "/MAIL", "/FOCUS"}) {
      const std::size_t n = std::strlen(sw);
      bool same = text.size() >= n;
      for (std::size_t k = 0; k < n && same; ++k)
        same = std::toupper(static_cast<unsigned char>(text[k])) == sw[k];
      if (same) start = n;
    }
    if (start == 0) continue;
    // IsPasswordKey skips only blanks, so a colon left in place would hide the first key from it.
    if (start < text.size() && text[start] == ':') ++start;
    // Items as SplitQuotedList reads them: ";" outside double quotes ends one.
    std::size_t itemStart = start;
    bool quoted = false;
    // Runs one step past the last character so that the end closes the last item. For "/LOGIN
    // P=ab" the item starts at 6, the value at 9, and positions 9 and 10 are overwritten.
    for (std::size_t i = start; i <= text.size(); ++i) {
      // A doubled quote flips the state twice and so leaves it as it was, in step with
      // SplitQuotedList.
      if (i < text.size() && text[i] == '"') quoted = !quoted;
      if (i < text.size() && (quoted || text[i] != ';')) continue;
      std::size_t valueAt = 0;
      if (IsPasswordKey(text.substr(itemStart, i - itemStart), valueAt))
        for (std::size_t k = itemStart + valueAt; k < i; ++k) arg[k] = '*';
      itemStart = i + 1;
    }
  }
}

bool CommandLineLogin(std::u16string &User, std::u16string &Password) {
  TLoginSession &s = Session();
  if (s.CmdLineRead) return false;
  s.CmdLineRead = true;
  bool haveUser = false;
  std::u16string user, password;
  for (int i = 1; i <= ParamCount(); ++i) {
    const std::u16string param = ParamStr(i);
    std::u16string rest;
    const bool login = StartsWithCI(param, u"/LOGIN", rest);
    // "/MAIL" and "/FOCUS" count only until a user is known, while a later "/LOGIN" naming a user
    // replaces an earlier one.
    if (!login && (haveUser || !(StartsWithCI(param, u"/MAIL", rest) || StartsWithCI(param, u"/FOCUS", rest))))
      continue;
    bool paramUser = false;
    std::u16string paramPassword;
    for (const std::u16string &item : SplitQuotedList(rest)) {
      std::u16string value;
      if (StartsWithCI(item, u"USER=", value) || StartsWithCI(item, u"U=", value)) {
        user = TrimW(value);
        paramUser = true;
      } else if (StartsWithCI(item, u"PASSWORD=", value) || StartsWithCI(item, u"PWD=", value) ||
                 StartsWithCI(item, u"P=", value)) {
        WipeSecret(paramPassword);
        paramPassword = TrimW(value);
      } else if (StartsWithCI(item, u"PASSWORDFD=", value) || StartsWithCI(item, u"PFD=", value)) {
        // The last password key in a switch wins.
        WipeSecret(paramPassword);
        paramPassword = ReadPasswordFromDescriptor(value);
      }
      WipeSecret(value);
    }
    // A password counts only when its own switch names the user; otherwise it is dropped.
    if (paramUser) {
      haveUser = true;
      WipeSecret(password);
      password = paramPassword;
    }
    WipeSecret(paramPassword);
  }
  if (!haveUser) return false;
  User = user;
  Password = password;
  WipeSecret(password);
  return true;
}

bool StartupLogin() {
  TLoginSession &s = Session();
  TLoginServices &svc = LoginServices();
  if (s.Done) return true;
  const std::vector<ILoginAccount *> accounts = svc.Accounts();
  if (std::none_of(accounts.begin(), accounts.end(), [](ILoginAccount *a) { return a && a->Slave(); })) {
    s.Done = true;
    return true;
  }
  std::u16string user, password;
  bool first = true;
  bool ok = false;
  for (;;) {
    // Only the first round may use the command line. If that attempt fails, the dialog opens with
    // the same user name.
    const bool fromCmdLine = first && CommandLineLogin(user, password);
    first = false;
    if (!fromCmdLine && !svc.ShowDialog(user, password)) break;
    if (TryLogin(user, password)) {
      ok = true;
      break;
    }
    WipeSecret(password);
  }
  WipeSecret(password);
  if (!ok) return false;
  s.Done = true;
  // Customisation is turned off only when the session holds both rights; either one alone leaves
  // it on.
  svc.EnableUICustomisation(!(s.Rights.test(kRightSlave) && s.Rights.test(kRightEditShortcuts)));
  svc.RefreshItemProviders({0x5F0E05BBu, 0x4F0CFFE2u});
  return true;
}

ILoginAccount *LoginAccount() { return Session().Account; }
const TLoginGroup *LoginGroup() { return Session().HasGroup ? &Session().Group : nullptr; }
const TSessionRights &SessionRights() { return Session().Rights; }
bool LoginRemovedNonAdminUsers() { return Session().RemoveNonAdminUsers; }
bool LoggedOnWithSlaveAccount() { return Session().Account != nullptr && Session().Rights.test(kRightSlave); }

bool SecretsEqual(const std::u16string &A, const std::u16string &B) {
  const std::size_t n = std::max(A.size(), B.size());
  // Starting from the lengths also tells apart texts that differ only in trailing zero characters,
  // which the padding below would make equal.
  unsigned diff = A.size() == B.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t a = i < A.size() ? A[i] : 0, b = i < B.size() ? B[i] : 0;
    diff |= static_cast<unsigned>(a ^ b);
  }
  return diff == 0;
}

void WipeSecret(std::u16string &S) {
  // Writing through volatile keeps the compiler from dropping stores to text that is cleared right
  // after.
  volatile char16_t *p = S.data();
  for (std::size_t i = 0; i < S.size(); ++i) p[i] = 0;
  S.clear();
}

void ResetLoginForTest() { Session() = TLoginSession(); }

namespace {
// The start-up hook of the foundation runs this login.
const bool gInstalled = [] {
  // The surrounding lambda is called on the spot, so the hook is set during static initialisation;
  // its result merely gives the constant a value.
  FoundationServices().StartupLogin = [] { return StartupLogin(); };
  return true;
}();
}  // namespace
