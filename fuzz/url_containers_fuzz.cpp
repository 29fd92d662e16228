// Feeds arbitrary text to the mail URL containers: the container of the
// scheme parses it, composes it back and titles it, and the composed URL is
// parsed and composed once more. No header value of a mailto link may carry
// a line break or a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/charsets.h"
#include "model/url_containers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 4096) return 0;
  const std::u16string text = DecodeUtf8OrAnsi(std::string_view(reinterpret_cast<const char *>(data), size));
  auto U = CreateURLContainer(text);
  if (!U) std::abort();
  const std::u16string full = U->FullCompile();
  U->TitleW();
  U->ContentType();
  if (U->Protocol == upMailTo) {
    for (std::int32_t id : {urlv::To, urlv::CC, urlv::BCC, urlv::Subject, urlv::InReplyTo, urlv::Comment,
                            urlv::Priority, urlv::Template}) {
      const std::u16string v = U->GetWStr(id);
      if (v.find_first_of(u"\r\n") != std::u16string::npos || v.find(u'\0') != std::u16string::npos) std::abort();
    }
  }
  // Links of a received message never reach a local file; the others give
  // a shortcut, a card or nothing.
  if (auto S = U->OpenStream(false)) U->CloseStream(std::move(S));
  if (!full.empty() && U->Protocol != upFile) {
    auto Again = CreateURLContainer(full);
    Again->FullCompile();
  }
  return 0;
}
