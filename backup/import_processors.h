#pragma once
// The programs the import wizard reads mailboxes from, in the order of its
// choices: each finds its mailboxes and lists them as a tree of import folders.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/netscape_sources.h"

// Asks the user for a folder (caption, prompt); empty when cancelled.
using TAskDir = std::function<std::u16string(const std::u16string &Caption, const std::u16string &Prompt)>;

// The contacts a source's program keeps besides its mail, which the wizard
// offers to import into the address book after an import from it.
enum class TContactsOffer { None, Outlook, OutlookExpress };

class TMailboxImportProcessor {
public:
  virtual ~TMailboxImportProcessor() = default;
  virtual std::u16string Caption() const = 0;
  virtual TContactsOffer ContactsOffer() const { return TContactsOffer::None; }
  // Appends the source's top-level import folders to L; true when any was found.
  virtual bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) = 0;
};

// The processors in the wizard's order; Home is the user's home folder.
std::vector<std::unique_ptr<TMailboxImportProcessor>> RegisterImportProcessors(const std::u16string &Home);
