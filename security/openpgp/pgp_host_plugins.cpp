/*
 * Drives two generations of PGP desktop products through plug-in libraries whose exports are
 * looked up by name. CheckAvail comes first: it loads the product's own libraries into a
 * program-wide map and then the plug-in into the host's PGP_Lib, and until it succeeds the calls
 * answer -1 or false. Encoding and decoding turn strings into pointers and 32-bit sizes, call the
 * export and hand its buffer to TakeResult. A successful Init is paired with the finish export,
 * called by the destructor.
 */
#include "security/openpgp/pgp_host_plugins.h"

#include <limits>

namespace {

std::map<std::string, std::unique_ptr<TPgpPluginLibrary>> &LoadedLibraries() {
  // Allocated once and never destroyed at exit, so the map stays usable while other static objects
  // are being torn down; the libraries in it go only through UnloadPgpLibraries.
  static auto *L = new std::map<std::string, std::unique_ptr<TPgpPluginLibrary>>;
  return *L;
}

constexpr std::int32_t Flag(bool B) { return B ? -1 : 0; }

// The exports take sizes as signed 32-bit numbers. 2147483647 still passes and one more is
// refused, so the casts at the calls cannot turn a size negative.
bool FitsInt32(std::size_t N) { return N <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()); }

// The recipients as zero-terminated strings; nullptr for none.
std::vector<const char *> CharArray(const std::vector<std::string> &L) {
  // The pointers borrow the storage of L, which must stay unchanged until the export returns. An
  // empty L gives an empty vector, which the callers turn into nullptr.
  std::vector<const char *> R;
  for (const std::string &S : L) R.push_back(S.c_str());
  return R;
}

}  // namespace

std::function<std::unique_ptr<TPgpPluginLibrary>(const std::string &)> &PgpPluginLoader() {
  static std::function<std::unique_ptr<TPgpPluginLibrary>(const std::string &)> F =
      [](const std::string &) -> std::unique_ptr<TPgpPluginLibrary> { return nullptr; };
  return F;
}

bool LoadPgpLibraries(const std::vector<std::string> &Names) {
  auto &L = LoadedLibraries();
  for (const std::string &N : Names) {
    // Skips names loaded by an earlier call, by the other host or earlier in this list. The match
    // is exact, so "PGPSDK.dll" and "PGP_SDK.dll" are two entries.
    if (L.count(N)) continue;
    auto Lib = PgpPluginLoader()(N);
    if (!Lib) return false;
    L[N] = std::move(Lib);
  }
  return true;
}

// Plug-in libraries are not in this map: each host owns its own through PGP_Lib and keeps it after
// this call.
void UnloadPgpLibraries() { LoadedLibraries().clear(); }

// ---- TPgpHostDLLSDK ----

TPgpHostDLLSDK::~TPgpHostDLLSDK() {
  // Runs before the members are destroyed, so PGP_Lib is still loaded while its export is called.
  if (PGP_Lib && Initialised) InvokePGPCall(fFinish, fCallNames[1]);
}

void *TPgpHostDLLSDK::Lookup(void *&Fn, const char *Name) {
  // Only a found address is kept. A missing export leaves Fn null and is asked for again at the
  // next call.
  if (!Fn && PGP_Lib) Fn = PGP_Lib->Export(Name);
  return Fn;
}

std::int32_t TPgpHostDLLSDK::InvokePGPCall(void *&Fn, const char *Name) {
  if (!Lookup(Fn, Name)) return -1;
  // The message loop here has no quit message a library could leave behind.
  return reinterpret_cast<TPgpNoArgFn>(Fn)();
}

bool TPgpHostDLLSDK::LoadPlugin(const std::vector<std::string> &Names) {
  for (const std::string &N : Names) {
    // Each attempt replaces PGP_Lib, so it is null after a full failure and later names are not
    // tried after a success.
    PGP_Lib = PgpPluginLoader()(N);
    if (PGP_Lib) return true;
  }
  return false;
}

