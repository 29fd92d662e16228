#pragma once
// "OpenPGP Key Manager" over the own engine's key rings, and "Select Keys to
// Import" for the keys found in a message. Both draw their keys with
// TPgpKeyListView. Commands that change keys end with the rings saved and
// the list filled again with its expansion and caret kept.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "security/ui/pgp_key_list_view.h"

// The file choices and the text question of the key manager; tests put answers in.
struct TPgpKeysDialogs {
  // A file to write, or empty for Cancel.
  std::function<std::u16string(QWidget *Owner, const std::u16string &Title, const std::u16string &Ext)> SaveFile;
  // Files to read, none for Cancel.
  std::function<std::vector<std::u16string>(QWidget *Owner, const std::u16string &Title, const std::u16string &Ext)>
      OpenFiles;
  // The new user ID, false for Cancel.
  std::function<bool(QWidget *Owner, std::u16string &Name)> AskName;
  // Starts the key generation wizard; on success the new key is in the key list.
  std::function<bool(QWidget *Owner)> GenerateKey;
  // The key properties of a key; true when its trust changed.
  std::function<bool(QWidget *Owner, TpgpKey &Key)> Properties;
};
TPgpKeysDialogs &PgpKeysDialogs();

class TPGPkeysForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TPGPkeysForm(QWidget *Owner = nullptr);
  ~TPGPkeysForm() override;

  TPgpKeyListView *ListBox;
  QMenuBar *Menu;
  QMenu *Popup;
  QAction *miCopy, *miPaste, *miDelete, *miSelectAll, *miCollapse, *miExpand, *miSign, *miSetDefault, *miAddName,
      *miNewKey, *miEnable, *miDisable, *miRevoke, *miImport, *miExport, *miProperties;

  // The first activation's step: the rings loaded, the list filled, and the
  // wizard requested when no key has a secret part.
  void Activate();
  // Saves the rings and fills the list again with its state kept.
  void SaveAndRefresh();
  // Around a change of the rings made elsewhere (the import dialog): the
  // list's state kept and its rows emptied, then filled again from the rings.
  void BeginRingChange();
  void EndRingChange();
  void UpdateMenus();

  void Copy();
  void Paste();
  void DeleteSelection();
  void Sign();
  void SetEnabled(bool Enable);
  void AddName();
  void SetAsDefault();
  void Revoke();
  void Export();
  void Import();
  void SelectAll();
  void CollapseSelection(bool Expand);
  void NewKey();
  void Properties();

  void done(int R) override;

protected:
  void showEvent(QShowEvent *E) override;

private:
  void StoreState();
  TPgpKeyListState FPendingState;
  bool FActivated = false, FClosed = false;
};

// The key manager while it is shown, or null.
TPGPkeysForm *PgpOpenKeyManagerWindow();
// Shows the key manager modally; true.
bool PgpShowKeyManager(TForm *AOwner);

class TPgpKeyImport : public TBasicForm {
  Q_OBJECT
public:
  explicit TPgpKeyImport(QWidget *Owner = nullptr);
  TPgpKeyListView *ListBox;
  QPushButton *bSelectAll, *bDeselectAll, *bImport, *bCancel;
  // Fills the list with the import candidates and selects every key.
  void FillCandidates();
  void UpdateButtons();
  // Merges the selected keys, saves the rings and refills an open key manager.
  void accept() override;
};

// Offers PgpImportCandidates() in the import dialog (modal).
void PgpShowImportDialogWindow();
