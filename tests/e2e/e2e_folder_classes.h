#pragma once
// The end-to-end helpers load and store accounts without the IMAP client:
// they register the IMAP folder class the program registers, so that an
// account's IMAP folders load as IMAP folders and are written back as such
// (as plain folders they would lose their kind, and the program's next
// check would not know its INBOX again). An EWS account's folders load as
// EWS folders the same way: their bases lie in the account's EWS folder,
// named after their server keys. Called after InitRecords().

#include <memory>

#include "connectors/ews/ews_mail_folder.h"
#include "model/folder_classes.h"
#include "model/imap_folders.h"

inline void RegisterImapFolderClass() {
  if (TFolderCreator *C = FolderCreator())
    C->RegisterFldClassByFlags(kImapFolderFlags, []() -> std::unique_ptr<TMailFolder> {
      return std::make_unique<TImapMailFolder>();
    });
}

inline void RegisterEwsFolderClass() {
  if (TFolderCreator *C = FolderCreator())
    C->RegisterFldClassByFlags(ews::kEwsFolderFlags, []() -> std::unique_ptr<TMailFolder> {
      return std::make_unique<ews::TEwsMailFolder>();
    });
}
