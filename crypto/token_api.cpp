/*
 * Drives a PKCS#11 module for three jobs: reading an identity's master key from a token, keeping
 * account passwords as HMAC keys that sign logon challenges, and listing or storing private keys
 * for certificates. TState owns the loaded module, the session and the log-in; TPasswordOps
 * borrows that state for work on a token named by its serial number. An operation loads the
 * module, picks a slot, opens a session and logs in, in that order, and Close undoes it in
 * reverse. One global slot holds the API object that the rest of the program uses.
 */
#include "crypto/token_api.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <p11-kit/pkcs11.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

// Bounds on what a module reports.
constexpr CK_ULONG kMaxSlots = 64;
constexpr CK_ULONG kMaxObjects = 1024;
constexpr CK_ULONG kMaxLabelLength = 1024;
constexpr CK_ULONG kMaxKeyObjectSize = 64 * 1024;
// Tries at giving a new token's PIN twice alike.
constexpr int kNewPinAttempts = 3;
// The key of a new identity: AES-128.
constexpr std::size_t kNewKeySize = 16;

// The order is the preference: DefaultTokenModulePath takes the first path that can be read.
const char *const kSoftHsmModules[] = {
    "/usr/lib/softhsm/libsofthsm2.so",
    "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
    "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so",
    "/usr/lib64/pkcs11/libsofthsm2.so",
};

std::u16string U(const std::string &s) { return Utf8ToUtf16(s); }

// The texts of the token's prompts and errors in the message table.
enum : int {
  // The later entries count up from this number, so kMsgIdentityKeyUnreadable is 4027. An entry
  // put in the middle would shift every text after it against the message table; a new one belongs
  // at the end.
  kMsgNoModule = 4001,
  kMsgModuleNotLoaded,
  kMsgNoPkcs11Module,
  kMsgModuleFailed,
  kMsgNoToken,
  kMsgTokensNotListed,
  kMsgNoInitialisedToken,
  kMsgNewTokenPin,
  kMsgNewPinAgain,
  kMsgPinsDiffer,
  kMsgPinLength,
  kMsgTokenNotInitialised,
  kMsgTokenNotOpened,
  kMsgTokenPin,
  kMsgWrongPin,
  kMsgPinLocked,
  kMsgLoginRefused,
  kMsgIdentityExists,
  kMsgNoRandomKey,
  kMsgKeyNotEncoded,
  kMsgIdentityNotStored,
  kMsgCreateIdentity,
  kMsgNewIdentityName,
  kMsgIdentityNameRule,
  kMsgChooseIdentity,
  kMsgNoSuchIdentity,
  kMsgIdentityKeyUnreadable,
};

// The texts of the passwords kept on the token.
enum : int {
  kMsgChooseToken = 4300,
  kMsgTokenPassword,
  kMsgTokenPasswordAgain,
  kMsgPasswordsDiffer,
  kMsgPasswordNotStored,
  kMsgPasswordNotRemoved,
  kMsgTokenAbsent,
  kMsgNoTokenPassword,
};

// The texts of the token editor.
enum : int {
  kMsgKeyNotPut = 6711,
  kMsgKeyKindNotPut = 6712,
};

// The values the attribute templates point at.
CK_BBOOL kYes = CK_TRUE, kNo = CK_FALSE;

// The attributes of a key the token keeps for good: private, sensitive,
// never given out, and able to sign.
std::vector<CK_ATTRIBUTE> KeptKeyAttributes(CK_OBJECT_CLASS &Class, CK_KEY_TYPE &Type) {
  // The template stores addresses, not values: Class and Type must be variables of the caller that
  // live until the token call has been made. Callers append their own attributes to the result.
  return {
      {CKA_CLASS, &Class, sizeof Class},
      {CKA_KEY_TYPE, &Type, sizeof Type},
      {CKA_TOKEN, &kYes, sizeof kYes},
      {CKA_PRIVATE, &kYes, sizeof kYes},
      {CKA_SENSITIVE, &kYes, sizeof kYes},
      {CKA_EXTRACTABLE, &kNo, sizeof kNo},
      {CKA_SIGN, &kYes, sizeof kYes},
  };
}

// A password key shorter than the token's shortest HMAC key is zero-padded:
// HMAC pads its key with zeros anyway, so the digest stays the same.
constexpr std::size_t kMinHmacKey = 16;
// The longest password kept (longer keys would be hashed first by HMAC, and
// padding would change it).
constexpr std::size_t kMaxTokenPassword = 512;

std::u16string Text(int Number, std::initializer_list<TFormatArg> Args = {}) {
  // The number selects the text in the message table, and Args fill its placeholders.
  return FormatW(GetLngString(Number), Args);
}


std::u16string HexCode(CK_RV rv) {
  // CKR_PIN_INCORRECT, which is 0xA0, comes out as "0x000000A0".
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(rv));
  return U(buf);
}

