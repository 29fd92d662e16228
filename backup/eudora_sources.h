#pragma once
// The mailboxes of an Eudora installation: mbox files whose separator lines
// carry the sender "???@???", listed with their sub-folders in the
// "descmap.pce" file of each folder. Eudora keeps attachments as files of
// its attachment folder and leaves a note line in the message; a message is
// rebuilt with those files as MIME parts before it is stored.

#include <string>

#include "backup/netscape_sources.h"

// One Eudora mailbox (FileNameW), or a sub-folder container without a file.
class TImportEudoraFolder : public TImportUnixFolder {
public:
  using TImportUnixFolder::TImportUnixFolder;
  std::unique_ptr<TImportFolder> Clone() const override;

  // The installation's attachment folder: only files inside it become parts.
  std::u16string AttachDir;

protected:
  // A line longer than 10 characters holding "From ???@??? " anywhere; the
  // text in front of it ends the message being read.
  bool CheckStr(std::string_view Line, std::string_view &Before, std::string_view &After, TDateTime &DT) const override;
  // Stores the rebuilt copy when the message names attachments, else S.
  bool StoreCollected(TImportDestination &Dest, TStream &S, std::uint32_t Flags, TDateTime DT) override;
};

// The import folders that Dir's "descmap.pce" lists, sub-folders read
// recursively: a line "name,file,type,..." with type "F" (any case) is a
// sub-folder (left out when it lists nothing that exists), any other type a
// mailbox when the file exists. Names are read in the legacy ANSI code
// page; a file field naming anything but a single entry of Dir is skipped.
// AttachDir is given to every mailbox.
TImportFolderList ReadEudoraDescMap(const std::u16string &Dir, const std::u16string &AttachDir);

// The attachment folder of the Eudora installation in Dir ("Attach" in it).
std::u16string EudoraAttachDir(const std::u16string &Dir);
