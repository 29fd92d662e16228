// Feeds arbitrary bytes to the S/MIME message split as a message: the outer
// header never holds a content field, the entity always has its empty
// line, and the address lists are sorted without duplicates. The same bytes
// go to the internal decoder's check as SignedData, with and without
// detached content: its verification code is one of the known ones.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "security/smime/smime_decoder.h"
#include "security/smime/smime_framing.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Lower(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

bool SortedUnique(const std::vector<std::string> &V) {
  return std::adjacent_find(V.begin(), V.end(), [](const std::string &a, const std::string &b) { return a >= b; }) ==
         V.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string input(reinterpret_cast<const char *>(Data), Size);
  TMemoryStream in(input);
  TSmimeSplit split;
  if (SplitSmimeMessage(in, split)) {
    // A line of the outer header may begin "content-" only when it is no field
    // at all (no colon): such a line is not a content field to move.
    const std::string header = Lower(split.OuterHeader);
    for (std::size_t at = 0; at < header.size();) {
      std::size_t end = header.find("\r\n", at);
      if (end == std::string::npos) end = header.size();
      const std::string line = header.substr(at, end - at);
      Check(line.rfind("content-", 0) != 0 || line.find(':') == std::string::npos);
      at = end + 2;
    }
    Check(split.Entity.find("\r\n\r\n") != std::string::npos);
    Check(SortedUnique(split.Senders) && SortedUnique(split.Recipients));
  }

  static TSecureMailDecoderInt decoder;
  SmimeTrustedRoots() = [] { return std::vector<std::string>(); };
  const std::vector<std::string> senders = {"a@example.org"};
  for (bool detached : {false, true}) {
    TMemoryStream sig(input), content(std::string("Content-Type: text/plain\r\n\r\nx\r\n")), out;
    auto r = decoder.VerifyPKCS7(detached ? &content : nullptr, sig, 0, &senders, &out);
    Check(r != nullptr);
    Check(r->FCode == pvrNoSignatures || r->FCode == pvrInvalid || r->FCode == pvrSenderMismatch ||
          r->FCode == pvrCannotParse || r->FCode == pvrVerified || r->FCode == pvrExpired);
    const std::string xml = r->GetTextuallDetails();
    Check(xml.rfind("<?xml", 0) == 0 && xml.find("</Info>") != std::string::npos);
  }
  return 0;
}