// A fixed-width, blank-padded field of a token or slot information block.
std::string PaddedField(const CK_UTF8CHAR *Field, std::size_t Size) {
  // These PKCS#11 fields have no terminating zero, so the size bounds the copy. A 32-byte label
  // holding "Office" and 26 blanks comes back as the 6 characters "Office".
  std::string s(reinterpret_cast<const char *>(Field), Size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void Fail(HWND Parent, const std::u16string &Text) { ErrorBox(Text, Parent); }

// Asks for a secret of the given kind; false when cancelled or empty. The
// answer goes straight into a wiped buffer.
bool AskSecret(HWND Parent, const std::u16string &Prompt, TInputKind Kind, TSecretBytes &Out) {
  TInputRequest request;
  request.Prompt = Prompt;
  request.Kind = Kind;
  request.Owner = Parent;
  std::u16string answer;
  bool ok = InputBox(request, answer);
  std::string utf8 = ok ? Utf16ToUtf8(answer) : std::string();
  // Both plain strings that carried the secret are wiped, also after a cancelled prompt. Out is
  // assigned in either case, so a cancel leaves it empty instead of holding an earlier answer.
  WipeString(answer);
  Out.assign(utf8.begin(), utf8.end());
  WipeString(utf8);
  return ok && !Out.empty();
}

// Asks for the PIN (or a new one).
bool AskPin(HWND Parent, const std::u16string &Prompt, TSecretBytes &Pin) {
  return AskSecret(Parent, Prompt, TInputKind::TokenPin, Pin);
}

bool SameBytes(const TSecretBytes &a, const TSecretBytes &b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // The differences are gathered over the whole length instead of stopping at the first, so the
  // time taken does not show where two secrets of equal length differ.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

// The login name of the user, cut down to characters an identity name may
// have: the name the set-up offers for a new identity.
std::string DefaultIdentityName() {
  // USER is tested one byte at a time, so a character that takes several UTF-8 bytes drops out, as
  // does a sign that names may not have: "john_doe" gives "johndoe". When nothing is left, a fixed
  // name is offered, so the suggestion is never empty.
  const char *user = std::getenv("USER");
  std::string name;
  if (user)
    for (const char *p = user; *p && name.size() < kMaxIdentityNameLength; ++p)
      if (IsValidIdentityName(std::string(1, *p))) name.push_back(*p);
  if (name.empty()) name = "Pellam";
  return name;
}

// The configuration that PrepareSoftHsm last set for this process.
std::string &OwnSoftHsmConf() {
  // PrepareSoftHsm compares SOFTHSM2_CONF with this to tell its own setting from one made by the
  // user; it is empty until the first preparation.
  static std::string conf;
  return conf;
}

// The configuration's text with its token folder set to Tokens: a token-folder
// line naming the "softhsm2-tokens" folder of another directory (the working
// directory was moved or copied) is rewritten, one the user pointed elsewhere
// is kept, and the other lines stay as they are.
std::string SoftHsmConfText(const std::string &Old, const std::string &Tokens) {
  static const std::string kKey = "directories.tokendir";
  // With Tokens "/new/softhsm2-tokens", an old line "directories.tokendir = /old/softhsm2-tokens/"
  // is trimmed to "/old/softhsm2-tokens", ends in the expected folder name and is replaced by the
  // new path. A line with "/srv/keys" fails that ending test and stays.
  const std::string line = kKey + " = " + Tokens + "/";
  std::string out;
  bool found = false;
  for (std::size_t at = 0; at < Old.size();) {
    std::size_t end = Old.find('\n', at);
    if (end == std::string::npos) end = Old.size();
    std::string l = Old.substr(at, end - at);
    at = end + 1;
    std::size_t k = l.find_first_not_of(" \t");
    if (k != std::string::npos && l.compare(k, kKey.size(), kKey) == 0) {
      found = true;
      std::size_t eq = l.find('=', k + kKey.size());
      std::string value = eq == std::string::npos ? std::string() : l.substr(eq + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t\r") + 1);
      while (value.size() > 1 && value.back() == '/') value.pop_back();
      const std::string ours = "/softhsm2-tokens";
      if (value.size() >= ours.size() && value.compare(value.size() - ours.size(), ours.size(), ours) == 0) l = line;
    }
    // Each line gets a newline, also a last one that had none. The text then differs from the old
    // one, and the caller writes the file once more.
    out += l + "\n";
  }
  // Without a token-folder line, as with a new and empty file, the defaults go in front and
  // whatever was there follows them.
  if (!found) out = line + "\nobjectstore.backend = file\nlog.level = ERROR\n" + out;
  return out;
}

// Makes sure the SoftHSM2 module finds its configuration: unless
// SOFTHSM2_CONF names one already (other than the one set here before), the
// configuration "softhsm2.conf" and the token folder "softhsm2-tokens" of the
// working directory are used (and made when missing). The configuration names
// the token folder by its full path, so it is checked at every start: a
// working directory that moved gets its own token folder back.
void PrepareSoftHsm(HWND Parent) {
  (void)Parent;
  const char *conf = std::getenv("SOFTHSM2_CONF");
  // A value that differs from the one remembered here came from outside and wins. Its own value
  // does not stop the work, so a working directory changed later in the process still gets its
  // configuration.
  if (conf && *conf && OwnSoftHsmConf() != conf) return;
  std::string dir = Utf16ToUtf8(TokenWorkDir());
  if (dir.empty()) return;
  if (dir.back() != '/') dir.push_back('/');
  ForceDirectoriesLogged(Utf8ToUtf16(dir));
  std::string tokens = dir + "softhsm2-tokens";
  ::mkdir(tokens.c_str(), 0700);
  std::string confPath = dir + "softhsm2.conf";
  std::string old;
  int error = 0;
  const bool exists = ::access(confPath.c_str(), F_OK) == 0;
  // An existing file is only processed when the read reports 1. Otherwise old would be empty and
  // the defaults would overwrite settings that merely could not be read.
  if (!exists || ReadFileToStrA(Utf8ToUtf16(confPath), old, error) == 1) {
    const std::string text = SoftHsmConfText(old, tokens);
    // An unchanged text is not written again. A failed write is logged and not fatal: the variable
    // is set all the same, and the module then reports what it cannot use.
    if (text != old && !WriteFileAtomically(Utf8ToUtf16(confPath), text, error)) {
      Exception e(u"Cannot write \"" + Utf8ToUtf16(confPath) + u"\": " + Utf8ToUtf16(std::strerror(error)));
      WriteExLog(u"token_api", u"PrepareSoftHsm", &e);
    }
  }
  ::setenv("SOFTHSM2_CONF", confPath.c_str(), 1);
  OwnSoftHsmConf() = confPath;
}

}  // namespace

bool IsValidIdentityName(const std::string &Name) {
  // A character takes at most 4 bytes of UTF-8.
  if (Name.empty() || Name.size() > 4 * kMaxIdentityNameLength) return false;
  // The walk goes by code points, since the length limit counts characters and not bytes;
  // combining marks count towards it too.
  const auto *text = reinterpret_cast<const std::uint8_t *>(Name.data());
  const auto length = static_cast<std::int32_t>(Name.size());
  std::size_t count = 0;
  bool afterLetter = false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(text, i, length, c);
    if (c < 0 || ++count > kMaxIdentityNameLength) return false;  // not UTF-8, or too long
    // Combining marks belong to the letter before them (a decomposed "u" + diaeresis).
    const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
    // afterLetter stays true here, so several marks may follow one letter. A mark at the start or
    // after a digit or sign falls through to the test below and is refused.
    if (mark && afterLetter) continue;
    afterLetter = u_isalpha(c) != 0;
    // strchr also finds the terminating zero of its string, so a zero character would pass as a
    // sign; the c != 0 test below keeps it out.
    const bool sign = c < 0x80 && std::strchr(" '()+,-./:=?", static_cast<char>(c)) != nullptr;
    if (!afterLetter && !u_isdigit(c) && !(sign && c != 0)) return false;
  }
  return true;
}

int IdentityNameTag(const std::string &Name) {
  // PrintableString has a small ASCII set, and one byte outside it switches the whole name to
  // UTF8String: "Anna Berg" stays printable, "Jörg" does not. The zero test is needed because
  // strchr matches the end of its string.
  for (unsigned char c : Name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          (c != 0 && std::strchr(" '()+,-./:=?", c) != nullptr)))
      return kTagUTF8String;
  return kTagPrintableString;
}

std::u16string DefaultTokenModulePath() {
  // Only readability is tested here; whether the file really is a module shows in LoadModule. An
  // empty result means that none was found.
  for (const char *path : kSoftHsmModules)
    if (::access(path, R_OK) == 0) return U(path);
  return {};
}

namespace {
std::u16string &WorkDirOverride() {
  static std::u16string dir;
  return dir;
}
}  // namespace

std::u16string TokenWorkDir() {
  const std::u16string &dir = WorkDirOverride();
  // The override counts only while it is not empty, so setting an empty folder brings the default
  // mail folder back.
  return dir.empty() ? GetDefaultMailDir() : dir;
}

void SetTokenWorkDir(const std::u16string &Dir) { WorkDirOverride() = Dir; }

std::u16string &TokenModuleSetting() {
  // Empty means the default SoftHSM module with a configuration prepared for it; a path means that
  // module, taken as it is. LoadModule reads it when it loads, so a change has no effect until the
  // loaded module is closed.
  static std::u16string setting;
  return setting;
}

// ---- the PKCS#11 token

struct TPkcs11TokenAPI::TState {
  void *Library = nullptr;
  // Set only after C_Initialize went well or the module was already initialised. LoadModule
  // therefore takes it as the sign that the module is ready, and Close makes no module call
  // without it.
  CK_FUNCTION_LIST_PTR F = nullptr;
  bool Initialized = false;  // C_Initialize was ours
  CK_SLOT_ID Slot = 0;
  CK_SESSION_HANDLE Session = CK_INVALID_HANDLE;
  bool LoggedIn = false;
  std::string TokenLabel;
  std::string SessionSerial;  // the token of a password session
  bool Quiet = false;         // failures are not told (probes of the options window)
  std::recursive_mutex Lock;  // the password operations

  ~TState() { Close(); }

  void Fail(HWND Parent, const std::u16string &Text) {
    // Quiet silences only the boxes that go through this member. The free function of the same
    // name is called with the scope operator, because the member hides it.
    if (!Quiet) ::Fail(Parent, Text);
  }

  // May be called in any state, also twice or after a load that stopped half-way. The order
  // matters: the log-out needs the session, the session needs the initialised module, and F points
  // into the library, so dlclose comes last.
  void Close() {
    if (F) {
      if (Session != CK_INVALID_HANDLE) {
        if (LoggedIn) F->C_Logout(Session);
        F->C_CloseSession(Session);
      }
      // C_Finalize ends the module for the whole process. When another user had initialised it
      // first, Initialized is false and the module is left running for that user.
      if (Initialized) F->C_Finalize(nullptr);
    }
    Session = CK_INVALID_HANDLE;
    LoggedIn = false;
    SessionSerial.clear();
    Initialized = false;
    F = nullptr;
    if (Library) dlclose(Library);
    Library = nullptr;
  }

  bool LoadModule(HWND Parent) {
    if (F) return true;
    std::u16string module = TokenModuleSetting();
    bool softHsm = module.empty();
    if (softHsm) module = DefaultTokenModulePath();
    if (module.empty()) {
      Fail(Parent, Text(kMsgNoModule));
      return false;
    }
    // SoftHSM reads SOFTHSM2_CONF while it initialises, so the variable has to be set before
    // C_Initialize below. A module chosen in the setting is loaded without this step.
    if (softHsm) PrepareSoftHsm(Parent);
    std::string path = Utf16ToUtf8(module);
    // RTLD_NOW makes an unresolved symbol fail here with a message instead of in a later call;
    // RTLD_LOCAL keeps the module's symbols from being used to resolve those of other libraries.
    Library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
      const char *why = dlerror();
      Fail(Parent, Text(kMsgModuleNotLoaded, {module}) + (why ? u"\r\n\r\n" + U(why) : std::u16string()));
      return false;
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(Library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (!getList || getList(&list) != CKR_OK || !list) {
      Fail(Parent, Text(kMsgNoPkcs11Module, {module}));
      Close();
      return false;
    }
    CK_C_INITIALIZE_ARGS args;
    std::memset(&args, 0, sizeof args);
    // Allows the module to guard itself with the system's own locks, which it needs when several
    // threads call into it.
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = list->C_Initialize(&args);
    // A module that is already initialised in this process can be used as it stands, so that code
    // is no failure; the code decides below who finalises it.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
      Fail(Parent, Text(kMsgModuleFailed, {module, HexCode(rv)}));
      Close();
      return false;
    }
    F = list;
    Initialized = rv == CKR_OK;
    return true;
  }

  // The first initialised token; an uninitialised SoftHSM2 token is
  // initialised first, with a new PIN that the user gives twice (then in Pin).
  bool ChooseSlot(HWND Parent, TSecretBytes &Pin) {
    // The first call asks only for the number of slots that hold a token, the second fetches their
    // ids.
    CK_ULONG count = 0;
    CK_RV rv = F->C_GetSlotList(CK_TRUE, nullptr, &count);
    if (rv != CKR_OK || count == 0) {
      Fail(Parent, Text(kMsgNoToken));
      return false;
    }
    // The bound limits what a module can make this allocate. After the second call the count is
    // held to the vector's size again, because the number of tokens can change between the two
    // calls.
    if (count > kMaxSlots) count = kMaxSlots;
    std::vector<CK_SLOT_ID> slots(count);
    rv = F->C_GetSlotList(CK_TRUE, slots.data(), &count);
    if (rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL) {
      Fail(Parent, Text(kMsgTokensNotListed, {HexCode(rv)}));
      return false;
    }
    if (count > slots.size()) count = static_cast<CK_ULONG>(slots.size());
    bool haveNew = false;
    CK_SLOT_ID newSlot = 0;
    CK_TOKEN_INFO newInfo;
    for (CK_ULONG i = 0; i < count; ++i) {
      CK_TOKEN_INFO info;
      if (F->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
      // An initialised token ends the search at once, even after an uninitialised one was noted,
      // so a new token is set up only when no slot offers a ready one.
      if (info.flags & CKF_TOKEN_INITIALIZED) {
        Slot = slots[i];
        TokenLabel = PaddedField(info.label, sizeof info.label);
        return true;
      }
      // Initialising erases a token, so only one whose manufacturer begins with "SoftHSM"
      // qualifies; other blank tokens are passed over. The first such slot is kept.
      if (!haveNew && PaddedField(info.manufacturerID, sizeof info.manufacturerID).rfind("SoftHSM", 0) == 0) {
        haveNew = true;
        newSlot = slots[i];
        newInfo = info;
      }
    }
    if (!haveNew) {
      Fail(Parent, Text(kMsgNoInitialisedToken));
      return false;
    }
    return InitSoftToken(Parent, newSlot, newInfo, Pin);
  }

  bool InitSoftToken(HWND Parent, CK_SLOT_ID NewSlot, const CK_TOKEN_INFO &Info, TSecretBytes &Pin) {
    // A few tries: a prompt that answers the same each time must not loop.
    for (int attempt = 1;; ++attempt) {
      TSecretBytes again;
      if (!AskPin(Parent, Text(kMsgNewTokenPin), Pin)) return false;
      if (!AskPin(Parent, Text(kMsgNewPinAgain), again)) return false;
      std::u16string problem;
      if (!SameBytes(Pin, again))
        problem = Text(kMsgPinsDiffer);
      else if (Pin.size() < Info.ulMinPinLen || Pin.size() > Info.ulMaxPinLen)
        problem = Text(kMsgPinLength, {Info.ulMinPinLen, Info.ulMaxPinLen});
      if (problem.empty()) break;
      // The reason is shown before the attempts are counted, so the user also learns why the third
      // and last try failed.
      Fail(Parent, problem);
      if (attempt == kNewPinAttempts) return false;
    }
    // The label is a fixed field of 32 bytes padded with blanks and has no terminating zero. Here
    // 6 bytes of name are followed by 26 blanks.
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "Pellam", 6);
    // The security officer's PIN of a software token is the user's PIN.
    CK_RV rv = F->C_InitToken(NewSlot, Pin.data(), Pin.size(), label);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (rv == CKR_OK) rv = F->C_OpenSession(NewSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv == CKR_OK) {
      // The user PIN of a fresh token can only be set by the security officer: log in as CKU_SO,
      // call C_InitPIN, log out. rv keeps the first failure, while the session is closed on either
      // path.
      rv = F->C_Login(session, CKU_SO, Pin.data(), Pin.size());
      if (rv == CKR_OK) {
        rv = F->C_InitPIN(session, Pin.data(), Pin.size());
        F->C_Logout(session);
      }
      F->C_CloseSession(session);
    }
    if (rv != CKR_OK) {
      Fail(Parent, Text(kMsgTokenNotInitialised, {HexCode(rv)}));
      return false;
    }
    // Pin still holds the accepted PIN, and Open hands it on to Login, so the user is not asked
    // for it a third time.
    Slot = NewSlot;
    TokenLabel = "Pellam";
    return true;
  }

  // Loads the module, chooses the token and logs in; the PIN is asked unless
  // the set-up of a new token just gave it.
  bool Open(HWND Parent) {
    // An open log-in is reused, which is how LoadMasterKey can follow StartupSelectID without a
    // second PIN prompt.
    if (LoggedIn) return true;
    if (!LoadModule(Parent)) return false;
    TSecretBytes pin;
    if (!ChooseSlot(Parent, pin)) return false;
    // When the log-in fails, the session stays open. The callers in this file run Close after a
    // failed Open, otherwise the next try would overwrite the handle.
    CK_RV rv = F->C_OpenSession(Slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &Session);
    if (rv != CKR_OK) {
      Session = CK_INVALID_HANDLE;
      Fail(Parent, Text(kMsgTokenNotOpened, {HexCode(rv)}));
      return false;
    }
    return Login(Parent, pin);
  }

  // Logs the open session in; the PIN is asked unless given.
  bool Login(HWND Parent, TSecretBytes &pin) {
    CK_RV rv;
    CK_TOKEN_INFO info;
    // A token with a protected authentication path takes the PIN on its own keypad or reader. It
    // is told so with a null PIN of length 0, and no prompt is shown here.
    bool pinPad = F->C_GetTokenInfo(Slot, &info) == CKR_OK && (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH);
    if (pinPad) {
      rv = F->C_Login(Session, CKU_USER, nullptr, 0);
    } else {
      if (pin.empty() &&
          !AskPin(Parent, Text(kMsgTokenPin, {U(TokenLabel)}), pin))
        return false;  // cancelled
      rv = F->C_Login(Session, CKU_USER, pin.data(), pin.size());
    }
    // PKCS#11 shares the log-in among all sessions of an application with one token, so a user who
    // is already logged in counts as success.
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
      LoggedIn = true;
      return true;
    }
    // Each call makes a single attempt. Tokens count wrong PINs and may lock, so a retry is left
    // to a new action of the user.
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID)
      Fail(Parent, Text(kMsgWrongPin));
    else if (rv == CKR_PIN_LOCKED)
      Fail(Parent, Text(kMsgPinLocked));
    else
      Fail(Parent, Text(kMsgLoginRefused, {HexCode(rv)}));
    return false;
  }

  bool GetAttribute(CK_OBJECT_HANDLE Obj, CK_ATTRIBUTE_TYPE Type, CK_ULONG Limit, TSecretBytes &Value) {
    Value.clear();
    // Called with a null buffer, the module reports only the length. That length is checked
    // against Limit before memory is taken, and a value the token will not give out is reported as
    // CK_UNAVAILABLE_INFORMATION. The second call then fills the buffer; on failure Value is left
    // empty.
    CK_ATTRIBUTE a = {Type, nullptr, 0};
    if (F->C_GetAttributeValue(Session, Obj, &a, 1) != CKR_OK) return false;
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > Limit) return false;
    Value.resize(a.ulValueLen);
    a.pValue = Value.data();
    if (F->C_GetAttributeValue(Session, Obj, &a, 1) != CKR_OK || a.ulValueLen > Value.size()) {
      Value.clear();
      return false;
    }
    Value.resize(a.ulValueLen);
    return true;
  }

  // The identities' data objects, with Label only those of that name.
  std::vector<CK_OBJECT_HANDLE> FindIdentities(const std::string *Label) {
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_ATTRIBUTE tmpl[3] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_APPLICATION, const_cast<char *>(kTokenApplication), std::strlen(kTokenApplication)},
        {CKA_LABEL, nullptr, 0},
    };
    // The label entry always stands in the array, but it is passed to the search only when n is 3.
    CK_ULONG n = 2;
    if (Label) {
      tmpl[2].pValue = const_cast<char *>(Label->data());
      tmpl[2].ulValueLen = Label->size();
      n = 3;
    }
    return FindObjects(tmpl, n);
  }

  // The objects of the session that match the template (at most kMaxObjects).
  std::vector<CK_OBJECT_HANDLE> FindObjects(CK_ATTRIBUTE *Template, CK_ULONG Count) {
    std::vector<CK_OBJECT_HANDLE> found;
    if (F->C_FindObjectsInit(Session, Template, Count) != CKR_OK) return found;
    // Handles come in batches of 16; with full batches the loop stops after the 64th, at 1024
    // handles. An error in the middle ends the loop and keeps what was found so far.
    for (;;) {
      CK_OBJECT_HANDLE batch[16];
      CK_ULONG got = 0;
      if (F->C_FindObjects(Session, batch, 16, &got) != CKR_OK || got == 0) break;
      if (got > 16) got = 16;
      found.insert(found.end(), batch, batch + got);
      if (found.size() >= kMaxObjects) break;
    }
    // A session can run only one search at a time, so it is ended before the caller gets the
    // handles and a new search can start.
    F->C_FindObjectsFinal(Session);
    return found;
  }

  std::vector<std::string> IdentityNames() {
    std::vector<std::string> names;
    for (CK_OBJECT_HANDLE obj : FindIdentities(nullptr)) {
      TSecretBytes label;
      // An object whose label cannot be read or is empty is left out, since the user could not
      // choose it. Equal labels appear once, and the names come sorted by their bytes.
      if (!GetAttribute(obj, CKA_LABEL, kMaxLabelLength, label)) continue;
      std::string name(label.begin(), label.end());
      bool seen = false;
      for (const auto &n : names) seen = seen || n == name;
      if (!seen && !name.empty()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A new identity: a random AES-128 key in a PKCS#8 private key info, kept
  // in a private data object that cannot be changed.
  bool CreateIdentity(HWND Parent, const std::string &Name) {
    // LoadMasterKey takes the first object with the name, so a second identity of the same name
    // would make it uncertain which key is read.
    if (!FindIdentities(&Name).empty()) {
      Fail(Parent, Text(kMsgIdentityExists, {U(Name)}));
      return false;
    }
    TPrivateKeyInfo key;
    key.SetAlgorithm(oidAES128cbc);
    key.PrivateKeyData.resize(kNewKeySize);
    if (RAND_bytes(key.PrivateKeyData.data(), static_cast<int>(kNewKeySize)) != 1) {
      Fail(Parent, Text(kMsgNoRandomKey));
      return false;
    }
    TberBlock der;
    if (!key.Encode(der)) {
      Fail(Parent, Text(kMsgKeyNotEncoded));
      return false;
    }
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    // FindIdentities searches by class, application and label, so these three must match what it
    // asks for. CKA_TOKEN makes the object outlast the session, and CKA_PRIVATE hides it until the
    // user has logged in.
    CK_ATTRIBUTE tmpl[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_MODIFIABLE, &no, sizeof no},
        {CKA_LABEL, const_cast<char *>(Name.data()), Name.size()},
        {CKA_APPLICATION, const_cast<char *>(kTokenApplication), std::strlen(kTokenApplication)},
        {CKA_VALUE, der.Data.data(), der.Size()},
    };
    CK_OBJECT_HANDLE obj = CK_INVALID_HANDLE;
    CK_RV rv = F->C_CreateObject(Session, tmpl, sizeof tmpl / sizeof tmpl[0], &obj);
    if (rv != CKR_OK) {
      Fail(Parent, Text(kMsgIdentityNotStored, {HexCode(rv)}));
      return false;
    }
    return true;
  }
};

namespace {

// The tokens of a loaded module that are present and initialised.
struct TTokenSlot {
  // The slot number is good only for the present use of the module; the serial number is what
  // callers keep to find the token again.
  CK_SLOT_ID Slot = 0;
  std::string Label, Serial, Hint;
};

// Never shows a message: a failing call gives an empty list, and a token whose information cannot
// be read is skipped. Callers decide whether an empty list is worth telling.
std::vector<TTokenSlot> ListTokens(CK_FUNCTION_LIST_PTR F) {
  std::vector<TTokenSlot> out;
  CK_ULONG count = 0;
  if (F->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return out;
  if (count > kMaxSlots) count = kMaxSlots;
  std::vector<CK_SLOT_ID> slots(count);
  CK_RV rv = F->C_GetSlotList(CK_TRUE, slots.data(), &count);
  if (rv != CKR_OK) return out;
  if (count > slots.size()) count = static_cast<CK_ULONG>(slots.size());
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO info;
    if (F->C_GetTokenInfo(slots[i], &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) continue;
    TTokenSlot t;
    t.Slot = slots[i];
    t.Label = PaddedField(info.label, sizeof info.label);
    t.Serial = PaddedField(info.serialNumber, sizeof info.serialNumber);
    // A manufacturer "Maker", model "M1" and serial number 42 read "Maker M1, S/N 42".
    t.Hint = PaddedField(info.manufacturerID, sizeof info.manufacturerID) + " " +
             PaddedField(info.model, sizeof info.model) + ", S/N " + t.Serial;
    out.push_back(t);
  }
  return out;
}

// The object identifier of an account's password for a function.
std::string PasswordKeyId(int Function) { return "Pellam logon " + std::to_string(Function); }

}  // namespace

// Holds no state of its own, only a reference to the TState it works on. The public methods make
// one on the stack after taking the lock, so the session cannot change under it.
struct TPkcs11TokenAPI::TPasswordOps {
  TState &S;

  // A logged-in session on the token of Serial (kept for later operations).
  bool Open(HWND Parent, const std::string &Serial) {
    // The session outlives the operation, so the PIN is asked once for a row of operations on the
    // same token.
    if (S.LoggedIn && S.SessionSerial == Serial) return true;
    // A log-in for another token is closed first, together with the module. One made through
    // TState::Open has no serial noted, so it is closed here too.
    if (S.LoggedIn) S.Close();
    if (!S.LoadModule(Parent)) return false;
    bool found = false;
    for (const auto &t : ListTokens(S.F))
      if (!found && t.Serial == Serial) {
        found = true;
        S.Slot = t.Slot;
        S.TokenLabel = t.Label;
      }
    if (!found) {
      S.Fail(Parent, Text(kMsgTokenAbsent, {U(Serial)}));
      return false;
    }
    CK_RV rv = S.F->C_OpenSession(S.Slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &S.Session);
    if (rv != CKR_OK) {
      S.Session = CK_INVALID_HANDLE;
      S.Fail(Parent, Text(kMsgTokenNotOpened, {HexCode(rv)}));
      return false;
    }
    TSecretBytes pin;
    if (!S.Login(Parent, pin)) {
      // Without this the session would stay open with no log-in, and the next call would put a new
      // handle over it.
      S.Close();
      return false;
    }
    // Noted only after a successful log-in, so the test at the top cannot take a half-opened
    // session for a ready one.
    S.SessionSerial = Serial;
    return true;
  }

  std::vector<CK_OBJECT_HANDLE> FindKeys(const std::string &Account, int Function) {
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    // The label carries the account and the id the function, so one account can have a separate
    // password for each function. The id's text must stay the same, or passwords already on tokens
    // would no longer be found.
    const std::string id = PasswordKeyId(Function);
    CK_ATTRIBUTE tmpl[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_LABEL, const_cast<char *>(Account.data()), Account.size()},
        {CKA_ID, const_cast<char *>(id.data()), id.size()},
    };
    std::vector<CK_OBJECT_HANDLE> found;
    if (S.F->C_FindObjectsInit(S.Session, tmpl, 3) != CKR_OK) return found;
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG got = 0;
    // One batch is read, so at most 16 handles come back. The count is held to the size of the
    // array whatever the module reports.
    if (S.F->C_FindObjects(S.Session, batch, 16, &got) == CKR_OK) found.assign(batch, batch + std::min<CK_ULONG>(got, 16));
    S.F->C_FindObjectsFinal(S.Session);
    return found;
  }

  CK_RV RemoveKeys(const std::string &Account, int Function) {
    // A key that cannot be removed does not stop the others; the last error is returned. With no
    // key present the result is CKR_OK, which lets a first password take the same path as a
    // change.
    CK_RV last = CKR_OK;
    for (CK_OBJECT_HANDLE h : FindKeys(Account, Function)) {
      CK_RV rv = S.F->C_DestroyObject(S.Session, h);
      if (rv != CKR_OK) last = rv;
    }
    return last;
  }

  // Asks the password twice; false when cancelled or when the two differ.
  bool AskPassword(HWND Parent, const std::string &Account, TSecretBytes &Password) {
    auto ask = [&](const std::u16string &Prompt, TSecretBytes &Out) {
      return AskSecret(Parent, Prompt, TInputKind::Password, Out);
    };
    TSecretBytes again;
    if (!ask(Text(kMsgTokenPassword, {U(Account)}), Password) || !ask(Text(kMsgTokenPasswordAgain), again))
      return false;
    if (!SameBytes(Password, again)) {
      S.Fail(Parent, Text(kMsgPasswordsDiffer));
      return false;
    }
    if (Password.size() > kMaxTokenPassword) Password.resize(kMaxTokenPassword);
    return true;
  }

  bool StoreKey(HWND Parent, const std::string &Account, int Function, TSecretBytes &Password) {
    // A 5-byte password gets 11 zero bytes. This must come before the template is filled, because
    // growing the buffer can move the data that CKA_VALUE points at.
    if (Password.size() < kMinHmacKey) Password.resize(kMinHmacKey, 0);
    const std::string id = PasswordKeyId(Function);
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    CK_KEY_TYPE type = CKK_GENERIC_SECRET;
    std::vector<CK_ATTRIBUTE> tmpl = KeptKeyAttributes(cls, type);
    tmpl.insert(tmpl.end(), {
                                {CKA_LABEL, const_cast<char *>(Account.data()), Account.size()},
                                {CKA_ID, const_cast<char *>(id.data()), id.size()},
                                {CKA_VALUE, Password.data(), Password.size()},
                            });
    CK_OBJECT_HANDLE obj = CK_INVALID_HANDLE;
    CK_RV rv = S.F->C_CreateObject(S.Session, tmpl.data(), static_cast<CK_ULONG>(tmpl.size()), &obj);
    if (rv != CKR_OK) {
      S.Fail(Parent, Text(kMsgPasswordNotStored, {HexCode(rv)}));
      return false;
    }
    return true;
  }
};

TPkcs11TokenAPI::TPkcs11TokenAPI() : f(std::make_unique<TState>()) {}
// Defined here because destroying the unique pointer needs the complete TState, which exists only
// in this file.
TPkcs11TokenAPI::~TPkcs11TokenAPI() = default;

std::unique_ptr<TTokenIdentity> TPkcs11TokenAPI::StartupSelectID(HWND Parent) {
  // A failed Open can leave the module loaded and a session open; closing them lets the next try
  // begin from nothing.
  if (!f->Open(Parent)) {
    f->Close();
    return nullptr;
  }
  // On a token without identities the user is offered a new one; otherwise the list of names is
  // shown. Both ways end in one name. On success the session stays logged in, and LoadMasterKey
  // uses and ends it.
  std::vector<std::string> names = f->IdentityNames();
  std::string chosen;
  if (names.empty()) {
    if (!AskYesNo(Text(kMsgCreateIdentity, {U(f->TokenLabel)}), Parent))
      return nullptr;
    for (;;) {
      TInputRequest request;
      request.Prompt = Text(kMsgNewIdentityName);
      request.Default = chosen.empty() ? U(DefaultIdentityName()) : U(chosen);  // a re-ask keeps what was typed
      request.Owner = Parent;
      std::u16string answer;
      if (!InputBox(request, answer)) return nullptr;
      chosen = Utf16ToUtf8(answer);
      if (IsValidIdentityName(chosen)) break;
      Fail(Parent, Text(kMsgIdentityNameRule));
    }
    if (!f->CreateIdentity(Parent, chosen)) return nullptr;
  } else {
    TInputRequest request;
    request.Prompt = Text(kMsgChooseIdentity);
    request.Owner = Parent;
    for (const auto &n : names) request.Items.push_back(U(n));
    int index = ChooseBox(request);
    // A cancelled choice gives an index outside the list, and nothing is selected then. The test
    // also protects the access below.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return nullptr;
    chosen = names[static_cast<std::size_t>(index)];
  }
  auto id = std::make_unique<TTokenIdentity>();
  id->CommonName = chosen;
  id->CommonNameTag = IdentityNameTag(chosen);
  id->FriendlyNameTag = kTagBMPString;
  id->FriendlyName = chosen;
  return id;
}

// Reads the key object that CreateIdentity stored: its encoded private key info goes into Buffer
// as it is, and decoding is left to the caller. Buffer is emptied first, so an unsuccessful call
// does not leave an older key in it.
bool TPkcs11TokenAPI::LoadMasterKey(HWND Parent, const std::string &CommonName, TSecretBytes &Buffer) {
  Buffer.clear();
  if (!f->Open(Parent)) {
    f->Close();
    return false;
  }
  std::vector<CK_OBJECT_HANDLE> found = f->FindIdentities(&CommonName);
  bool ok = !found.empty() && f->GetAttribute(found.front(), CKA_VALUE, kMaxKeyObjectSize, Buffer);
  // The token the key lives on, for the presence watch.
  CK_TOKEN_INFO info;
  if (ok && f->F->C_GetTokenInfo(f->Slot, &info) == CKR_OK)
    fMasterSerial = PaddedField(info.serialNumber, sizeof info.serialNumber);
  // Two failures are told apart: no object has the name, or the object is there but its value
  // could not be read or exceeds the size bound.
  if (found.empty())
    Fail(Parent, Text(kMsgNoSuchIdentity, {U(CommonName)}));
  else if (!ok)
    Fail(Parent, Text(kMsgIdentityKeyUnreadable, {U(CommonName)}));
  // The key is read once per process: the session ends here.
  f->Close();
  return ok;
}

// True while no module is set, the case in which LoadModule falls back to the default SoftHSM.
bool StoreOnSoftKey() { return TokenModuleSetting().empty(); }

bool TPkcs11TokenAPI::MasterTokenPresent(bool Wait) {
  // No serial is known before LoadMasterKey has read a key from a token; there is nothing to watch
  // then, and the answer is yes.
  if (fMasterSerial.empty()) return true;
  // Without Wait the deadline is already reached after the first look, so there is exactly one.
  // With it the token is looked for about every 200 ms until it shows up or the time is over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Wait ? kMasterTokenWaitMs : 0);
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(f->Lock);
      // A session of the password operations keeps its module; else each
      // look starts the module afresh, so that a token taken away or put
      // back is seen whatever the module caches.
      const bool own = !f->LoggedIn;
      if (own) f->Close();
      f->Quiet = true;
      const bool loaded = f->LoadModule(0);
      f->Quiet = false;
      bool present = false;
      if (loaded)
        for (const auto &t : ListTokens(f->F)) present = present || t.Serial == fMasterSerial;
      if (own) f->Close();
      if (present) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The sleep lies outside the block that holds the lock, so password operations can run between
    // two looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool TPkcs11TokenAPI::HardwareAuthEnabled() {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  if (f->LoggedIn) return true;
  f->Quiet = true;
  const bool loaded = f->LoadModule(0);
  f->Quiet = false;
  // A present and initialised token is enough; no PIN is asked. The module stays loaded
  // afterwards, which spares the next operation the load.
  return loaded && !ListTokens(f->F).empty();
}

bool TPkcs11TokenAPI::SelectTokenW(HWND Owner, const std::u16string &Prompt, const std::u16string &Caption) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  if (!f->LoadModule(Owner)) return false;
  std::vector<TTokenSlot> tokens = ListTokens(f->F);
  if (tokens.empty()) {
    f->Fail(Owner, Text(kMsgNoInitialisedToken));
    return false;
  }
  std::size_t chosen = 0;
  // A single token is taken without a question. Only its serial number is remembered, and the
  // log-in waits until an operation needs it.
  if (tokens.size() > 1) {
    TInputRequest request;
    request.Prompt = Prompt.empty() ? Text(kMsgChooseToken) : Prompt;
    request.Caption = Caption;
    request.Owner = Owner;
    for (const auto &t : tokens) request.Items.push_back(U(t.Label + " (" + t.Serial + ")"));
    int index = ChooseBox(request);
    if (index < 0 || static_cast<std::size_t>(index) >= tokens.size()) return false;
    chosen = static_cast<std::size_t>(index);
  }
  fSelectedSernum = tokens[chosen].Serial;
  return true;
}

