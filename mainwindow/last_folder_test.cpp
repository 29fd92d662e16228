/*
 * Checks the start choice on hand-built facts, without an accounts list or a tree, and the reading
 * of the account name out of a path. The objects on the stack have no content that matters: each
 * case compares addresses only.
 */
#include "mainwindow/last_folder.h"

#include <gtest/gtest.h>

#include "platform/object.h"

namespace {

using TRow = TLastFolderFacts::TRow;

// The defaults describe a path that named nothing, no default account and an empty tree, so a case
// spells out the arguments up to the last one it needs.
TLastFolderFacts Facts(std::u16string Path, TObject *Found = nullptr, TObject *FoundAccount = nullptr,
                       bool Known = false, TObject *Default = nullptr, TObject *Named = nullptr, bool Locked = false,
                       std::vector<TRow> Rows = {}) {
  TLastFolderFacts f;
  f.Path = std::move(Path);
  f.Found = Found;
  f.FoundAccount = FoundAccount;
  f.FoundPasswordKnown = Known;
  f.Default = Default;
  f.NamedAccount = Named;
  f.NamedAccountLocked = Locked;
  f.Rows = std::move(Rows);
  return f;
}

TEST(LastFolder, ChoosesByTheStoredPathTheDefaultAccountAndTheTreeRows) {
  TObject folder, account, other, inbox, otherInbox, named;
  // The first account's password is unknown and the second's is known. A result of inbox therefore
  // proves that the scan passes over otherInbox instead of stopping at the first account.
  const std::vector<TRow> rows = {{&other, true, false, &otherInbox}, {&account, true, true, &inbox}};
  struct TCase {
    const char *What;
    TLastFolderFacts Facts;
    TObject *Want;
  };
  // The locked-account case needs the rows: with an empty tree the refusal would give nullptr,
  // while here it shows as a move on to the tree's Inbox.
  const TCase cases[] = {
      {"a stored folder whose account's password is known", Facts(u"\\\\Work\\Inbox", &folder, &account, true, nullptr), &folder},
      {"the same folder while the password is not known", Facts(u"\\\\Work\\Inbox", &folder, &account, false, nullptr), &account},
      {"the folder of the default account", Facts(u"\\\\Work\\Inbox", &folder, &account, true, &account), &folder},
      {"another default account wins", Facts(u"\\\\Work\\Inbox", &folder, &account, true, &other), &other},
      {"a path not found, not an account path: the default account", Facts(u"Inbox", nullptr, nullptr, false, &other), &other},
      {"an account path not found without a default: the named account",
       Facts(u"\\\\Named\\Gone", nullptr, nullptr, false, nullptr, &named, false), &named},
      {"a locked named account is not taken",
       Facts(u"\\\\Named\\Gone", nullptr, nullptr, false, nullptr, &named, true, rows), &inbox},
      {"nothing found: the first Inbox with a known password", Facts(u"", nullptr, nullptr, false, nullptr, nullptr, false, rows), &inbox},
      {"no known password: the first row",
       Facts(u"", nullptr, nullptr, false, nullptr, nullptr, false, {{&other, true, false, &otherInbox}, {&folder, false, false, nullptr}}), &other},
      {"no rows", Facts(u""), nullptr},
  };
  for (const TCase &c : cases) {
    // The trace puts the case's text into a failure message, as the compared pointers alone would
    // not tell which case broke.
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ChooseLastFolder(c.Facts), c.Want);
  }
}

// Covers a path with folders below the account, a bare account, and a path without the two leading
// backslashes, which yields an empty name.
TEST(LastFolder, TheAccountOfAPathIsItsFirstPart) {
  EXPECT_EQ(AccountNameOfPath(u"\\\\Work\\Inbox\\Sub"), u"Work");
  EXPECT_EQ(AccountNameOfPath(u"\\\\Work"), u"Work");
  EXPECT_EQ(AccountNameOfPath(u"Work\\Inbox"), u"");
}

}  // namespace
