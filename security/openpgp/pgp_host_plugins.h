#pragma once
// Hosts 2 and 3: PGP desktop products reached through small plug-in
// libraries (PGP 5.5; PGP 6.0, 6.5 and 7.x). Each host first makes sure the
// product's own libraries load, then loads its plug-in library and calls
// its exports; Encode, Decode and AddKeys are the buffer adapters of
// TpgpHostSDK. The libraries are those of one desktop system and are not
// found here: the default loader loads nothing, so both hosts answer
// CheckAvail with false. Tests put a loader of fake export tables in place.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "security/openpgp/pgp_host.h"

// A loaded library: its exports by name (nullptr when missing).
class TPgpPluginLibrary {
public:
  virtual ~TPgpPluginLibrary() = default;
  virtual void *Export(const std::string &Name) = 0;
};
// Loads a library by its file name; nullptr when it cannot be loaded.
std::function<std::unique_ptr<TPgpPluginLibrary>(const std::string &Name)> &PgpPluginLoader();

// The product libraries: each name is loaded once for the life of the
// program. True when all are loaded; a failure stops at once, the libraries
// loaded before it staying loaded.
bool LoadPgpLibraries(const std::vector<std::string> &Names);
// Unloads them all (the program's end; tests).
void UnloadPgpLibraries();

// The exports' types: 32-bit integers, Booleans 0 / -1, 0 for success.
using TPgpNoArgFn = std::int32_t (*)();
using TPgpFreeFn = void (*)(char *Result);
using TPgp55AddKeyFn = std::int32_t (*)(const char *Data, std::int32_t Size, std::int32_t One);
using TPgp55EncodeFn = std::int32_t (*)(HWND Owner, const char *const *Rcpts, std::int32_t Count, std::int32_t Encrypt,
                                        std::int32_t Sign, std::int32_t Compress, const char *Source,
                                        std::int32_t Size, char **Result, std::int32_t *ResultSize);
using TPgp55DecodeFn = std::int32_t (*)(HWND Owner, const char *Source, std::int32_t Size, char **Result,
                                        std::int32_t *ResultSize);
using TPgp60AddKeyFn = std::int32_t (*)(HWND Owner, const char *Data, std::int32_t Size);
using TPgp60EncodeFn = std::int32_t (*)(HWND Owner, const char *const *Rcpts, std::int32_t Count, std::int32_t Encrypt,
                                        std::int32_t Sign, const char *Source, std::int32_t Size, char **Result,
                                        std::int32_t *ResultSize, std::int32_t Zero);
using TPgp60DecodeFn = std::int32_t (*)(HWND Owner, const char *Source, std::int32_t Size, char **Result,
                                        std::int32_t *ResultSize, std::int32_t *Flag);

class TPgpHostDLLSDK : public TpgpHostSDK {
public:
  // CallNames: the host's exports for init, finish, config and launch keys.
  explicit TPgpHostDLLSDK(const char *const *CallNames) : fCallNames(CallNames) {}
  ~TPgpHostDLLSDK() override;
  bool Init() override;
  bool KeyMgr(TForm *AOwner) override;
  bool Config(TForm *AOwner) override;
  std::string ArmoredPubkeyA(TForm *, const std::string &) override { return {}; }
  TPgpCapabilities Capabilities() override { return PgpCap(pcKeyMgr) | PgpCap(pcConfig); }
  bool Initialised = false;

protected:
  // Looks Name up on first use (kept in Fn) and calls it; -1 when the export is missing.
  std::int32_t InvokePGPCall(void *&Fn, const char *Name);
  void *Lookup(void *&Fn, const char *Name);
  // Loads the first plug-in library of Names that loads.
  bool LoadPlugin(const std::vector<std::string> &Names);
  // The result of the library copied into Dest and released with its free export.
  void TakeResult(char *Result, std::int32_t Size, std::string &Dest, void *&FreeFn, const char *FreeName);
  const char *const *fCallNames;
  std::unique_ptr<TPgpPluginLibrary> PGP_Lib;
  void *fInit = nullptr, *fFinish = nullptr, *fConfig = nullptr, *fLaunchKeys = nullptr;
};

class TPGPHostV553 : public TPgpHostDLLSDK {
public:
  TPGPHostV553();
  bool CheckAvail() override;
  int PGPEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign, bool bCompress,
                const std::string &Source, std::string &Dest) override;
  int PGPDecode(TForm *AOwner, const std::string &Source, std::string &Dest, int flags,
                TPgpDecodeResult *ASigners) override;
  int pgpAddKey(TForm *AOwner, const std::string &szBuffer) override;

private:
  void *_pgp55_Cfree = nullptr, *_pgp55_encode = nullptr, *_pgp55_decode = nullptr, *_pgp55_add_key = nullptr;
};

class TPGPHostV60 : public TPgpHostDLLSDK {
public:
  TPGPHostV60();
  bool CheckAvail() override;
  int PGPEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign, bool bCompress,
                const std::string &Source, std::string &Dest) override;
  int PGPDecode(TForm *AOwner, const std::string &Source, std::string &Dest, int flags,
                TPgpDecodeResult *ASigners) override;
  int pgpAddKey(TForm *AOwner, const std::string &szBuffer) override;

private:
  void *_pgp60_free = nullptr, *_pgp60_encode = nullptr, *_pgp60_decode = nullptr, *_pgp60_add_key = nullptr;
};
