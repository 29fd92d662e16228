// Feeds arbitrary server transcripts to the IMAP response reader, with a task
// that takes message data into streams. Deep nesting, endless atoms and
// strings and absurd literal lengths must end with a parse error or a closed
// connection, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "imap/imap_exceptions.h"
#include "imap/imap_responses.h"

namespace {

// Owns the stream it hands out until the reader takes it over at the end of
// the literal (a literal cut short leaves it with the task).
struct TFuzzTask : IImapDataStreamSink {
  TStream *GetDataStream(int, std::uint32_t, const std::string &, std::int64_t) override {
    fGiven = std::make_unique<TMemoryStream>();
    return fGiven.get();
  }
  void GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&AStream, std::int64_t AReceived,
                             std::int64_t ASize) override {
    if (AReceived > ASize || AStream->GetSize() != AReceived) std::abort();
  }
  void DataStreamComplete(int, std::uint32_t, const std::string &, TStream *&) override { fGiven.release(); }
  std::unique_ptr<TMemoryStream> fGiven;
};

void Walk(const TImapAnswerToken &T, int Depth) {
  if (Depth > kMaxImapListDepth + 1) std::abort();
  T.GetTextA();
  T.GetCRC();
  for (int i = 0; i < T.GetCount(); ++i) Walk(*T.GetSubItem(i), Depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  TImapBufferSource source(std::string(reinterpret_cast<const char *>(data), size));
  TImapResponseReader reader(source);
  TFuzzTask task;
  try {
    while (!source.AtEnd()) {
      auto r = reader.ReadResponse(&task);
      if (r) {
        Walk(*r, 0);
        ResponseKindOf(*r);
        r->GetStringPartsConcatenatedA();
      }
    }
  } catch (const EImapUnexpectedImapIrrecoverableErrorParsing &) {
  } catch (const EImapUnexpectedSocketClosedNoError &) {
  }
  return 0;
}
