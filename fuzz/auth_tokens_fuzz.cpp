// Feeds arbitrary server tokens to the logons that read binary challenges:
// the NTLM challenge message (type 2), answered for every LAN Manager level,
// and the RPA server tokens 2 and 4, each as the base64 text that arrived and
// as the framed bytes the input holds, followed by the realm choice, the third
// token and the server check. Nothing may crash, hang or read beyond a field;
// a token the client builds from what the server sent is base64 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgformat/mime_coders.h"
#include "net/auth/ntlm_client.h"
#include "net/auth/rpa_logon.h"

namespace {

bool IsBase64Text(const std::string &S) {
  for (char c : S)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
          c == '=' || c == '\r' || c == '\n'))
      return false;
  return true;
}

void Ntlm(const std::string &Msg) {
  TNTLM_Client client;
  if (!client.PutType2Msg(Msg)) return;
  const TNTLM_Challenge clientChallenge{1, 2, 3, 4, 5, 6, 7, 8};
  for (int level = 0; level <= 5; ++level) {
    SetNtlmLmCompatibilityLevel(level);
    const std::string type3 = client.GetType3Msg("tester", "secret", &clientChallenge, "WS", 133000000000000000);
    if (!type3.empty() && type3.compare(0, 8, std::string("NTLMSSP\0", 8)) != 0) std::abort();
  }
  SetNtlmLmCompatibilityLevel(3);
}

void Rpa(const std::string &Token2, const std::string &Token4) {
  TRPARec rec;
  if (!RpaReadToken2(rec, Token2)) return;
  if (!RpaChooseRealm(rec, "tester", {}, "example.org")) return;
  const std::string token3 = RpaToken3(rec, std::string(16, 'c'), "secret");
  if (!IsBase64Text(token3)) std::abort();
  if (RpaReadToken4(rec, Token4)) RpaCheckServer(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::string in(reinterpret_cast<const char *>(Data) + 1, Size - 1);
  // The first byte cuts the rest into the server's two RPA tokens.
  const std::size_t cut = Data[0] * in.size() / 256;
  const std::string first = in.substr(0, cut), second = in.substr(cut);
  Ntlm(in);
  Rpa(first, second);
  Rpa(Base64Coder().EncodeStr(RpaFrame(first)), Base64Coder().EncodeStr(RpaFrame(second)));
  return 0;
}