std::string TPkcs11TokenAPI::SelectedSernum() const { return fSelectedSernum; }

bool TPkcs11TokenAPI::SetAccPwd(HWND Owner, int Action, const std::string &AccountName,
                                const std::string &TokenSernum, int AFunction) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  TPasswordOps ops{*f};
  // Actions 0 and 1 store a password and 2 removes it; another value is refused before a PIN could
  // be asked.
  if (Action < 0 || Action > 2 || !ops.Open(Owner, TokenSernum)) return false;
  if (Action == 2) {
    if (ops.FindKeys(AccountName, AFunction).empty()) {
      f->Fail(Owner, Text(kMsgNoTokenPassword, {U(AccountName)}));
      return false;
    }
    CK_RV rv = ops.RemoveKeys(AccountName, AFunction);
    if (rv != CKR_OK) f->Fail(Owner, Text(kMsgPasswordNotRemoved, {HexCode(rv)}));
    return rv == CKR_OK;
  }
  TSecretBytes password;
  // Asked before the old key is removed, so a cancelled or mistyped entry leaves the stored
  // password as it was.
  if (!ops.AskPassword(Owner, AccountName, password)) return false;
  // Setting and changing both replace what the token holds for the account.
  CK_RV rv = ops.RemoveKeys(AccountName, AFunction);
  if (rv != CKR_OK) {
    f->Fail(Owner, Text(kMsgPasswordNotStored, {HexCode(rv)}));
    return false;
  }
  return ops.StoreKey(Owner, AccountName, AFunction, password);
}

