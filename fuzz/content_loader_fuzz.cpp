// Feeds arbitrary bytes to the content loader with the security part handlers
// installed: as a message (first byte: load options) and as CMS data. Nothing
// may read out of range or recurse without bound, and the loaded message is
// numbered and named in full; its fields, combined parts and a rebuilt
// decrypted form are read from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/streams.h"
#include "model/content_loader.h"
#include "model/secure_content.h"
#include "msgformat/header_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool Installed = (InstallSecureContentHooks(), true);
  (void)Installed;
  if (size < 1) return 0;
  const std::string Body(reinterpret_cast<const char *>(data) + 1, size - 1);

  std::string Extracted;
  int Certs = 0;
  int R = ClassifyCmsContent(Body, Extracted, Certs);
  if (R < 0 || R > 3 || Certs < 0) std::abort();

  TMemoryStream S(Body);
  TMsgContentLoader L(static_cast<TMsgLoadOptions>(data[0]));
  std::unique_ptr<TMsgContent> C = L.LoadFromStream(&S);
  if (!C) return 0;
  for (int i = 0; i < C->PartCount(); ++i) {
    TAttach *A = C->GetPart(i);
    if (A->GetInt(content_id::PartNumber) != i + 1) std::abort();
  }
  TMemoryStream H;
  C->CopyHeaders(H, choNoContent | choAddEmptyLine);
  C->SecurityFlags();
  C->CheckAttrs();
  C->FindPart(u"cid:x");
  // The named fields, the combined text parts and the rebuilt decrypted
  // message read the same outside values.
  C->GetFieldW(u"To", u", ");
  C->GetFieldW(u"X-Unknown", u", ");
  C->GetAddressList({u"FROM", u"REPLY", u"MAILER"});
  C->GetStdFieldW(57);
  C->CombineTextParts(HeaderNameHash("PLAIN"));
  TMemoryStream In(Body), Out;
  C->SaveDecrypted(In, nullptr, &Out);
  return 0;
}