bool TPgpHostDLLSDK::Init() {
  if (Initialised) return true;
  // A failure leaves Initialised false: the next Init tries again, and the destructor skips the
  // finish export.
  if (InvokePGPCall(fInit, fCallNames[0]) != 0) return false;
  Initialised = true;
  return true;
}

bool TPgpHostDLLSDK::KeyMgr(TForm *) { return InvokePGPCall(fLaunchKeys, fCallNames[3]) == 0; }
bool TPgpHostDLLSDK::Config(TForm *) { return InvokePGPCall(fConfig, fCallNames[2]) == 0; }

void TPgpHostDLLSDK::TakeResult(char *Result, std::int32_t Size, std::string &Dest, void *&FreeFn,
                                const char *FreeName) {
  // Cleared first, so a null buffer or a size of 0 gives an empty Dest rather than the caller's
  // old text. A non-null buffer is released even when its size is 0.
  Dest.clear();
  if (Result && Size > 0) Dest.assign(Result, static_cast<std::size_t>(Size));
  // The library's buffer goes back to the library, never to our allocator.
  if (Result && Lookup(FreeFn, FreeName)) reinterpret_cast<TPgpFreeFn>(FreeFn)(Result);
}

// ---- PGP 5.5 ----

namespace {
// The base class picks these by position: 0 init, 1 finish, 2 config, 3 launch keys. Both tables
// must keep that order, or a host would call the wrong export.
const char *const kPgp55Calls[] = {"pgp_init", "pgp_finish", "pgp_config", "pgp_launch_keys"};
const char *const kPgp60Calls[] = {"pgp60_init", "pgp60_finish", "pgp60_config", "pgp60_launch_keys"};
}  // namespace

TPGPHostV553::TPGPHostV553() : TPgpHostDLLSDK(kPgp55Calls) {}

bool TPGPHostV553::CheckAvail() {
  if (PGP_Lib) return true;
  if (!LoadPgpLibraries({"PGP55rd.DLL", "PGP55cd.DLL", "PGP55km.DLL", "PGP55sc.DLL", "PGPsdk.DLL"})) return false;
  // Tried in this order; the second name counts only when the first does not load.
  return LoadPlugin({"PELLAMPGP55.DLL", "PL_ADDON.DLL"});
}

int TPGPHostV553::PGPEncode(TForm *, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign,
                            bool bCompress, const std::string &Source, std::string &Dest) {
  if (!Lookup(_pgp55_encode, "pgp_encode") || !FitsInt32(Source.size())) return -1;
  const std::vector<const char *> A = CharArray(Rcpts);
  char *Result = nullptr;
  std::int32_t Size = 0;
  const std::int32_t Code = reinterpret_cast<TPgp55EncodeFn>(_pgp55_encode)(
      0, A.empty() ? nullptr : A.data(), static_cast<std::int32_t>(A.size()), Flag(bEncrypt), Flag(bSign),
      Flag(bCompress), Source.c_str(), static_cast<std::int32_t>(Source.size()), &Result, &Size);
  // Dest is touched only on code 0; after any other code, or the early -1, it keeps what the
  // caller had in it.
  if (Code == 0) TakeResult(Result, Size, Dest, _pgp55_Cfree, "pgp_c_free");
  return Code;
}

int TPGPHostV553::PGPDecode(TForm *, const std::string &Source, std::string &Dest, int, TPgpDecodeResult *) {
  if (!Lookup(_pgp55_decode, "pgp_decode") || !FitsInt32(Source.size())) return -1;
  char *Result = nullptr;
  std::int32_t Size = 0;
  const std::int32_t Code = reinterpret_cast<TPgp55DecodeFn>(_pgp55_decode)(
      0, Source.c_str(), static_cast<std::int32_t>(Source.size()), &Result, &Size);
  if (Code == 0) TakeResult(Result, Size, Dest, _pgp55_Cfree, "pgp_c_free");
  return Code;
}

