// Feeds arbitrary bytes to the readers of an account's certificate choice
// files: the records of ACCOUNT.SCC and the DER list of e-mail-to-certificate
// associations. Whatever they accept must write again and read back alike.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/email_cert_associations.h"
#include "model/account_certificates.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  {
    TMemoryStream in(bytes);
    bool damaged = false;
    TSCEmailCrAPIList list = ParseSCEmailsCrAPI(in, damaged);
    Check(in.GetPosition() <= static_cast<std::int64_t>(Size));
    TMemoryStream out;
    WriteSCEmailsCrAPI(out, list);
    out.SetPosition(0);
    bool again = true;
    TSCEmailCrAPIList back = ParseSCEmailsCrAPI(out, again);
    Check(!again && back.size() == list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      Check(back[i]->EMail == list[i]->EMail && back[i]->Sign == list[i]->Sign &&
            back[i]->SerialData == list[i]->SerialData && back[i]->IssuerData == list[i]->IssuerData);
  }
  {
    TMemoryStream in(bytes);
    if (auto list = LoadEmailCertAssociations(in)) {
      TMemoryStream out;
      SaveEmailCertAssociations(out, *list);
      out.SetPosition(0);
      auto back = LoadEmailCertAssociations(out);
      Check(back && back->size() == list->size());
      for (std::size_t i = 0; i < list->size(); ++i)
        Check((*back)[i]->EMail == (*list)[i]->EMail && (*back)[i]->Sign == (*list)[i]->Sign &&
              (*back)[i]->IssuerDer == (*list)[i]->IssuerDer && (*back)[i]->SerialData == (*list)[i]->SerialData);
    }
  }
  return 0;
}
