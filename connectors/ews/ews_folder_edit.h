#pragma once
// The EWS page of the folder properties dialog: the handler makes, renames
// and moves the folder on the server when the dialog's OK is pressed, and
// sets the dialog up for an EWS folder. It reaches the dialog's controls by
// their names through TEwsFolderDialog, which the dialog's window implements
// (tests give a fake one). Main thread.

#include <cstdint>
#include <string>
#include <vector>

class TMailFolder;
class TUser;

namespace ews {

class TEwsFacade;

// The account's facade for a change of its folders on the server: there is
// one when the account's online task is an EWS task and its facade is
// connected; counted as used while this lives.
class TEwsServerFacade {
public:
  explicit TEwsServerFacade(TUser *U);
  ~TEwsServerFacade();
  TEwsServerFacade(const TEwsServerFacade &) = delete;
  TEwsServerFacade &operator=(const TEwsServerFacade &) = delete;
  TEwsFacade *get() const { return fF; }

private:
  TEwsFacade *fF = nullptr;
};

// After a change the server took: the folder records it delivered meanwhile
// change the tree, which is stored and shown again.
void FinishEwsFolderChange(TUser *U, TEwsFacade &F);

// One line of the summary of the download preferences a folder inherits:
// Label (shown in bold, empty for none) followed by Text.
struct TEwsDwnPrefsLine {
  std::u16string Label, Text;
  bool operator==(const TEwsDwnPrefsLine &) const = default;
};

// What the handler needs of the folder dialog.
class TEwsFolderDialog {
public:
  virtual ~TEwsFolderDialog() = default;
  // The folder edited (nullptr for a new one) and the parent chosen.
  virtual TMailFolder *Folder() = 0;
  virtual TMailFolder *Parent() = 0;
  // The new folder enters the tree from the server's record: the dialog
  // makes none of its own.
  virtual void ClearFolder() = 0;
  // The controls by name.
  virtual std::u16string Text(const std::string &Control) = 0;
  virtual void SetText(const std::string &Control, const std::u16string &Text) = 0;
  virtual std::u16string Caption(const std::string &Control) = 0;
  virtual void SetCaption(const std::string &Control, const std::u16string &Caption) = 0;
  virtual void SetVisible(const std::string &Control, bool Visible) = 0;
  virtual void SetEnabled(const std::string &Control, bool Enabled) = 0;
  virtual bool ReadOnly(const std::string &Control) = 0;
  virtual void SetReadOnly(const std::string &Control, bool ReadOnly) = 0;
  virtual bool Checked(const std::string &Control) = 0;
  virtual void SetChecked(const std::string &Control, bool Checked) = 0;
  virtual std::int32_t ItemIndex(const std::string &Control) = 0;
  virtual void SetItemIndex(const std::string &Control, std::int32_t Index) = 0;
  // Puts Control where Place stood (Place is hidden).
  virtual void PutInPlaceOf(const std::string &Control, const std::string &Place) = 0;
  virtual void ErrorBox(const std::u16string &Text) = 0;
  // Fills the read-only summary "reInheritedDwnPrefs", which stands where
  // the preference group "gbDownloadPreferences" stands.
  virtual void SetInheritedDwnPrefs(const std::vector<TEwsDwnPrefsLine> &Lines) { (void)Lines; }
  // The folder was renamed or moved: the dialog does not rename it again.
  bool Renamed = false;
};

// Values of an EWS folder the page edits: download mode, what to get of
// unseen and of seen messages (list indexes), download on the periodical
// checks and on the receive command.
inline constexpr std::int32_t kEwsDownloadMode = 1000000, kEwsDownloadUnseen = 1000001,
                              kEwsDownloadSeen = 1000002, kEwsDownloadOnTimer = 1000101,
                              kEwsDownloadOnManual = 1000102;

// The download preferences a folder under Parent (nullptr or the account's
// root: the top of account U) inherits, as the page sums them up: the two
// occasions of downloading that are on, then what is fetched of unread and
// of read messages. They are those of the nearest owner from Parent up whose
// settings cover its sub-folders, else the account's.
std::vector<TEwsDwnPrefsLine> EwsInheritedDwnPrefs(TUser *U, TMailFolder *Parent);

class TEwsFolderEditHandler {
public:
  TEwsFolderEditHandler(TMailFolder *AF, TEwsFolderDialog &ADlg) : fFolder(AF), fDlg(ADlg) {}
  // 100 for an EWS folder, -1 for any other.
  static int IsMine(TMailFolder *F);
  void SetupDialog();
  // The download mode's list changed: "Use parent's settings" (0) hides and
  // disables the preference group and shows the inherited summary, the
  // folder's own settings (1, 2) show the group instead.
  void DownloadModeChanged();
  // The page's values into the folder.
  void CollectData(TMailFolder *F);
  // Makes, renames or moves the folder on the server; false keeps the
  // dialog open (the reason shown). Base: the plain dialog's own check, for
  // folders the server does not know.
  bool ValidateRest(bool Base = true);

private:
  TMailFolder *fFolder;
  TEwsFolderDialog &fDlg;
};

}  // namespace ews
