#include "config/master_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/store_files.h"
#include "crypto/pkcs_objects.h"
#include "crypto/token_api.h"
#include "foundation/ansi_strings.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/sys_errors.h"
#include "platform/utf.h"

bool CheckFilesToRewrite = false;

namespace {

// Fills the "%s" of a text in order.
std::u16string Fill(std::u16string Text, std::initializer_list<std::u16string> Args) {
  std::size_t at = 0;
  for (const auto &arg : Args) {
    std::size_t p = Text.find(u"%s", at);
    if (p == std::u16string::npos) break;
    Text.replace(p, 2, arg);
    at = p + arg.size();
  }
  return Text;
}

std::u16string WithSystemError(std::u16string Text, int Error) {
  if (Error != 0) Text += u"\r\n\r\n" + GetWin32ErrorText(static_cast<std::uint32_t>(Error));
  return Text;
}

// The wrap algorithm of a key, or 0 when the store cannot use it: RC2-CBC
// keys of 1 to 128 bytes, AES-128-CBC keys of 16 bytes.
int WrapAlgorithmOf(const TPrivateKeyInfo &Key) {
  if (!Key.KeyAlgorithm) return 0;
  std::size_t n = Key.PrivateKeySize();
  switch (Key.KeyAlgorithm->oidType) {
    case oidRC2cbc: return n >= 1 && n <= 128 ? 1 : 0;
    case oidAES128cbc: return n == 16 ? 2 : 0;
    default: return 0;
  }
}

bool CheckFileMatches(const std::u16string &Name) {
  try {
    TAnsiStringList lines;
    if (!LoadAnsiStringsFromStoreFile(MasterKeyFilePath(Name), lines)) return false;
    return lines.Text() == std::string(kCheckLine) + "\r\n";
  } catch (const std::exception &) {
    // A check file that does not decipher under this key is the answer
    // "another key", not a failure: nothing to report.
    return false;
  }
}

}  // namespace

std::u16string MasterKeyFilePath(const std::u16string &Name) {
  std::u16string dir = TokenWorkDir();
  if (!dir.empty() && dir.back() != u'/') dir.push_back(u'/');
  return dir + Name;
}

bool LoadMasterKeyFromToken(HWND Parent, const std::string &CommonName) {
  TSecretBytes der;
  if (!GetTokenAPI().LoadMasterKey(Parent, CommonName, der)) return false;
  TPrivateKeyInfo key;
  std::size_t used = 0;
  bool parsed = key.SetData(der.data(), der.size(), used);
  WipeSecretMemory(der.data(), der.size());
  der.clear();
  // The algorithm is checked before the key is taken, so that a refused key
  // never stays behind in the store-key state.
  int algorithm = parsed ? WrapAlgorithmOf(key) : 0;
  if (algorithm == 0) {
    ErrorBox(Fill(GetLngString(1261), {Utf8ToUtf16(CommonName)}), Parent);
    return false;
  }
  SetStoreKey(key.PrivateKeyData.data(), key.PrivateKeySize(), algorithm);
  key.Clear();
  return true;
}

bool CheckFilesMismatch() {
  if (CheckFileMatches(kFirstCheckFileName)) return false;
  return !CheckFileMatches(kSecondCheckFileName);
}

bool WriteCheckFiles(HWND Parent) {
  try {
    SetStoreSeedFileName(MasterKeyFilePath(kStoreSeedFileName));
    TAnsiStringList lines;
    lines.Add(kCheckLine);
    SaveAnsiStringsToStoreFile(MasterKeyFilePath(kFirstCheckFileName), lines);
    SaveAnsiStringsToStoreFile(MasterKeyFilePath(kSecondCheckFileName), lines);
    CheckFilesToRewrite = false;
    return true;
  } catch (const std::exception &e) {
    ErrorBox(ExceptionMessage(e), Parent);
    return false;
  }
}

bool CheckKeyFile(HWND Parent, bool CheckOnly, std::string &FriendlyName, std::string &CommonName,
                  int &FriendlyNameTag, int &CommonNameTag) {
  if (StoreKeyIsSet()) return true;
  std::u16string path = MasterKeyFilePath(kIdentityFileName);
  std::string content;
  int error = 0;
  if (ReadFileToStrA(path, content, error) != 1 || content.empty()) {
    ErrorBox(WithSystemError(Fill(GetLngString(262), {path}), error), Parent);
    return false;
  }
  std::size_t used = 0;
  auto bag = T12pBag::Parse(reinterpret_cast<const std::uint8_t *>(content.data()), content.size(), used);
  bool valid = bag && used == content.size() && bag->GetFriendlyName(FriendlyName, FriendlyNameTag) &&
               bag->GetCommonName(CommonName, CommonNameTag);
  if (!valid) {
    ErrorBox(Fill(GetLngString(1262), {kIdentityFileName, path}), Parent);
    return false;
  }
  if (CheckOnly) return true;
  if (!LoadMasterKeyFromToken(Parent, CommonName)) return false;
  SetStoreSeedFileName(MasterKeyFilePath(kStoreSeedFileName));
  while (CheckFilesMismatch()) {
    switch (MsgBox(GetLngString(1263), MB_ICONERROR | MB_ABORTRETRYIGNORE, Parent)) {
      case IDRETRY: continue;
      case IDIGNORE: CheckFilesToRewrite = true; return true;
      default: return false;
    }
  }
  return true;
}