bool TPkcs11TokenAPI::GetTokenInformation(HWND Owner, const std::string &AccountName, int AFunction,
                                          const std::string &TokenSernum, std::u16string &ALabelW,
                                          std::u16string &AHintW, bool &AAvail, bool &ASet, bool &AChange,
                                          bool &ARemove) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  ALabelW.clear(), AHintW.clear();
  // All results are reset first, so that an early return does not leave the caller with values
  // from another token.
  AAvail = ASet = AChange = ARemove = false;
  f->Quiet = true;
  const bool loaded = f->LoadModule(Owner);
  f->Quiet = false;
  if (!loaded) return false;
  for (const auto &t : ListTokens(f->F))
    if (t.Serial == TokenSernum) {
      AAvail = true;
      ALabelW = U(t.Label);
      AHintW = U(t.Hint);
    }
  if (!AAvail) return false;
  // Whether the account's password is there takes a log-in (the keys are private).
  TPasswordOps ops{*f};
  // The token is present, so the call succeeds with its label and hint even when the user cancels
  // the PIN; the three action flags then stay false.
  if (!ops.Open(Owner, TokenSernum)) return true;
  const bool have = !ops.FindKeys(AccountName, AFunction).empty();
  // A password can be set only while there is none, and changed or removed only when there is one.
  ASet = !have;
  AChange = ARemove = have;
  return true;
}

