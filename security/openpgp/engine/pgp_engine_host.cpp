/*
 * Turns the configured key ring and seed paths into UTF-8 and gives the engine its clock, which a
 * filled Now hook replaces.
 */
#include "security/openpgp/engine/pgp_engine_host.h"

#include "foundation/hook_tables.h"

#include <chrono>
#include <ctime>

#include "platform/utf.h"

std::string PgpPubringPath() { return Utf16ToUtf8(PgpKeyringFiles().PubRing); }
std::string PgpSecringPath() { return Utf16ToUtf8(PgpKeyringFiles().SecRing); }
std::string PgpRandSeedPath() { return Utf16ToUtf8(PgpKeyringFiles().RandSeed); }

PL_HOOK_TABLE(TPgpEngineHost, PgpHost)

std::int64_t PgpNow() {
  // Now starts empty, and calling an empty std::function would throw.
  if (PgpHost().Now) return PgpHost().Now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
