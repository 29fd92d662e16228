// Feeds arbitrary FETCH answers to the message record: envelope, flags and
// body-structure lists of any shape must give a bounded part tree (depth and
// part count), a partial size within the message size, and a skeleton and a
// local record without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "imap/imap_exceptions.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "model/message_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  TImapBufferSource source(" 1 FETCH (" + std::string(reinterpret_cast<const char *>(data), size) + ")\r\n");
  TImapResponseReader reader(source);
  std::unique_ptr<TImapTokenList> r;
  try {
    r = reader.ReadResponse(nullptr);
  } catch (const EImapUnexpectedImapIrrecoverableErrorParsing &) {
    return 0;
  } catch (const EImapUnexpectedSocketClosedNoError &) {
    return 0;
  }
  if (!r) return 0;
  std::unique_ptr<TImapMessage> m = ImapMessageFromFetch(*r);
  if (!m) return 0;
  if (m->TopPart() >= kMaxImapStructParts) std::abort();
  std::int64_t partial = 0;
  m->HasOptionalParts(partial);
  if (m->Size() >= 0 && (partial < 0 || partial > m->Size())) std::abort();
  for (int p = 0; p <= m->TopPart() && p < 200; ++p) {
    m->StructRoot();
    for (int i = 0; i < p; ++i) m->StructNext();
    int depth = 0;
    while (m->StructParent())
      if (++depth > kMaxImapStructDepth + 1) std::abort();
  }
  m->FindCharset();
  TMemoryStream s;
  m->WriteSkeleton(s);
  if (TMailMessage *mm = m->MakeMailMessage(nullptr)) mm->Free();
  return 0;
}