bool TPkcs11TokenAPI::AuthHmac(HWND Owner, const std::string &AccountName, std::uint8_t Digest[16],
                               const std::string &Challenge, int Action, const std::string &TokenSernum) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  // Zeroed before anything can fail, so the caller does not see stale bytes after a false return.
  std::memset(Digest, 0, 16);
  TPasswordOps ops{*f};
  if (!ops.Open(Owner, TokenSernum)) return false;
  std::vector<CK_OBJECT_HANDLE> keys = ops.FindKeys(AccountName, Action);
  if (keys.empty()) {
    f->Fail(Owner, Text(kMsgNoTokenPassword, {U(AccountName)}));
    return false;
  }
  // The token computes the HMAC itself: the challenge goes in, 16 bytes of MD5 digest come out,
  // and the password key, stored as not extractable, stays inside.
  CK_MECHANISM mech = {CKM_MD5_HMAC, nullptr, 0};
  CK_RV rv = f->F->C_SignInit(f->Session, &mech, keys.front());
  CK_BYTE out[16];
  CK_ULONG outLength = sizeof out;
  if (rv == CKR_OK)
    rv = f->F->C_Sign(f->Session, reinterpret_cast<CK_BYTE_PTR>(const_cast<char *>(Challenge.data())),
                      Challenge.size(), out, &outLength);
  // A length other than 16 counts as a failure too; Digest is filled only from a complete result.
  if (rv != CKR_OK || outLength != sizeof out) return false;
  std::memcpy(Digest, out, sizeof out);
  return true;
}

