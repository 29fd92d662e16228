#pragma once
// What the OpenPGP hosts over outside programs share: the host base that
// finds its program once, the run of a program with its streams on pipes,
// the windows that show a program's messages, two file helpers and the
// pass-phrase cache kept between runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/pkcs_objects.h"  // WipeString
#include "security/openpgp/pgp_host.h"

class TpgpHostExtExe : public TPgpHostAbstract {
public:
  // The program's full path, looked up on the first call only; empty when not found.
  virtual std::string GetExePath();
  // The program's file name (searched on the search path) or a full path (never searched).
  virtual std::string ExeFileName() = 0;
  bool CheckAvail() override { return !GetExePath().empty(); }
  bool Init() override { return true; }
  bool KeyMgr(TForm *) override { return false; }
  bool Config(TForm *) override { return false; }

protected:
  bool ExePathChecked = false;
  std::string FExePath;
};

// One run of an outside program. The placeholders kPassPhraseFdPlaceholder
// and kStatusFdPlaceholder of Args become the descriptor numbers.
struct TPgpRun {
  std::vector<std::string> Args;   // after the program's path
  std::vector<std::string> Env;    // "NAME=value" entries added for the run
  TStream *StdIn = nullptr;        // its rest is the input; nullptr for none
  std::string PassPhrase;          // empty: no pass-phrase pipe
  TStream *Status = nullptr;       // nullptr: no status pipe
  TStream *StdErr = nullptr;       // nullptr: dropped
  TStream *StdOut = nullptr;       // nullptr: read to its end and dropped
};
// Runs Program; true when it ran and ended, with its code in ExitCode. A
// program that cannot be started is shown in the error box. With
// "/LOG_PGP_COMMAND_LINE" among the parameters the command line goes to the
// exception log (descriptor numbers only, never a pass phrase).
bool RunGnuPG(TForm *AOwner, const std::string &Program, const TPgpRun &Run, int &ExitCode);

// The program output window: a title and the text. The windows fill it;
// the default shows a message box.
std::function<void(TForm *AOwner, const std::u16string &Title, const std::u16string &Text)> &PgpOutputWindow();
// 8-bit program output in one text: control characters become blanks, each
// line is decoded from UTF-8 (or the legacy code page).
void ShowPgpOutputA(TForm *AOwner, const std::u16string &Title, const std::string &Text);
// GnuPG's output as lines: "\xNN" escapes decoded where well formed, then UTF-8.
void ShowPgpOutputUtf8(TForm *AOwner, const std::u16string &Title, const std::vector<std::string> &Lines);

// The rest of Stream into a new file (0600); false when fewer bytes arrived.
bool SaveRestToFile(TStream *Stream, const std::u16string &FileName);
// All of a file into Stream at its position.
bool CopyFileToStream(TStream *Stream, const std::u16string &FileName);

// Cached pass phrases of one host, by lookup key (an address or a recipient
// text). Entries expire Minutes after they were stored or last found; an
// entry whose expiry equals the current time is still valid. Records are
// wiped when they go.
struct TPlainPasswordCacheRecord {
  std::uint64_t fTime = 0;  // expiry as a file time (100 ns units since 1601, UTC)
  std::string PlainPassword;
  std::string KeyId;
  std::string Email;
};
class TPlainPasswordCache {
public:
  ~TPlainPasswordCache();
  // Finds Key (renewing its expiry) and copies its pass phrase (at most
  // MaxLen bytes) and key ID; expired records met on the way are dropped.
  bool Find(const std::string &Key, std::string &Dest, std::size_t MaxLen, int Minutes,
            std::string *KeyIdDest = nullptr);
  // Adds a record unless Key is there: then that entry is renewed and its
  // pass phrase copied over PassPhrase.
  void Add(const std::string &Key, std::string &PassPhrase, std::size_t MaxLen, int Minutes,
           const std::string &KeyId = std::string());
  void Remove(const std::string &Key);
  std::size_t Count() const { return fList.size(); }
  // The clock (file time now); the system clock by default.
  std::function<std::uint64_t()> Now;

private:
  std::uint64_t NowTime() const;
  std::vector<TPlainPasswordCacheRecord> fList;
};
// The current system time as a file time.
std::uint64_t SystemFileTimeNow();
