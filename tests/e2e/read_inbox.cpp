// Reads the Inbox of one account of an end-to-end run's working directory
// from the encrypted message base, as the program left it: loads the store
// key, the account list and the named account, then writes the bytes of each
// message of the Inbox to OUTDIR/1.eml, OUTDIR/2.eml, ... and prints the
// number of messages.
//
//   read_inbox ACCOUNT OUTDIR

#include <cstdio>
#include <string>
#include <vector>

#include "config/account_list.h"
#include "config/master_key.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/model_startup.h"
#include "msgbase/unix_msg_base.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

bool WriteFile(const std::string &Name, const std::string &Bytes) {
  std::FILE *f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_inbox ACCOUNT OUTDIR\n");
    return 2;
  }
  SetProcessArguments({});
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  InitRecords();
  LoadAccountsAtStartup();
  TUser *account = LookupUserByName(Utf8ToUtf16(argv[1]));
  if (!account) {
    std::fprintf(stderr, "no account %s in the account list\n", argv[1]);
    return 1;
  }
  if (!account->Inbox) {
    std::fprintf(stderr, "the account has no Inbox\n");
    return 1;
  }
  TUnixMsgBase base(account->Inbox);
  if (!base.BeginRead()) {
    std::fprintf(stderr, "the Inbox's message base cannot be opened\n");
    return 1;
  }
  const std::int32_t count = base.Count();
  int rc = 0;
  for (std::int32_t i = 0; i < count && rc == 0; ++i) {
    std::string bytes;
    const std::string name = std::string(argv[2]) + "/" + std::to_string(i + 1) + ".eml";
    if (!base.ReadMessage(i, bytes)) {
      std::fprintf(stderr, "message %d cannot be read\n", i + 1);
      rc = 1;
    } else if (!WriteFile(name, bytes)) {
      std::fprintf(stderr, "%s cannot be written\n", name.c_str());
      rc = 1;
    }
  }
  base.EndRead();
  if (rc == 0) std::printf("%d\n", count);
  return rc;
}