int TPGPHostV553::pgpAddKey(TForm *, const std::string &szBuffer) {
  if (!Lookup(_pgp55_add_key, "pgp_add_key") || !FitsInt32(szBuffer.size())) return -1;
  // Here the data comes first and a constant 1 last, with no owner window, unlike the 6.x export.
  return reinterpret_cast<TPgp55AddKeyFn>(_pgp55_add_key)(szBuffer.c_str(), static_cast<std::int32_t>(szBuffer.size()),
                                                           1);
}

// ---- PGP 6.x ----

TPGPHostV60::TPGPHostV60() : TPgpHostDLLSDK(kPgp60Calls) {}

bool TPGPHostV60::CheckAvail() {
  if (PGP_Lib) return true;
  std::string Plugin;
  // The underscore decides the branch. Once this pair loads, only the 6.0 and 6.5 plug-ins are
  // candidates; if neither client pair follows, Plugin stays empty and the 7.x set is not tried.
  if (LoadPgpLibraries({"PGP_SDK.dll", "PGPsdkNL.dll"})) {
    if (LoadPgpLibraries({"PGP60cl.dll", "pgp60sc.dll"}))
      Plugin = "PELLAMPGP60.DLL";
    else if (LoadPgpLibraries({"PGPcl.dll", "pgpsc.dll"}))
      Plugin = "PELLAMPGP65.DLL";
  } else if (LoadPgpLibraries({"PGPSDK.dll", "PGPsdkNL.dll", "PGPclientLib.dll", "pgpsc.dll"})) {
    Plugin = "PELLAMPGP70.DLL";
  }
  // The empty test keeps the loader from being asked for a library without a name.
  return !Plugin.empty() && LoadPlugin({Plugin});
}

int TPGPHostV60::PGPEncode(TForm *, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign, bool,
                           const std::string &Source, std::string &Dest) {
  if (!Lookup(_pgp60_encode, "pgp60_encode") || !FitsInt32(Source.size())) return -1;
  const std::vector<const char *> A = CharArray(Rcpts);
  char *Result = nullptr;
  std::int32_t Size = 0;
  // This export has no compress argument, which is why the parameter is unnamed above, and it
  // takes a closing 0 that the 5.5 one lacks.
  const std::int32_t Code = reinterpret_cast<TPgp60EncodeFn>(_pgp60_encode)(
      0, A.empty() ? nullptr : A.data(), static_cast<std::int32_t>(A.size()), Flag(bEncrypt), Flag(bSign),
      Source.c_str(), static_cast<std::int32_t>(Source.size()), &Result, &Size, 0);
  if (Code == 0) TakeResult(Result, Size, Dest, _pgp60_free, "pgp60_c_free");
  return Code;
}

int TPGPHostV60::PGPDecode(TForm *, const std::string &Source, std::string &Dest, int, TPgpDecodeResult *) {
  if (!Lookup(_pgp60_decode, "pgp60_decode") || !FitsInt32(Source.size())) return -1;
  char *Result = nullptr;
  // Flag goes in as -1 and its value afterwards is not read. The local name hides the Flag()
  // helper within this method.
  std::int32_t Size = 0, Flag = -1;
  const std::int32_t Code = reinterpret_cast<TPgp60DecodeFn>(_pgp60_decode)(
      0, Source.c_str(), static_cast<std::int32_t>(Source.size()), &Result, &Size, &Flag);
  if (Code == 0) TakeResult(Result, Size, Dest, _pgp60_free, "pgp60_c_free");
  return Code;
}

int TPGPHostV60::pgpAddKey(TForm *, const std::string &szBuffer) {
  if (!Lookup(_pgp60_add_key, "pgp60_add_key") || !FitsInt32(szBuffer.size())) return -1;
  return reinterpret_cast<TPgp60AddKeyFn>(_pgp60_add_key)(0, szBuffer.c_str(), static_cast<std::int32_t>(szBuffer.size()));
}
