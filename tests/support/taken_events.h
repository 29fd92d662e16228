#pragma once
// The account-log events a test's watcher collected, each with its text and
// its arguments as text (numbers in decimal).

#include <string>
#include <vector>

#include "foundation/log_events.h"
#include "platform/utf.h"

struct TTakenEvent {
  int Id, Type;
  std::string Text;
  std::vector<std::string> Args;
};

// Appends the events Watcher holds to Into and releases them.
inline void TakeEventsInto(TEventWatcher &Watcher, std::vector<TTakenEvent> &Into) {
  for (TLogEvent *e : Watcher.TakeEvents()) {
    std::string Text;
    try {
      Text = Utf16ToUtf8(e->FormatMessage());
    } catch (...) {
      // An event whose format does not fit its arguments keeps an empty
      // text; the tests then compare its id and arguments.
    }
    std::vector<std::string> Args;
    for (int I = 0; I < e->Count(); ++I) {
      TVarRec V;
      e->Argument(I)->SetVarRec(V);
      Args.push_back(V.VType == vtInt64 ? std::to_string(V.VInt64) : Utf16ToUtf8(V.VText));
    }
    Into.push_back({e->FEventID, e->FEventType, Text, Args});
    e->Release();
  }
}
