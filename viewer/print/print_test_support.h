#pragma once
// A parsed message for the printing tests, and the plain-text messages they print.

#include <string>

#include "foundation/streams.h"
#include "model/content_loader.h"

namespace viewer {

// A loaded message, with one use held by the test until it ends.
struct Message {
  explicit Message(const std::string &Source) {
    TMemoryStream S(Source);
    TMsgContentLoader L;
    M = L.LoadFromStream(&S).release();
    if (M) M->IncUse();
  }
  ~Message() {
    if (M) M->DecUse();
  }
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;
  TMsgContent *M = nullptr;
};

// A plain-text message from Ann with the body.
inline std::string PlainMessage(const std::string &Body) {
  return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Plan\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + Body;
}

// Rows paragraphs "<Tag>n of the printed message".
inline std::string Rows(int N, const std::string &Tag = "Row") {
  std::string S;
  for (int i = 0; i < N; ++i) S += Tag + std::to_string(i) + " of the printed message\r\n\r\n";
  return S;
}

}  // namespace viewer