// ---- the token editor

TTokenEditorWindow &TokenEditorWindow() {
  static TTokenEditorWindow window;
  return window;
}

namespace {

// Big-endian bytes of a number of the key (empty when the key has none);
// Width pads them to that many bytes.
TSecretBytes KeyNumber(EVP_PKEY *Key, const char *Name, int Width = 0) {
  TSecretBytes out;
  BIGNUM *bn = nullptr;
  if (EVP_PKEY_get_bn_param(Key, Name, &bn) != 1 || !bn) return out;
  // Without Width the number has its shortest form. The private value of a 256-bit curve can begin
  // with a zero byte and so need only 31 bytes; Width 32 restores the leading zero.
  const int n = std::max(Width, BN_num_bytes(bn));
  out.resize(static_cast<std::size_t>(n));
  if (BN_bn2binpad(bn, out.data(), n) != n) out.clear();
  // Clears the number's memory before freeing it, since it may be a private part of the key.
  BN_clear_free(bn);
  return out;
}

// The DER OBJECT IDENTIFIER of an EC key's named curve (empty for another key).
std::string CurveOid(EVP_PKEY *Key) {
  char name[80] = {0};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(Key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) return {};
  // OpenSSL may know the curve by its short name, its long name or its NIST name: "prime256v1" is
  // found at once, "P-256" only by the last lookup.
  int nid = OBJ_sn2nid(name);
  if (nid == NID_undef) nid = OBJ_ln2nid(name);
  if (nid == NID_undef) nid = EC_curve_nist2nid(name);
  const ASN1_OBJECT *oid = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
  const int n = oid ? i2d_ASN1_OBJECT(oid, nullptr) : 0;
  if (n <= 0) return {};
  std::string der(static_cast<std::size_t>(n), '\0');
  unsigned char *p = reinterpret_cast<unsigned char *>(der.data());
  // The encoder moves p past what it wrote, so the result is taken from der. The call above with a
  // null pointer only measured the length.
  i2d_ASN1_OBJECT(oid, &p);
  return der;
}

// The label a key put on a token gets: the certificate's common name, else
// its friendly name.
std::string KeyLabel(const TCertWrapper &W) {
  X509_NAME *subject = X509_get_subject_name(W.Cert());
  const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at >= 0) {
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    // A failed conversion gives a negative length and counts as an empty label, so the friendly
    // name or the fixed text is used instead.
    std::string label = n > 0 ? std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)) : "";
    OPENSSL_free(utf8);
    if (!label.empty()) return label;
  }
  return W.FriendlyName.empty() ? std::string("S/MIME key") : W.FriendlyName;
}

}  // namespace

