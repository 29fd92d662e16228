#pragma once
// The dialogs of certificate requests: where a PKCS #10 request goes (the
// clipboard, a file or a CA's address) and the editor of the attributes of
// the distinguished name that goes into a new certificate or request.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "platform/object.h"
#include "security/smime/smime_x509_names.h"

// The address picker of the address book: the main e-mail addresses of the
// chosen entries of the account's books (Multi: several). Filled by the
// address book; without it nothing is chosen.
std::function<std::vector<std::u16string>(TObject *AUser, bool Multi, QWidget *Owner)> &SmimeAddressPicker();

class TSendCSRForm : public TBasicForm {
  Q_OBJECT
public:
  TSendCSRForm(TObject *AUser, int Flags, QWidget *Owner = nullptr);
  // Enables the edit boxes of the chosen output.
  void UpdateControls();
  void BrowseFileClicked();
  void BrowseEmailClicked();
  // The check of OK: true when the dialog may close (ActionIndex and Textual set).
  bool CheckOK();

  TObject *FUser;
  int ActionIndex = 0;
  std::u16string Textual;
  QCheckBox *cbAddEncryptionKey;
  QRadioButton *cbCopyToClipboard, *cbSaveToFile, *cbSend;
  QLineEdit *eFileName, *eAddr;
  QPushButton *bBrowseFile, *bBrowseEmail, *bOK, *bCancel, *bHelp;
};

// True when closed with OK: ActionIndex 0 clipboard, 1 file (Textual its
// name), 2 e-mail (Textual the address). Flags: bit 0 enables the
// encryption-key box, bit 1 shows it, bit 2 checks it.
bool ChooseCSROutput(QWidget *AOwner, int &ActionIndex, std::u16string &Textual, TObject *AUser, int Flags,
                     bool &AddEncryptionKey);

// The kind and value of one attribute, asked in the combo selector (which the
// program sets at start): true on OK.
using TNameAttributeAsk = std::function<bool(const std::u16string &Title, int &KindIndex, std::u16string &Value,
                                             QWidget *Owner)>;
TNameAttributeAsk &NameAttributeDialog();

class TX509NameAttrSelForm : public TBasicForm {
  Q_OBJECT
public:
  TX509NameAttrSelForm(const TX509RDName &AName, QWidget *Owner = nullptr);
  void CreateClicked();
  void EditClicked();
  // The name of the checked items in list order (on OK).
  std::unique_ptr<TX509RDName> BuildResult() const;

  TX509RDName CurName;  // the working copy; item i holds attribute i
  QTreeWidget *lv;
  QPushButton *bCreate, *bEdit, *bOK, *bCancel, *bHelp;

private:
  QTreeWidgetItem *AddItem(const TX509NameAttribute &A);
};

// The new name on OK (the caller's), else null; AName stays as it was.
std::unique_ptr<TX509RDName> SelectX509NameAttributes(const TX509RDName &AName, QWidget *AOwner);