bool LoadKeyFromKeyFile(HWND Parent) {
  std::string friendlyName, commonName;
  int friendlyTag = 0, commonTag = 0;
  return CheckKeyFile(Parent, false, friendlyName, commonName, friendlyTag, commonTag);
}

bool SetupMasterKey(HWND Parent) {
  std::u16string path = MasterKeyFilePath(kIdentityFileName);
  if (IsExistingFile(path)) {
    std::string friendlyName, commonName;
    int friendlyTag = 0, commonTag = 0;
    if (CheckKeyFile(Parent, true, friendlyName, commonName, friendlyTag, commonTag)) return LoadKeyFromKeyFile(Parent);
    // Invalid (the user has been told): it is overwritten below.
  }
  std::unique_ptr<TTokenIdentity> id = GetTokenAPI().StartupSelectID(Parent);
  if (!id) return false;

  T12PkeyBag bag;
  bag.PrivateKey.SetAlgorithm(oidRC2cbc);
  bag.PrivateKey.PrivateKeyData.assign(8, 0);  // a placeholder: the key itself stays on the token
  bag.BagAttributes.push_back(std::make_unique<Ta_friendlyName>(id->FriendlyNameTag, id->FriendlyName));
  bag.BagAttributes.push_back(std::make_unique<Tna_commonName>(id->CommonNameTag, id->CommonName));
  TberBlock der;  // wiped when it goes
  if (!bag.Encode(der)) {
    ErrorBox(Fill(GetLngString(1262), {kIdentityFileName, path}), Parent);
    return false;
  }

  if (!LoadMasterKeyFromToken(Parent, id->CommonName)) return false;
  SetStoreSeedFileName(MasterKeyFilePath(kStoreSeedFileName));
  bool haveChecks = IsExistingFile(MasterKeyFilePath(kFirstCheckFileName)) ||
                    IsExistingFile(MasterKeyFilePath(kSecondCheckFileName));
  if (haveChecks && CheckFilesMismatch()) {
    // A working directory that holds check files of another key is never taken over.
    ErrorBox(Fill(GetLngString(2708), {TokenWorkDir()}), Parent);
    return false;
  }

  ForceDirectoriesLogged(TokenWorkDir());
  std::string file = Utf16ToUtf8(path);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  std::size_t written = 0;
  while (fd >= 0 && written < der.Size()) {
    ssize_t n = ::write(fd, der.Data.data() + written, der.Size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0 && written == der.Size()) {
    error = errno;
    written = 0;
  }
  if (fd < 0 || written != der.Size()) {
    ErrorBox(WithSystemError(Fill(GetLngString(104), {path}), error) + u"\r\n\r\n" +
                 Fill(GetLngString(1264), {Utf8ToUtf16(id->CommonName)}),
             Parent);
    return false;
  }
  return WriteCheckFiles(Parent);
}

void SetupTokenBeforeCfgLoadStartupStep(HWND Parent) {
  if (IsExistingFile(MasterKeyFilePath(kIdentityFileName))) return;
  if (!SetupMasterKey(Parent)) throw EAbort("");
}

void LoadMasterKeyStep(HWND Parent) {
  if (!LoadKeyFromKeyFile(Parent)) throw EAbort("");
}

namespace {
// The store key is had before anything reads a data file: the first run sets
// it up before the configuration is loaded, every run loads it after the
// working folder is known. Either step raises EAbort without a key, which
// ends the start quietly. Their places among the start-up steps of the
// foundation are fixed in foundation/pl_info.cpp.
void SetupMasterKeyStartup() { SetupTokenBeforeCfgLoadStartupStep(0); }
void LoadMasterKeyStartup() { LoadMasterKeyStep(0); }

TStartupRegistration gMasterKeySteps[] = {
    {SetupMasterKeyStartup, slmAppCreated, 205, u"SetupTokenBeforeCfgLoadStartup"},
    {LoadMasterKeyStartup, slmAppCreated, 225, u"LoadMasterKey"},
};
}  // namespace
