#pragma once
// The rules of the folder properties dialog that need no widgets: whether a
// name may be a folder's under its parent, whether a folder may move under a
// parent, which handler and which pages serve a folder, the entries of the
// column settings, and the folder values the dialog shows and writes back
// (templates and the sender's identity inherited from the account, the
// folder's own deletion settings).

#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/date_time.h"
#include "model/folder.h"

class TUser;

// Why AName (trimmed) cannot name Folder (nullptr for a new folder) under
// Parent: 1833 for an empty name, 2216 for a non-printable character, one of
// " * ? / \ : or a trailing dot, 45 when another sub-folder of Parent has the
// name (without case); 0 when it can.
std::int32_t ValidateName(TMailFolder *Parent, TMailFolder *Folder, const std::u16string &AName);
// The text of ValidateName's answer for AName (empty for 0).
std::u16string FolderNameProblemText(std::int32_t Problem, const std::u16string &AName);
// Whether Folder may stand under Parent (nullptr or the account's top list
// for the top): 3155 when Parent is Folder itself or one of its sub-folders,
// else 0.
std::int32_t ValidateParent(TMailFolder *Folder, TMailFolder *Parent);

// The handlers of the dialog: what differs between plain, virtual, IMAP and
// Exchange folders.
enum TFolderEditHandlerKind : int { fehBase, fehVirtual, fehImap, fehEws };
// How well handler Kind fits F; Gathering tells whether F is a filter or
// references folder (a class this layer cannot see).
int FolderEditHandlerScore(TFolderEditHandlerKind Kind, TMailFolder *F, bool Gathering);
// The handler with the highest score, the earlier one on a tie.
TFolderEditHandlerKind ChooseFolderEditHandler(TMailFolder *F, bool Gathering);

// The pages of the dialog, in the order of its page tree.
enum TFolderEditPage : int {
  fepGeneral,
  fepAdditional,
  fepImap,
  fepImapDownload,
  fepFilter,
  fepTemplates,
  fepNewMessage,
  fepReply,
  fepForward,
  fepConfirmation,
  fepQuickReply,
  fepSound,
  fepIdentity,
  fepDeletion,
  fepMemo,
  fepPageCount
};
using TFolderEditPages = std::bitset<fepPageCount>;
// The pages shown for F under handler Kind. FilterFolder: F is a filter
// folder (its Filter page shows). Restricted: the login may not change the
// sender's identity, whose page then goes when more than six pages show.
TFolderEditPages FolderEditPages(TFolderEditHandlerKind Kind, TMailFolder *F, bool FilterFolder, bool Restricted);
// The page under which P stands in the tree (fepPageCount for a top node).
TFolderEditPage FolderEditPageParent(TFolderEditPage P);
// The shown pages in the tree's depth-first order.
std::vector<TFolderEditPage> FolderEditPageOrder(const TFolderEditPages &Shown);
// The page Ctrl+Tab (Forward) or Ctrl+Shift+Tab goes to from Current,
// wrapping around at both ends.
TFolderEditPage NextFolderEditPage(const TFolderEditPages &Shown, TFolderEditPage Current, bool Forward);

// One entry of the column settings' list.
struct TColumnEntry {
  TFolderColumnsType Type = mlvfctOwnSettings;
  std::string ViewModeID;  // for mlvfctViewMode
  std::u16string Text;
};
// A view mode of the configuration: its unique identifier and its name.
using TViewModeName = std::pair<std::string, std::u16string>;
// The entries for F: the account's default (when F has an account), the
// folder's own, the parent's (below the account's top level), then one per
// view mode; Selected receives the entry F uses now.
std::vector<TColumnEntry> FolderColumnEntries(TMailFolder *F, const std::vector<TViewModeName> &ViewModes,
                                              int &Selected);
// Stores the chosen entry into F; a view mode no longer among ViewModes, or
// no entry, stores folder-specific settings.
void StoreColumnEntry(TMailFolder *F, const TColumnEntry *Entry, const std::vector<TViewModeName> &ViewModes);

// A template the folder stores: empty when, without trailing line breaks
// and whatever the form of its line breaks,
// it is the account's, so that it follows the account's later changes.
std::u16string FolderTemplateToStore(const std::u16string &Text, const std::u16string &AccountText);

// The values of the dialog's pages.
struct TFolderEditValues {
  // Additional
  std::u16string Dir;  // empty: the default place
  bool KeepMsgs = false, KeepDays = false;
  std::int32_t MaxMsgs = 0, MaxDays = 0;
  bool ExitPurge = false, ExitCompress = false;
  std::int32_t DelRate = 50;
  bool FlushCachedOnExit = false;
  // General
  bool OKTicker = false;
  bool UsePrnCtl = false;
  std::string Charset;  // empty: none
  // IMAP download preferences (values 1000000 to 1000102)
  std::int32_t DownloadMode = 0, DownloadUnseen = 0, DownloadSeen = 0;
  bool DownloadOnTimer = false, DownloadOnManual = false;
  // Templates: new message, reply, forward, confirmation, quick reply
  std::u16string Templates[5];
  // Confirmation
  bool ConfirmPersonal = false, ConfirmAsk = false;
  std::int32_t ConfirmAction = 0;
  // Quick Reply: 0 the default, 1 always shown, 2 always hidden
  std::int32_t ShowQReply = 0;
  // Sound: 0 the account's, 1 the folder's own, 2 none
  std::int32_t SoundChoice = 0;
  bool OwnSoundTime = false;
  std::u16string SoundFile;
  std::u16string SoundTime;  // "hh:mm-hh:mm"
  // Identity: From name, From address, organisation, Reply-To name and address
  std::u16string Identity[5];
  // Deletion
  bool OwnDeletion = false;
  std::int32_t DelMode = 0, AltDelMode = 0;  // 0 Trash, 1 marked, 2 the folder named
  std::u16string DelFolder, AltDelFolder;
  bool CompressEmptied = false, AltPurge = false;
  // Memo
  std::u16string Memo;

  bool operator==(const TFolderEditValues &) const = default;
};

// Folder values the dialog edits besides those of the model's headers.
namespace fldv {
constexpr std::int32_t ExitPurge = 211;
constexpr std::int32_t FolderMemo = 222;
constexpr std::int32_t Org = 225;
constexpr std::int32_t DelRate = 391;
constexpr std::int32_t ShowQReply = 623;
constexpr std::int32_t FlushCachedOnExit = 1452;
constexpr std::int32_t DownloadMode = 1000000;
constexpr std::int32_t DownloadUnseen = 1000001;
constexpr std::int32_t DownloadSeen = 1000002;
constexpr std::int32_t DownloadOnTimer = 1000101;
constexpr std::int32_t DownloadOnManual = 1000102;
}  // namespace fldv

// The values F shows: its own, else its account's (templates, identity,
// deletion).
TFolderEditValues ReadFolderEditValues(TMailFolder *F);
// Why the deletion folder Name of account U cannot be taken: 1833 when
// empty, 1832 when the account has no folder of that name; 0 when it can.
std::int32_t CheckDeletionFolder(TUser *U, const std::u16string &Name);
// Writes V into F (Restricted: the identity stays as it is). Answers whether
// the ticker setting changed.
bool StoreFolderEditValues(TMailFolder *F, const TFolderEditValues &V, bool Restricted);