bool TPkcs11TokenAPI::HasTokenEditor() {
  // Without a registered window there is nothing to open, and the module is not even loaded.
  if (!TokenEditorWindow()) return false;
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  f->Quiet = true;
  const bool loaded = f->LoadModule(0);
  f->Quiet = false;
  return loaded;
}

std::u16string TPkcs11TokenAPI::TokenNameW(const std::string &TokenSernum) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  f->Quiet = true;
  const bool loaded = f->LoadModule(0);
  f->Quiet = false;
  // Needs no log-in, as a token's label is public. An absent token or a module that does not load
  // gives an empty name.
  if (loaded)
    for (const auto &t : ListTokens(f->F))
      if (t.Serial == TokenSernum) return U(t.Label);
  return {};
}

int TPkcs11TokenAPI::GetTokenEncryptionKeyUsageOptions(const std::string &TokenSernum) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  f->Quiet = true;
  const bool loaded = f->LoadModule(0);
  f->Quiet = false;
  if (!loaded || TokenSernum.empty()) return 0;
  int usage = 0;
  for (const auto &t : ListTokens(f->F)) {
    if (t.Serial != TokenSernum) continue;
    CK_MECHANISM_INFO info;
    // What the token can do is read from its mechanisms, without a log-in. RSA that can decrypt or
    // unwrap allows key encipherment, ECDH derivation allows key agreement, and a token with both
    // returns the two bits together.
    if (f->F->C_GetMechanismInfo(t.Slot, CKM_RSA_PKCS, &info) == CKR_OK && (info.flags & (CKF_DECRYPT | CKF_UNWRAP)))
      usage |= KU_KEY_ENCIPHERMENT;
    if (f->F->C_GetMechanismInfo(t.Slot, CKM_ECDH1_DERIVE, &info) == CKR_OK && (info.flags & CKF_DERIVE))
      usage |= KU_KEY_AGREEMENT;
  }
  return usage;
}

bool TPkcs11TokenAPI::ListTokenKeys(HWND Owner, const std::string &TokenSernum, std::vector<TTokenKey> &Keys) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  Keys.clear();
  TPasswordOps ops{*f};
  if (!ops.Open(Owner, TokenSernum)) return false;
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}};
  // The class alone is asked for, so private keys put there by other programs are listed as well.
  for (CK_OBJECT_HANDLE obj : f->FindObjects(tmpl, 1)) {
    TTokenKey key;
    TSecretBytes value;
    if (f->GetAttribute(obj, CKA_ID, kMaxLabelLength, value)) key.Id.assign(value.begin(), value.end());
    if (f->GetAttribute(obj, CKA_LABEL, kMaxLabelLength, value)) key.Label.assign(value.begin(), value.end());
    CK_KEY_TYPE type = 0;
    CK_ULONG bits = 0;
    CK_ATTRIBUTE a[] = {{CKA_KEY_TYPE, &type, sizeof type}};
    if (f->F->C_GetAttributeValue(f->Session, obj, a, 1) == CKR_OK) {
      if (type == CKK_RSA) {
        key.Kind = "RSA";
        // The size from the modulus, which a private key object may show.
        if (f->GetAttribute(obj, CKA_MODULUS, kMaxKeyObjectSize, value)) bits = 8 * value.size();
        if (bits) key.Kind += " " + std::to_string(bits);
      } else if (type == CKK_EC) {
        key.Kind = "EC";
      }
    }
    Keys.push_back(std::move(key));
  }
  // Sorted by label and then by id, so the list does not depend on the order in which the token
  // returns its objects.
  std::sort(Keys.begin(), Keys.end(), [](const TTokenKey &a, const TTokenKey &b) {
    return a.Label != b.Label ? a.Label < b.Label : a.Id < b.Id;
  });
  return true;
}

