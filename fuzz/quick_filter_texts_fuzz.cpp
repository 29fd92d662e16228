// Reads arbitrary text as a stored filter text of a message list (a list
// tab's, a view mode's or a multi-folder view's), tests a message with the
// chain it gives and builds the chain's condition group. Any text must give
// a chain or none, never a read out of range or a crash. The chain is then
// shared with a load task on another thread the way a filtered load shares
// it: the last of the two uses frees it, once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "filters/engine/filter_conditions.h"
#include "model/message_record.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/holders/msglist_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::u16string text;
  text.reserve(size / 2 + 1);
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  TXTMLFilter *chain = ParseFilterText(text, flTab);
  if (!chain) return 0;
  auto *m = new TMailMessage();
  m->SetItem(13, "Subject");
  m->SetFromAddr("a@example.org");
  m->Size = 2000;
  chain->IsMessageOK(m);
  (void)chain->GetText();
  (void)chain->Kind();
  (void)chain->IsQuickOnly();
  TMsgComplexFilter group;
  chain->ChainToMsgFilter(group);
  TMsgComplexFilter again;
  again.SetText(group.GetText());
  chain->RegisterUse();  // the list
  {
    TXTMessageFilter load(chain);  // the load task
    std::thread task([&] { load(m); });
    chain->UnregisterUse();  // the list lets go while the task tests
    task.join();
  }
  m->Free();
  return 0;
}
