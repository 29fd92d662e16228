// Feeds arbitrary bytes to the message parser as a whole message, then walks
// the part tree, decodes every part, and round-trips the stored form. Every
// part must lie inside the input (or inside the decoded body it was read
// from), and nothing may read out of range, loop or recurse without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/streams.h"
#include "msgformat/message_parser.h"

namespace {

void Walk(TRFCMessage *M, TRFCMessagePart *P, std::int64_t Size, int Depth, int &Budget) {
  if (Depth > 4 * kMaxPartNesting + 8) std::abort();
  if (--Budget < 0) return;
  if (P->fSize < 0 || P->GetPos() < 0 || P->GetPos() > Size) std::abort();
  TMemoryStream out;
  M->DecodePart(P, &out);
  P->PartID();
  P->GetFileNameW(true, 0);
  for (int i = 0; i < P->ChildCount(); ++i) Walk(M, P->Child(i), Size, Depth + 1, Budget);
  // A message sent encoded lies inside its own decoded body.
  if (TRFCMessage *E = P->Embedded()) {
    std::int64_t inner = E->OwnsStream() ? E->Stream()->GetSize() : Size;
    Walk(M, E->Structure(), inner, Depth + 1, Budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  TMemoryStream in(std::string(reinterpret_cast<const char *>(data), size));
  std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&in);
  int budget = 2000;
  Walk(m.get(), m->Structure(), static_cast<std::int64_t>(size), 0, budget);
  m->HasAttachments();
  m->IsSigned();
  m->GetAttachListW(u',');

  TMemoryStream stored;
  m->SaveToStream(stored);
  stored.Seek(0, soBeginning);
  TRFCMessage back(&in);
  back.LoadFromStream(stored);
  if (back.Structure()->PartCount() != m->Structure()->PartCount()) std::abort();
  return 0;
}
