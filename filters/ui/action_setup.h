#pragma once
// How a filter action edits its parameters without knowing the dialog's
// class: TDialogController sets and reads the controls of any widget tree by
// their object names. Actions without a dialog of their own use the shared
// action setup form (TActionSetup), a dialog with one page per kind of
// action that checks the entries of the shown page before OK closes it.

#include <QDialog>
#include <QGroupBox>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/rules/action_dialog.h"
#include "filters/ui/filter_address_picker.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTreeWidget;
class TDataContainer;
class TMailFolder;
class TUser;

// A component that keeps a text without showing it ("eTemplate").
class TTextKeeper : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  std::u16string Text;
};

// The template editor a dialog may hold under the name "TplFrame"; a plain
// text edit until the template editor frame exists.
class TTemplateFrame : public QWidget {
  Q_OBJECT
public:
  explicit TTemplateFrame(QWidget *AParent = nullptr);
  void SetTextW(const std::u16string &V);
  std::u16string GetTextW() const;
  bool Modified() const;
  void SetModified(bool V);

private:
  class QPlainTextEdit *fEdit;
};

// A titled group of radio buttons with an item index.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  TRadioGroup(const QString &ATitle, const QStringList &AItems, QWidget *AParent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int V);
  void SetItems(const QStringList &AItems);
  int Count() const;
  std::function<void()> OnClick;

private:
  QButtonGroup *fGroup;
};

// Sets and reads the controls of a dialog by name; names the dialog does not
// have are ignored by the setters and give the default in the getters.
class TDialogController : public IActionDialog {
public:
  using TSetSpecialDataEvent = std::function<void(TDialogController &Sender, TDataContainer *Data)>;
  TDialogController(QObject *AD, TSetSpecialDataEvent AOnGetSpecialData = {}, TSetSpecialDataEvent AOnSetSpecialData = {});

  void SetCaption(const std::u16string &ACaption) override;
  void SetText(const std::u16string &AName, const std::u16string &V) override;
  void SetTextW(const std::u16string &AName, const std::u16string &V) override;
  // Checks or unchecks and then runs the click handler, so that dependent
  // controls follow; a menu item is checked without a click.
  void SetCheck(const std::u16string &AName, bool V) override;
  void SetIndex(const std::u16string &AName, int V) override;
  std::u16string GetText(const std::u16string &AName, const std::u16string &V = {}) override;
  std::u16string GetTextW(const std::u16string &AName, const std::u16string &V = {}) override;
  bool GetCheck(const std::u16string &AName, bool V = false) override;
  int GetIndex(const std::u16string &AName, int V = -1) override;
  void OnOff(const std::u16string &AName, bool V) override;
  void SetData(TDataContainer *AData) override { fData = AData; }
  void SetSpecialData(TDataContainer *AData) override;
  void GetSpecialData(TDataContainer *AData) override;
  // Shows a dialog modally and answers its result (1 for OK); anything that
  // is not a dialog answers 2 without being shown.
  int Execute() override;

  QObject *D;

private:
  QObject *Find(const std::u16string &AName) const;
  TDataContainer *fData = nullptr;
  TSetSpecialDataEvent fOnSetSpecialData, fOnGetSpecialData;
};

// The program's tag dialog for the actions that add, set or clear tags: it
// shows the tags of Data's value 2002 under the caption that value 2001 (the
// kind of tag action) chooses and, after OK, writes the chosen tags back to
// value 2002. Whether OK was pressed. Unset, the actions use the setup form.
std::function<bool(TDataContainer &Data, QWidget *Owner)> &TagActionEditor();

// Checks a folder path of a destination edit; empty when it is acceptable,
// else the reason (messages 2483, 2484, 2485, 2216).
std::u16string CheckFolderPath(const std::u16string &APath);

// The shared action setup form.
class TActionSetup : public QDialog {
  Q_OBJECT
public:
  enum TPage {
    tsFolder, tsAddAddr, tsDelAddr, tsTemplate, tsRedirect, tsExport, tsExternal, tsExtract, tsSound, tsColour,
    tsPriority, tsUserParam, tsRemindLater, tsDecrypt
  };
  explicit TActionSetup(QWidget *AParent = nullptr);

  // Shows the page of the action with this identifier and fits the form to it.
  void Prepare(std::uint32_t AID);
  int PageIndex() const;
  // All folders of the accounts open for use; the Inbox of User selected.
  void FillFolders();
  // The colour groups in list order; the first is selected.
  void FillColours();
  // Checks the shown page; false with the reason and the control to focus.
  bool CheckPage(std::u16string &Reason, QWidget *&Focus);
  void done(int r) override;
  // The first control of the shown page in reading order (smallest top,
  // controls within 8 pixels of one top by their left); radio buttons only
  // when checked.
  QWidget *FirstPageControl() const;

  TUser *User = nullptr;
  // The pickers of the pages; the defaults keep the value.
  std::function<bool(std::u16string &Groups)> SelectGroups = [](std::u16string &) { return true; };
  std::function<bool(TMailFolder *&AFolder)> SelectFolder = [](TMailFolder *&) { return true; };
  std::function<std::vector<std::pair<std::u16string, std::uint32_t>>()> ColourGroups;
  // A file dialog (title, "Name|mask|..." filter, default extension) at Path;
  // a folder browser; the address picker; the template edit dialog. The
  // defaults are the system's file and folder dialogs and stand-ins that
  // keep the value.
  std::function<bool(const std::u16string &Title, const std::u16string &Filter, const std::u16string &DefExt,
                     std::u16string &Path)>
      BrowseFile;
  std::function<bool(const std::u16string &Title, std::u16string &Path)> BrowseDirectory;
  // The address picker; the default is the program-wide one (filter_address_picker.h) for User.
  std::function<bool(std::u16string &Addresses)> PickAddresses = [this](std::u16string &A) {
    return PickFilterAddresses(User, A);
  };
  std::function<bool(std::u16string &Template)> EditTemplate = [](std::u16string &) { return false; };
  std::function<std::vector<std::u16string>()> ReminderTitles;
  // Shows the validation error; the default is a message box.
  std::function<void(const std::u16string &Text)> ShowError;
  std::u16string LastError;

protected:
  void showEvent(QShowEvent *E) override;

private:
  QStackedWidget *Book;
  TTextKeeper *eTemplate;
  QTreeWidget *xtFolders;
};
