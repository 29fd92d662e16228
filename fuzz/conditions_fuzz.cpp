// Feeds arbitrary bytes, as a damaged or hand-edited filter file would bring
// them, to the reader of condition trees. Reading may drop lines but never
// reads out of range; what it keeps is written in a form that reads back to
// the same text, and the IMAP criteria and tests of any tree do not fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "foundation/charsets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::u16string text = DecodeUtf8OrAnsi(std::string(reinterpret_cast<const char *>(data), size));

  TMsgComplexFilter tree;
  tree.SetText(text);
  const std::u16string written = tree.GetText();
  TMsgComplexFilter again;
  again.SetText(written);
  if (again.GetText() != written) std::abort();
  if (again.Count() != tree.Count()) std::abort();

  bool multi = false;
  std::vector<std::string> pieces;
  (void)tree.GetIMAPText(multi, pieces);
  std::u16string errors;
  (void)tree.IsValid(errors);
  TMemContentMsgSource source;
  source.SetData(std::string("Subject: fuzz\r\nFrom: a@b.c\r\n\r\nbody\r\n"));
  try {
    (void)tree.Test(source);
  } catch (const std::exception &) {
    // A bad expression under "match" reaches the filter run, which logs it.
  }
  return 0;
}
