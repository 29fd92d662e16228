#pragma once
// The EWS page of the folder properties dialog on the dialog's window: the
// page handler of connectors/ews reaches the controls of TFolderEditor by
// their names (pages by their tab names, "tsIMAP", "tsPOP", ...), and the
// dialog asks it to set itself up, to check OK on the server and to copy
// the page's values into the folder. Installed at start-up as the dialog's
// page handler of Exchange folders. Main thread.

#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connectors/ews/ews_folder_edit.h"
#include "dialogs/ui/folder_editor.h"

class QWidget;

class TEwsFolderEditorPage : public TFolderEditPageHandler, public ews::TEwsFolderDialog {
public:
  explicit TEwsFolderEditorPage(TFolderEditor &ADlg);
  ~TEwsFolderEditorPage() override;

  // TFolderEditPageHandler
  void SetupDialog() override { fHandler.SetupDialog(); }
  bool ValidateRest() override;
  void CollectData(TMailFolder *F) override { fHandler.CollectData(F); }
  bool DoneOnServer() const override { return fCleared || Renamed; }

  // ews::TEwsFolderDialog
  TMailFolder *Folder() override;
  TMailFolder *Parent() override;
  void ClearFolder() override { fCleared = true; }
  std::u16string Text(const std::string &Control) override;
  void SetText(const std::string &Control, const std::u16string &Text) override;
  std::u16string Caption(const std::string &Control) override;
  void SetCaption(const std::string &Control, const std::u16string &Caption) override;
  void SetVisible(const std::string &Control, bool Visible) override;
  void SetEnabled(const std::string &Control, bool Enabled) override;
  bool ReadOnly(const std::string &Control) override;
  void SetReadOnly(const std::string &Control, bool ReadOnly) override;
  bool Checked(const std::string &Control) override;
  void SetChecked(const std::string &Control, bool Checked) override;
  std::int32_t ItemIndex(const std::string &Control) override;
  void SetItemIndex(const std::string &Control, std::int32_t Index) override;
  void PutInPlaceOf(const std::string &Control, const std::string &Place) override;
  void ErrorBox(const std::u16string &Text) override;
  // The summary stands below the preference group of the download page.
  void SetInheritedDwnPrefs(const std::vector<ews::TEwsDwnPrefsLine> &Lines) override;

  // The control of that name (nullptr for one the dialog does not have).
  QWidget *Control(const std::string &Name) const;

private:
  TFolderEditor &fDlg;
  ews::TEwsFolderEditHandler fHandler;
  bool fCleared = false;
  QMetaObject::Connection fModeChanged;
  // A place whose control stands in it now: hiding the place keeps it.
  std::map<std::string, std::string> fTakenPlaces;
};

// Fills the dialog's page hook for Exchange folders (done at start-up).
void InstallEwsFolderEditorPage();
