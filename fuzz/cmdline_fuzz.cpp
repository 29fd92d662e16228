// Feeds arbitrary bytes, as a second start's pipe message would bring them,
// to the readers of command lines: the parameter splitter, the redaction of
// secrets, the account patterns and the identifier check. None may read out
// of range, loop or let a secret through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static int accounts[2];
  static const bool once = [] {
    CmdLineServices().Accounts = [] {
      return std::vector<TCmdLineAccount>{{&accounts[0], u"Work", false}, {&accounts[1], u"Home*", true}};
    };
    return true;
  }();
  (void)once;
  const std::u16string text = DecodeUtf8OrAnsi(std::string(reinterpret_cast<const char *>(data), size));

  for (const TCmdLineParam &p : SplitCmdLineParams(text)) {
    // An item "=value" has an empty name; a name never keeps blanks around it.
    if (!p.Name.empty() && (p.Name.front() == u' ' || p.Name.back() == u' ')) std::abort();
    std::vector<TCmdLineAccount> found;
    AddAccountsMatching(UpperCaseW(p.Name), found);
    if (found.size() > 2) std::abort();
  }
  const std::u16string secret = u"PASSWORD=" + text + u"x";
  if (RedactCmdLineSecrets(secret).find(u"x") != std::u16string::npos &&
      text.find(u';') == std::u16string::npos && text.find(u'x') == std::u16string::npos)
    std::abort();
  StripEnclosingQuotes(text);
  FindCmdLineSwitch(text);
  ParseCmdLineBool(text, true);
  std::u16string line = u"/CmdPipeID:" + text;
  bool repeated = false;
  CheckCmdPipeID(line, repeated);
  return 0;
}
