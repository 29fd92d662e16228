#include "security/openpgp/engine/pgp_engine_host.h"

#include <chrono>
#include <ctime>

TPgpSettings &PgpSettings() {
  static TPgpSettings settings;
  return settings;
}

TPgpEngineHost &PgpHost() {
  static TPgpEngineHost host;
  return host;
}

std::int64_t PgpNow() {
  if (PgpHost().Now) return PgpHost().Now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