bool TPkcs11TokenAPI::PutPrivateKey(HWND Owner, const std::string &TokenSernum, const TCertWrapper &W,
                                    std::vector<std::uint8_t> &KeyId) {
  std::lock_guard<std::recursive_mutex> lock(f->Lock);
  KeyId.clear();
  EVP_PKEY *key = W.Key();
  if (!key || !W.Cert()) return false;
  const bool rsa = EVP_PKEY_is_a(key, "RSA"), ec = EVP_PKEY_is_a(key, "EC");
  // Tested before the token is opened, so the user is not asked for a PIN for a key that cannot be
  // stored: one that is neither RSA nor EC, or does not belong to the certificate.
  if ((!rsa && !ec) || X509_check_private_key(W.Cert(), key) != 1) {
    f->Fail(Owner, Text(kMsgKeyKindNotPut));
    return false;
  }
  TPasswordOps ops{*f};
  if (!ops.Open(Owner, TokenSernum)) return false;
  std::vector<std::uint8_t> id = W.SubjectPublicKeyId();
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  {
    // The id comes from the certificate's public key, so putting the same key twice finds the
    // first object. That counts as success and returns its id, and no duplicate is made.
    CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, id.data(), id.size()}};
    if (!f->FindObjects(query, 2).empty()) {
      KeyId = id;  // the token holds it already
      return true;
    }
  }
  CK_KEY_TYPE type = rsa ? CKK_RSA : CKK_EC;
  const std::string label = KeyLabel(W);
  std::string subject;
  if (const int n = i2d_X509_NAME(X509_get_subject_name(W.Cert()), nullptr); n > 0) {
    subject.resize(static_cast<std::size_t>(n));
    unsigned char *p = reinterpret_cast<unsigned char *>(subject.data());
    i2d_X509_NAME(X509_get_subject_name(W.Cert()), &p);
  }
  // From here on tmpl holds addresses into id, label, subject, numbers and curve. They must
  // neither be changed nor go out of scope before C_CreateObject has returned.
  std::vector<CK_ATTRIBUTE> tmpl = KeptKeyAttributes(cls, type);
  tmpl.push_back({CKA_ID, id.data(), id.size()});
  tmpl.push_back({CKA_LABEL, const_cast<char *>(label.data()), label.size()});
  if (!subject.empty()) tmpl.push_back({CKA_SUBJECT, subject.data(), subject.size()});
  // The key's numbers, wiped when they go.
  std::vector<TSecretBytes> numbers;
  auto add = [&](CK_ATTRIBUTE_TYPE Type, TSecretBytes Value) {
    // A number the key lacks is left out of the template; the completeness test below notices when
    // too few remain.
    if (Value.empty()) return;
    numbers.push_back(std::move(Value));
    tmpl.push_back({Type, numbers.back().data(), numbers.back().size()});
  };
  // Eight is the number of RSA values added below. With the room taken beforehand the vector does
  // not reallocate, and the addresses already in tmpl stay good.
  numbers.reserve(8);
  std::string curve;
  if (rsa) {
    tmpl.push_back({CKA_DECRYPT, &kYes, sizeof kYes});
    tmpl.push_back({CKA_UNWRAP, &kYes, sizeof kYes});
    add(CKA_MODULUS, KeyNumber(key, OSSL_PKEY_PARAM_RSA_N));
    add(CKA_PUBLIC_EXPONENT, KeyNumber(key, OSSL_PKEY_PARAM_RSA_E));
    add(CKA_PRIVATE_EXPONENT, KeyNumber(key, OSSL_PKEY_PARAM_RSA_D));
    add(CKA_PRIME_1, KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1));
    add(CKA_PRIME_2, KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2));
    add(CKA_EXPONENT_1, KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1));
    add(CKA_EXPONENT_2, KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2));
    add(CKA_COEFFICIENT, KeyNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
  } else {
    curve = CurveOid(key);
    if (!curve.empty()) tmpl.push_back({CKA_EC_PARAMS, curve.data(), curve.size()});
    tmpl.push_back({CKA_DERIVE, &kYes, sizeof kYes});
    // The width is the key size rounded up to whole bytes: 256 bits give 32, 521 bits give 66.
    add(CKA_VALUE, KeyNumber(key, OSSL_PKEY_PARAM_PRIV_KEY, (EVP_PKEY_get_bits(key) + 7) / 8));
  }
  // Looking up a number the key does not have can leave entries in OpenSSL's error queue, which
  // would otherwise turn up in a later, unrelated check.
  ERR_clear_error();
  CK_OBJECT_HANDLE obj = CK_INVALID_HANDLE;
  // RSA needs at least three numbers, the modulus and two exponents; the primes and the values
  // derived from them are optional. EC needs its curve and its private value. With less, the token
  // is not called, and the failure is reported like one of its own.
  const CK_RV rv = (rsa ? numbers.size() < 3 : curve.empty() || numbers.empty())
                       ? CKR_TEMPLATE_INCOMPLETE
                       : f->F->C_CreateObject(f->Session, tmpl.data(), static_cast<CK_ULONG>(tmpl.size()), &obj);
  if (rv != CKR_OK) {
    f->Fail(Owner, Text(kMsgKeyNotPut, {HexCode(rv)}));
    return false;
  }
  KeyId = id;
  return true;
}

bool TPkcs11TokenAPI::EditToken(HWND Owner, const std::string &TokenSernum, const TCertWrapper *Offered,
                                std::vector<std::vector<std::uint8_t>> &KeyIds) {
  KeyIds.clear();
  std::vector<TTokenKey> keys;
  // Logged in before the window opens; the window runs without the lock, so
  // that logons of mail tasks on the token go on meanwhile.
  if (!TokenEditorWindow() || !ListTokenKeys(Owner, TokenSernum, keys)) return false;
  TokenEditorWindow()(*this, TokenSernum, Offered, Owner);
  // Read again because the window may have added or removed keys; the first list served only to
  // log in. Keys without an id are left out of the result.
  if (!ListTokenKeys(Owner, TokenSernum, keys)) return false;
  for (const TTokenKey &k : keys)
    if (!k.Id.empty()) KeyIds.push_back(k.Id);
  return true;
}

namespace {
// Never destroyed: at the process's exit the token library's own statics may
// be gone already, and closing its sessions then would crash the exit.
std::unique_ptr<TAbstractTokenAPI> &TokenApiSlot() {
  static auto *api = new std::unique_ptr<TAbstractTokenAPI>;
  return *api;
}
}  // namespace

TAbstractTokenAPI &GetTokenAPI() {
  auto &api = TokenApiSlot();
  // Made on first use, unless SetTokenAPI has put another implementation in place before.
  if (!api) api = std::make_unique<TPkcs11TokenAPI>();
  return *api;
}

// The former object is destroyed here, so references that GetTokenAPI gave out earlier are no
// longer valid. A null pointer makes the next GetTokenAPI create the PKCS#11 one again.
void SetTokenAPI(std::unique_ptr<TAbstractTokenAPI> Api) { TokenApiSlot() = std::move(Api); }
