// The engine's start-up self-test: the key-ID arithmetic.
#include "foundation/neighbour_services.h"
#include "security/openpgp/engine/pgp_crypto.h"

namespace {
struct TInstallPgpSelfTest {
  TInstallPgpSelfTest() { SelfTestServices().PgpCoreSelfTest = PgpKeyIdSelfTest; }
} gInstallPgpSelfTest;
}  // namespace
