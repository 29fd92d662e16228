#pragma once
// The "Import Mailboxes" wizard: the program to import from, the search for
// its mailboxes, the choice of mailboxes, the import on a worker with its
// progress, and the finished page with what could not be stored; and the
// "No destination folder" question for a mailbox without a folder.

#include <functional>
#include <memory>
#include <string>

#include "backup/import_processors.h"
#include "backup/import_thread.h"

class QDialog;
class QWidget;
class TMailFolder;
class TUser;

// What the wizard takes from the windows above it (the program fills every slot).
struct TMailboxImporterServices {
  // The folder selector for another destination; nullptr when cancelled.
  std::function<TMailFolder *(TUser *U, QWidget *Owner, TMailFolder *Preselected)> SelectFolder =
      [](TUser *, QWidget *, TMailFolder *) { return static_cast<TMailFolder *>(nullptr); };
  // The folder chooser for a source folder; empty when cancelled.
  std::function<std::u16string(const std::u16string &Caption, const std::u16string &Prompt, QWidget *Owner)> GetDir =
      [](const std::u16string &, const std::u16string &, QWidget *) { return std::u16string(); };
  // The home folder whose program folders are searched ($HOME).
  std::function<std::u16string()> HomeDir = [] { return std::u16string(); };
  // Where a folder's imported messages are stored: its "store" action.
  TImportDestinationMaker Destination = ImportFolderDestination;
  // After the wizard closed: the address book offers to import the contacts
  // of a program whose mail was imported.
  std::function<void(TContactsOffer Offer)> OfferContacts = [](TContactsOffer) {};
};
TMailboxImporterServices &MailboxImporterServices();

// Shows the wizard modally with the account U chosen (nullptr: the default
// mail account; the user may pick another on the first page), then stores
// the folder tree of the account imported into.
void ShowMailboxImporter(TUser *U, QWidget *Owner);
// The wizard's window, not shown (tests).
std::unique_ptr<QDialog> CreateMailboxImporter(TUser *U, QWidget *Owner);

enum TFolderQueryResult { iqrNone, iqrDefault, iqrInbox, iqrAlt };
// The "No destination folder" question; ApplyAll is set from its box on OK
// and left alone otherwise.
TFolderQueryResult QueryDestinationFolder(const std::u16string &Text, bool &ApplyAll, QWidget *Owner);
