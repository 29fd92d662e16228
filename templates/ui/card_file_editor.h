#pragma once
// "Edit Submission Form": where an issuer designs a fill-in form: its name
// and issuer, the HTML page, the settings of each parameter (form field),
// the output options and template, the recipients and the lists that travel
// with it. "&Send form to ..." hands the form to a new message as the
// attachment "form.sbf".

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "templates/forms/card_file.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QLabel;
class IFormView;
class TMailSecurityObject;
class TUser;

// The main window's request to open a message editor (request 22).
class TMsgOpenEditor : public TObject {
public:
  std::u16string FToW;
  TUser *User = nullptr;
  bool sign = false, encript = false, smime = false, pgp = false;
  std::u16string FAttachmentContentsNameW;
  std::unique_ptr<TMemoryStream> FAttachmentContentsData;
  std::string FAttachmentContentType;
};
inline constexpr std::uintptr_t kRequestOpenEditor = 22;

class TCardFileEditor : public QDialog {
  Q_OBJECT
public:
  explicit TCardFileEditor(QWidget *Owner = nullptr);
  ~TCardFileEditor() override;

  void SetCardFile(TCardFile *CF);
  // Writes the window's values into CF.
  void GetCardFile(TCardFile *CF);
  void ReadOnlyMode();
  // Shows a new page and rebuilds the parameters from the working copies.
  void ShowPage(const std::string &Html);
  // "&Send form to ...": false when the name is empty or the form cannot be saved.
  bool SendForm();
  // The grid's menu for the selected row.
  void AddExternalParameter();
  void DeleteParameter(int Row);
  void UndeleteParameter(int Row);
  void SelectParameter(int Row);
  // "&OK": the name must be given.
  void accept() override;

  bool ParamModified = false;
  bool FormMustAlwaysBeSigned = false;
  std::vector<std::unique_ptr<TMailSecurityObject>> SObjects;

  QTabWidget *Pages;
  QLineEdit *eName, *eVarScope;
  QComboBox *cbIssuer, *cbCharset;
  QCheckBox *cbFormSMIME, *cbFormPGP, *cbFormSign, *cbFormEncrypt, *cbSMIME, *cbPGP, *cbSign, *cbEncrypt,
      *cbMimeOutput, *cbEditRecipients, *cbUseTemplate, *cbDontCreate, *cbReadOnly, *cbConfirm;
  QPlainTextEdit *mSource, *mTemplate, *mReaders;
  QTableWidget *sgParams;
  QRadioButton *rbRFC, *rbXML, *rbNever, *rbAlways;
  QListWidget *lbAvailable, *lbAttached, *lbDestinations;
  QLabel *lbSecurityText;
  QPushButton *bOK, *bSend;
  // Settings of the selected parameter.
  QLineEdit *eParamName, *eMin, *eMax, *eDecimals, *eDefault, *eSpScope, *eLoadFrom, *eSaveTo, *eCalc;
  QCheckBox *cbMandatory, *cbMin, *cbMax, *cbDecimals, *cbCrossLink, *cbSpScope, *cbLoadFrom, *cbSaveTo, *cbCalc;
  QRadioButton *rbText, *rbFile, *rbNumeric;
  QPlainTextEdit *mDefaultTemplate;

  // One working copy: the parameter and what the page says of it.
  struct TWorkParam {
    std::unique_ptr<TCardFileParam> P;
    std::u16string Kind;  // display name of its control's kind
    bool Found = false, Deleted = false;
  };
  std::vector<TWorkParam> fParams;

private:
  void RebuildParameters(const std::vector<const TCardFileParam *> &From);
  void FillGrid();
  void ShowParam();
  void WriteParam();
  void ApplySignatureRules();
  void RefreshAvailableLists();
  std::vector<QCheckBox *> Boxes() const;

  TCardFile *fCF = nullptr;
  int fCurrent = -1;
  bool notUpdate = false;
  std::string fHtml;
  IFormView *fView = nullptr;
  std::unique_ptr<IFormView> fEmptyView;
  std::vector<std::u16string> fListNames, fListScopes;
};

// The display name of an HTML control kind ("FormatInpText" is "Edit").
std::u16string ControlKindName(const std::u16string &Kind);
