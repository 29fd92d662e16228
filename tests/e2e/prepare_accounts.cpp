// Prepares the working directory of an end-to-end run: loads the store key
// the program's first run set up, then writes an account list of three
// entries whose middle folder does not exist ("Alpha", "Gone", "Beta").
// With "--slave PASSWORD", Alpha is an account that needs a login with that
// password.

#include <cstdio>
#include <string>
#include <vector>

#include "config/account_list.h"
#include "config/master_key.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "platform/process.h"
#include "platform/utf.h"

int main(int argc, char **argv) {
  SetProcessArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  const std::u16string work = GetDefaultMailDir();
  const char16_t *names[] = {u"Alpha", u"Gone", u"Beta"};
  auto store = OpenAccountListStorage(false);
  store->WriteInteger(u"Count", 3);
  for (int n = 1; n <= 3; ++n) {
    std::u16string dir = AppendPathW(work, names[n - 1]);
    if (n != 2) ForceDirectoriesLogged(dir);
    std::u16string num(1, static_cast<char16_t>(u'0' + n));
    store->WriteNonPathString(u"User #" + num, names[n - 1]);
    store->WritePathString(u"Dir #" + num, dir);
  }
  store->WriteNonPathString(u"Default mailto User", u"beta");
  store->Flush();
  if (argc == 3 && std::string(argv[1]) == "--slave") {
    AccountFilesServices().WorkingDir = [work] { return work; };
    TUser alpha;
    alpha.AfterConstruction();
    alpha.SetName(u"Alpha");
    TAccountSettings(alpha).Set_Slave(true);
    TAccountSettings(alpha).SetGuiPassword(Utf8ToUtf16(argv[2]));
    AccountFiles(alpha).StoreChanges();
  }
  return 0;
}
