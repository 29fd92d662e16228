/*
 * Builds a tabbed dialog that edits one TCardFile and works on copies of its parameters until the
 * result is asked for. SetCardFile fills the pages and hands the HTML to the form view;
 * RebuildParameters then merges the file's parameters with the controls that the view reports.
 * Changes in the settings panel reach those copies through WriteParam, and GetCardFile writes
 * fields and parameters back. SendForm stores into the card file given to SetCardFile, so that
 * pointer has to stay valid while the dialog can send. The working list, the grid rows and
 * fCurrent share one index, so a change to the list has to be followed by FillGrid.
 */
#include "templates/ui/card_file_editor.h"

#include <QAction>
#include <QButtonGroup>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/main_requests.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/security_objects.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "templates/forms/form_submission.h"
#include "templates/forms/named_lists.h"
#include "templates/ui/card_file_submiter.h"
#include "widgets/ui/small_controls.h"

namespace {

using namespace card_id;
namespace pid = card_param_id;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// Takes the place of a real form view when none could be created, so that fView can be called
// without a null test. Its GetValues adds nothing to the vectors, so RebuildParameters then finds
// no controls and keeps just the parameters passed to it.
class TNoView : public IFormView {
public:
  void LoadFromBuffer(const std::string &) override {}
  void GetValues(std::vector<std::u16string> &, std::vector<std::u16string> &, std::vector<std::u16string> &) override {}
  void SetValue(const std::u16string &, const std::u16string &) override {}
  void SetFocusControl(const std::u16string &, std::int32_t) override {}
};

// Serialises an object to a byte string, which lets GetCardFile compare two parameters by their
// stored form instead of property by property.
std::string Bytes(TDataContainer &D) {
  TMemoryStream ms;
  D.SaveToStream(ms);
  return ms.DataString();
}

}  // namespace

// Turns a control's kind into the text of the grid's Type column by an exact, case-sensitive
// match. "FormatInpText" gives "Edit"; a kind that is not in the table gives an empty string, so
// the cell stays blank.
std::u16string ControlKindName(const std::u16string &Kind) {
  static const std::pair<const char16_t *, const char16_t *> names[] = {
      {u"FormatInput", u"?"},          {u"FormatInpText", u"Edit"},         {u"FormatInpCheck", u"CheckBox"},
      {u"FormatInpButton", u"Button"}, {u"FormatInpImg", u"Img?"},          {u"FormatInpMemo", u"Memo"},
      {u"FormatInpSpin", u"Spin"},     {u"FormatInputForm", u"Input form"}, {u"FormatInpMask", u"Mask"},
      {u"FormatInpDate", u"Date"},     {u"FormatInpTime", u"Time"},         {u"FormatInputListBox", u"List ?"},
      {u"FormatListBox", u"List2 ?"},  {u"FormatComboBox", u"Combo Box"},   {u"FormatRadioLine", u"RadioLine"}};
  for (const auto &[k, n] : names)
    if (Kind == k) return n;
  return std::u16string();
}

// Creates the five pages and the button row and wires the signals, but loads no card file; the
// fields get their values in SetCardFile. The handlers connected here capture this, which is also
// their context object, so Qt drops the connections when the dialog goes.
TCardFileEditor::TCardFileEditor(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Edit Submission Form"));
  setMinimumSize(600, 370);
  auto *layout = new QVBoxLayout(this);
  lbSecurityText = new QLabel(this);
  layout->addWidget(lbSecurityText);
  Pages = new QTabWidget(this);
  layout->addWidget(Pages, 1);
  auto box = [](QWidget *P, const char *Text) { return new QCheckBox(QString::fromUtf8(Text), P); };

  // Form
  auto *form = new QWidget(Pages);
  auto *fl = new QGridLayout(form);
  eName = new QLineEdit(form);
  cbIssuer = new QComboBox(form);
  cbIssuer->setEditable(true);
  // Offers the names of the accounts whose OKPassword holds. The combo is editable, so SetCardFile
  // can show an issuer that is not among them.
  for (TUser *u : UsersList())
    if (u && u->OKPassword()) cbIssuer->addItem(Q(u->Name()));
  auto *load = new QPushButton(QStringLiteral("&Load HTML"), form);
  cbFormSign = box(form, "&Sign this Form");
  cbFormEncrypt = box(form, "&Encrypt this Form");
  cbFormSMIME = box(form, "Use S/&MIME");
  cbFormPGP = box(form, "Use Open&PGP");
  // Hidden, yet still listed in Boxes: its flag is loaded, counted by ApplySignatureRules and
  // written back. The same goes for the boxes hidden on the Options page, so a flag set in the
  // file survives an edit although the user does not see it.
  cbFormPGP->hide();
  mSource = new QPlainTextEdit(form);
  mSource->setReadOnly(true);
  fl->addWidget(new QLabel(QStringLiteral("&Name:"), form), 0, 0);
  fl->addWidget(eName, 0, 1);
  fl->addWidget(load, 0, 2);
  fl->addWidget(new QLabel(QStringLiteral("&Issuer:"), form), 1, 0);
  fl->addWidget(cbIssuer, 1, 1);
  fl->addWidget(cbFormSign, 2, 0);
  fl->addWidget(cbFormEncrypt, 2, 1);
  fl->addWidget(cbFormSMIME, 2, 2);
  auto *viewHost = new QWidget(form);
  auto *vl = new QHBoxLayout(viewHost);
  // The view factory is optional, and the view it returns may be null too. In both cases fView
  // ends up pointing at the empty view, which fEmptyView owns.
  if (FormViewServices().CreateView) {
    auto [w, v] = FormViewServices().CreateView(viewHost, nullptr);
    if (w) vl->addWidget(w);
    fView = v;
  }
  if (!fView) {
    fEmptyView = std::make_unique<TNoView>();
    fView = fEmptyView.get();
  }
  vl->addWidget(mSource);
  fl->addWidget(viewHost, 3, 0, 1, 3);
  Pages->addTab(form, QStringLiteral("Form"));
  // The clicked signal comes from the user and not from setChecked, so code that sets this box
  // itself, such as SetCardFile, has to call ApplySignatureRules on its own.
  connect(cbFormSMIME, &QCheckBox::clicked, this, [this] { ApplySignatureRules(); });
  connect(load, &QPushButton::clicked, this, [this] {
    std::u16string path;
    // A cancelled choice, an empty path or a failed read leaves the current page and its
    // parameters as they are.
    if (!FormSubmissionServices().ChooseFile(std::u16string(), path) || path.empty()) return;
    std::string html;
    int error = 0;
    if (ReadFileToStrA(path, html, error) == 1) ShowPage(html);
  });

  // Parameters
  auto *params = new QWidget(Pages);
  auto *pl = new QHBoxLayout(params);
  sgParams = new QTableWidget(params);
  sgParams->setColumnCount(3);
  sgParams->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Present")});
  sgParams->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgParams->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pl->addWidget(sgParams, 1);
  auto *settings = new QWidget(params);
  auto *sl = new QFormLayout(settings);
  eParamName = new QLineEdit(settings);
  cbMandatory = box(settings, "This parameter is mandatory");
  rbText = new QRadioButton(QStringLiteral("Text"), settings);
  rbFile = new QRadioButton(QStringLiteral("Attachment file path"), settings);
  rbNumeric = new QRadioButton(QStringLiteral("Numeric value"), settings);
  auto *formats = new QButtonGroup(settings);
  for (QRadioButton *r : {rbText, rbFile, rbNumeric}) formats->addButton(r);
  cbMin = box(settings, "Minimum value");
  eMin = new QLineEdit(settings);
  cbMax = box(settings, "Maximum value");
  eMax = new QLineEdit(settings);
  cbDecimals = box(settings, "Decimals");
  eDecimals = new QLineEdit(settings);
  eDefault = new QLineEdit(settings);
  cbCrossLink = box(settings, "This parameter has a cross-link");
  cbSpScope = box(settings, "Specific scope");
  eSpScope = new QLineEdit(settings);
  cbLoadFrom = box(settings, "Load value from");
  eLoadFrom = new QLineEdit(settings);
  cbSaveTo = box(settings, "Save value to");
  eSaveTo = new QLineEdit(settings);
  cbCalc = box(settings, "Calculated");
  eCalc = new QLineEdit(settings);
  mDefaultTemplate = new QPlainTextEdit(settings);
  sl->addRow(QStringLiteral("Parameter name"), eParamName);
  sl->addRow(cbMandatory);
  sl->addRow(rbText);
  sl->addRow(rbFile);
  sl->addRow(rbNumeric);
  sl->addRow(cbMin, eMin);
  sl->addRow(cbMax, eMax);
  sl->addRow(cbDecimals, eDecimals);
  sl->addRow(QStringLiteral("Default value"), eDefault);
  sl->addRow(cbCrossLink);
  sl->addRow(cbSpScope, eSpScope);
  sl->addRow(cbLoadFrom, eLoadFrom);
  sl->addRow(cbSaveTo, eSaveTo);
  sl->addRow(cbCalc, eCalc);
  sl->addRow(QStringLiteral(" Template for default value: "), mDefaultTemplate);
  pl->addWidget(settings, 1);
  Pages->addTab(params, QStringLiteral("Parameters"));
  sgParams->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto *addExternal = new QAction(QStringLiteral("Add external parameter"), sgParams);
  auto *deleteParam = new QAction(QStringLiteral("Delete parameter"), sgParams);
  auto *undeleteParam = new QAction(QStringLiteral("Undelete parameter"), sgParams);
  sgParams->addActions({addExternal, deleteParam, undeleteParam});
  connect(addExternal, &QAction::triggered, this, [this] { AddExternalParameter(); });
  connect(deleteParam, &QAction::triggered, this, [this] { DeleteParameter(sgParams->currentRow()); });
  connect(undeleteParam, &QAction::triggered, this, [this] { UndeleteParameter(sgParams->currentRow()); });
  // FillGrid can change the current cell while it rebuilds the table. The notUpdate test keeps
  // such changes from switching the selected parameter halfway through.
  connect(sgParams, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) {
    if (!notUpdate) SelectParameter(Row);
  });
  // The clicked and editingFinished signals are not raised by setChecked or setText. ShowParam can
  // therefore fill the panel without each step writing a half-loaded panel back into the
  // parameter.
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{cbMandatory, rbText, rbFile, rbNumeric, cbMin, cbMax, cbDecimals,
                                                 cbCrossLink, cbSpScope, cbLoadFrom, cbSaveTo, cbCalc})
    connect(b, &QAbstractButton::clicked, this, [this] { WriteParam(); });
  for (QLineEdit *e : {eParamName, eMin, eMax, eDecimals, eDefault, eSpScope, eLoadFrom, eSaveTo, eCalc})
    connect(e, &QLineEdit::editingFinished, this, [this] { WriteParam(); });

  // Options
  auto *options = new QWidget(Pages);
  auto *ol = new QFormLayout(options);
  cbCharset = new QComboBox(options);
  FillXlatCombo(*cbCharset, Q(GetLngString(3595)));
  eVarScope = new QLineEdit(options);
  lbAvailable = new QListWidget(options);
  lbAttached = new QListWidget(options);
  cbSign = box(options, "&Sign output message");
  cbEncrypt = box(options, "&Encrypt output message");
  cbSMIME = box(options, "Use S/&MIME");
  cbPGP = box(options, "Use &PGP/MIME");
  cbPGP->hide();
  cbMimeOutput = box(options, "Include the \"cardfile/output\" MIME part");
  cbMimeOutput->hide();
  cbReadOnly = box(options, "Send with read-only flag");
  cbReadOnly->hide();
  rbRFC = new QRadioButton(QStringLiteral("&RFC-1866"), options);
  rbXML = new QRadioButton(QStringLiteral("&XML"), options);
  // The output format pair and the attach pair share one parent widget, and radio buttons with the
  // same parent exclude each other. Without the two groups, choosing "Always" would clear the
  // chosen format.
  auto *formatGroup = new QButtonGroup(options);
  formatGroup->addButton(rbRFC);
  formatGroup->addButton(rbXML);
  rbNever = new QRadioButton(QStringLiteral("Never"), options);
  rbAlways = new QRadioButton(QStringLiteral("Always"), options);
  auto *attachGroup = new QButtonGroup(options);
  attachGroup->addButton(rbNever);
  attachGroup->addButton(rbAlways);
  lbDestinations = new QListWidget(options);
  cbEditRecipients = box(options, "Allow editing of the destination address");
  cbDontCreate = box(options, "Internal data only");
  cbDontCreate->setToolTip(QStringLiteral("This form only for internal variables"));
  cbConfirm = box(options, "Confirm Receipt");
  ol->addRow(QStringLiteral("Use &Character set:"), cbCharset);
  ol->addRow(QStringLiteral("Variable scope"), eVarScope);
  auto *lists = new QHBoxLayout;
  lists->addWidget(lbAttached);
  auto *moves = new QVBoxLayout;
  auto move = [&](const char *Text, std::function<void()> Do) {
    auto *b = new QPushButton(QString::fromUtf8(Text), options);
    // The handler keeps its own copy of Do, because the helper's parameter is gone long before the
    // first click.
    connect(b, &QPushButton::clicked, this, [Do] { Do(); });
    moves->addWidget(b);
  };
  auto moveItems = [](QListWidget *From, QListWidget *To, bool All) {
    // Goes from the end, because takeItem shifts the rows after the taken one and a forward loop
    // would skip items. As a result moved items arrive in reverse: A, B, C are appended as C, B,
    // A. Ownership of an item passes from one list to the other.
    for (int i = From->count() - 1; i >= 0; --i)
      if (All || From->item(i)->isSelected()) To->addItem(From->takeItem(i));
  };
  move("<<", [this, moveItems] { moveItems(lbAvailable, lbAttached, true); });
  move("<", [this, moveItems] { moveItems(lbAvailable, lbAttached, false); });
  move(">>", [this, moveItems] { moveItems(lbAttached, lbAvailable, true); });
  move(">", [this, moveItems] { moveItems(lbAttached, lbAvailable, false); });
  lists->addLayout(moves);
  lists->addWidget(lbAvailable);
  ol->addRow(QStringLiteral("Attach lists :"), lists);
  for (QCheckBox *b : {cbSign, cbEncrypt, cbSMIME}) ol->addRow(b);
  ol->addRow(QStringLiteral("Form output format"), rbRFC);
  ol->addRow(QString(), rbXML);
  ol->addRow(QStringLiteral("&Attach this Form to the output message"), rbNever);
  ol->addRow(QString(), rbAlways);
  ol->addRow(QStringLiteral("Allow selection from these address sets:"), lbDestinations);
  auto *destButtons = new QHBoxLayout;
  auto *bAdd = new QPushButton(QStringLiteral("Add"), options);
  auto *bEdit = new QPushButton(QStringLiteral("Edit"), options);
  auto *bDelete = new QPushButton(QStringLiteral("Delete"), options);
  for (QPushButton *b : {bAdd, bEdit, bDelete}) destButtons->addWidget(b);
  ol->addRow(QString(), destButtons);
  // Lets the user pick addresses on behalf of the first account, or with a null user when there
  // are no accounts. Text is both the starting value and the result; a false return means the
  // callers leave their lists unchanged.
  auto pick = [](std::u16string &Text) {
    TUser *user = UsersList().empty() ? nullptr : UsersList().front();
    return FormSubmissionServices().PickAddresses(user, Text);
  };
  connect(bAdd, &QPushButton::clicked, this, [this, pick] {
    std::u16string text;
    if (!pick(text)) return;
    lbDestinations->addItem(Q(TrimW(text)));
    lbDestinations->setCurrentRow(lbDestinations->count() - 1);
  });
  connect(bEdit, &QPushButton::clicked, this, [this, pick] {
    QListWidgetItem *it = lbDestinations->currentItem();
    if (!it) return;
    std::u16string text = U(it->text());
    if (pick(text)) it->setText(Q(TrimW(text)));
  });
  connect(bDelete, &QPushButton::clicked, this, [this] {
    const int row = lbDestinations->currentRow();
    if (row < 0) return;
    // takeItem gives up ownership, so the item has to be deleted here. The selection then stays on
    // the same row, or moves to the new last one: after deleting row 2 of three items, min(2, 1)
    // selects row 1.
    delete lbDestinations->takeItem(row);
    if (lbDestinations->count() > 0) lbDestinations->setCurrentRow(std::min(row, lbDestinations->count() - 1));
  });
  auto enableEdit = [bEdit, bDelete, this] {
    const bool any = lbDestinations->currentRow() >= 0;
    bEdit->setEnabled(any);
    bDelete->setEnabled(any);
  };
  connect(lbDestinations, &QListWidget::currentRowChanged, this, enableEdit);
  // No row change has been signalled yet, so the first call is made by hand; with no current row
  // it disables Edit and Delete.
  enableEdit();
  for (QCheckBox *b : {cbEditRecipients, cbDontCreate, cbConfirm}) ol->addRow(b);
  Pages->addTab(options, QStringLiteral("Options"));
  // The available lists are filtered by this scope, so they are collected again once the field is
  // left.
  connect(eVarScope, &QLineEdit::editingFinished, this, [this] { RefreshAvailableLists(); });

  // Template
  auto *tpl = new QWidget(Pages);
  auto *tl = new QVBoxLayout(tpl);
  mTemplate = new QPlainTextEdit(tpl);
  cbUseTemplate = box(tpl, "&Use template for output message");
  tl->addWidget(mTemplate);
  tl->addWidget(new QLabel(QStringLiteral(
      "It is possible to format the textual body of the output message and add various message headers using the "
      "template. To insert the output data into the message body, use the %TEXT macro. To insert value of a "
      "particular parameter use %Parameter(Name) macro. To insert output data in specific format use %RFCDATA or "
      "%XMLDATA macros."), tpl));
  tl->addWidget(cbUseTemplate);
  Pages->addTab(tpl, QStringLiteral("Template"));

  // Distributions
  auto *dist = new QWidget(Pages);
  auto *dl = new QVBoxLayout(dist);
  dl->addWidget(new QLabel(QStringLiteral("Recipients"), dist));
  mReaders = new QPlainTextEdit(dist);
  dl->addWidget(mReaders);
  auto *fromBook = new QPushButton(QStringLiteral("Add Form Recipients from Address Book"), dist);
  dl->addWidget(fromBook);
  connect(fromBook, &QPushButton::clicked, this, [this, pick] {
    std::u16string text;
    if (!pick(text)) return;
    // The picked text may hold several addresses. Each non-blank one becomes its own line, the
    // form that GetCardFile and SendForm expect when they read the recipients.
    if (std::unique_ptr<TStringList> picked = SplitAddressListW(text))
      for (int i = 0; i < picked->Count(); ++i)
        if (!TrimW(picked->Strings(i)).empty()) mReaders->appendPlainText(Q(TrimW(picked->Strings(i))));
  });
  Pages->addTab(dist, QStringLiteral("Distributions"));

  auto *buttons = new QHBoxLayout;
  bSend = new QPushButton(QStringLiteral("&Send form to ..."), this);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto *help = new QPushButton(QStringLiteral("Help"), this);
  buttons->addWidget(bSend);
  buttons->addStretch(1);
  buttons->addWidget(bOK);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(bSend, &QPushButton::clicked, this, [this] { SendForm(); });

  // Splits each stored key at the first separator into list name and scope, and skips keys without
  // one. Both vectors grow together, so the same index gives the name and the scope of one list.
  for (const std::u16string &key : TListDataIO().ListDataNames()) {
    const std::size_t at = key.find(kListSep);
    if (at == std::u16string::npos) continue;
    fListNames.push_back(key.substr(0, at));
    fListScopes.push_back(key.substr(at + 1));
  }
}

TCardFileEditor::~TCardFileEditor() = default;

// The order is a contract with kBoxValues: entry i of both tables belongs together, for example
// index 2 pairs cbFormSign with FormSigned. Add or move a box in both places, or flags are loaded
// and saved under the wrong property.
std::vector<QCheckBox *> TCardFileEditor::Boxes() const {
  return {cbFormSMIME, cbFormPGP, cbFormSign, cbFormEncrypt, cbSMIME,       cbPGP,        cbSign,
          cbEncrypt,   cbMimeOutput, cbEditRecipients, cbUseTemplate, cbDontCreate, cbReadOnly, cbConfirm};
}

// Property ids for the boxes, in the order of Boxes. SetCardFile and GetCardFile index this table
// up to the number of boxes, so it must not be shorter than that list.
static const std::int32_t kBoxValues[] = {FormSMIME,   FormPGP,        FormSigned,  FormEncrypted, SMIME,
                                          PGP,         Sign,           Encrypt,     MimeOutput,    EditRecipients,
                                          UseTemplate, DontCreateMessage, ReadOnly, ConfirmNotify};

// With FormMustAlwaysBeSigned set, signing and S/MIME are switched on and locked. Otherwise
// signing, like encryption, can be changed only while S/MIME or PGP is checked. Disabling a box
// does not clear its mark.
void TCardFileEditor::ApplySignatureRules() {
  if (FormMustAlwaysBeSigned) {
    cbFormSMIME->setChecked(true);
    cbFormSign->setChecked(true);
    cbFormSMIME->setEnabled(false);
    cbFormSign->setEnabled(false);
  }
  // Read after the forced marks above, so a form that must be signed counts as secure and its
  // encryption box stays available.
  const bool secure = cbFormSMIME->isChecked() || cbFormPGP->isChecked();
  if (!FormMustAlwaysBeSigned) cbFormSign->setEnabled(secure);
  cbFormEncrypt->setEnabled(secure);
}

// Loads every page from CF and keeps the pointer for SendForm without taking ownership. CF's
// parameters are only copied, but its security objects are moved out into the dialog.
void TCardFileEditor::SetCardFile(TCardFile *CF) {
  fCF = CF;
  eName->setText(Q(CF->GetWStr(Name)));
  eVarScope->setText(Q(CF->GetWStr(VarScope)));
  cbIssuer->setEditText(Q(CF->GetWStr(Issuer)));
  const std::vector<QCheckBox *> boxes = Boxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(CF->GetBool(kBoxValues[i]));
  ApplySignatureRules();
  mReaders->clear();
  if (std::unique_ptr<TStringList> readers = SplitAddressListW(CF->GetWStr(Readers)))
    for (int i = 0; i < readers->Count(); ++i) mReaders->appendPlainText(Q(TrimW(readers->Strings(i))));
  (CF->GetDword(OutputTypeHash) == Crc32OfAnsiCI("XML") ? rbXML : rbRFC)->setChecked(true);
  // Only the hash decides which button is shown. "default-no", a missing value or an unknown one
  // selects rbNever, which GetCardFile writes back as "default-no".
  const std::uint32_t attach = CF->GetDword(AttachFormHash);
  // "always", "never" and "default-yes" all show as the last button.
  const bool always = attach == Crc32OfAnsiCI("always") || attach == Crc32OfAnsiCI("never") ||
                      attach == Crc32OfAnsiCI("default-yes");
  (always ? rbAlways : rbNever)->setChecked(true);
  const QString cs = QString::fromStdString(CF->GetAStr(Charset));
  if (cs.isEmpty()) {
    cbCharset->setCurrentIndex(0);
  } else {
    int at = -1;
    // Row 0 stands for the default character set and is left out of the search; names are compared
    // without regard to case.
    for (int i = 1; i < cbCharset->count() && at < 0; ++i)
      if (cbCharset->itemData(i).toString().compare(cs, Qt::CaseInsensitive) == 0) at = i;
    // A character set missing from the combo is appended with its name as item data, so
    // GetCardFile can write it back unchanged instead of falling to the default.
    if (at < 0) {
      cbCharset->addItem(cs, cs);
      at = cbCharset->count() - 1;
    }
    cbCharset->setCurrentIndex(at);
  }
  lbDestinations->clear();
  // Recipients sit under consecutive ids starting at Recipient0. The limit of 10000 bounds the
  // loop whatever count the file claims, and blank entries are not shown.
  for (std::int32_t i = 0; i < CF->GetInt(RecipientCount) && i < 10000; ++i)
    if (const std::u16string r = TrimW(CF->GetWStr(Recipient0 + i)); !r.empty()) lbDestinations->addItem(Q(r));
  mTemplate->setPlainText(QString::fromStdU16String(DecodeUtf8OrAnsi(CF->GetAStr(Template))));
  // These pointers refer to parameters that CF still owns. RebuildParameters copies each one, so
  // edits in the dialog do not touch the file before GetCardFile.
  std::vector<const TCardFileParam *> from;
  for (int i = 0; i < CF->ParamCount(); ++i) from.push_back(CF->Param(i));
  fParams.clear();
  fHtml = CF->GetAStr(Html);
  mSource->setPlainText(QString::fromStdU16String(DecodeUtf8OrAnsi(fHtml)));
  // The view has to hold the page before RebuildParameters runs, since that method asks the view
  // for its controls.
  fView->LoadFromBuffer(fHtml);
  RebuildParameters(from);
  // Ownership of the security objects passes to the dialog. A moved-from container has no
  // guaranteed content, hence the explicit clear on CF's side.
  SObjects = std::move(CF->SObjects);
  CF->SObjects.clear();
  // A single security object is enough to require signing from now on; this method sets the flag
  // but does not reset it. One object with a status other than mssOK makes the label report an
  // invalid signature.
  if (!SObjects.empty()) {
    FormMustAlwaysBeSigned = true;
    bool ok = true;
    for (const auto &o : SObjects) ok = ok && o->SignatureStatus() == mssOK;
    lbSecurityText->setText(ok ? QStringLiteral("This Submission Form is SIGNED OK")
                               : QStringLiteral("This Submission Form has INVALID SIGNATURE"));
  } else {
    lbSecurityText->setText(QStringLiteral("This Submission Form is NOT SIGNED"));
  }
  lbAttached->clear();
  // The attached lists have to be in place before RefreshAvailableLists, which leaves out the ones
  // already attached. Each row reads "name ; scope", and GetCardFile splits it at that same " ; ".
  const auto names = CF->GetListsName(), scopes = CF->GetListsScope();
  for (std::size_t i = 0; i < names.size(); ++i)
    lbAttached->addItem(Q(names[i] + u" ; " + (i < scopes.size() ? scopes[i] : std::u16string())));
  RefreshAvailableLists();
  // Repeated because the signatures examined above may have raised FormMustAlwaysBeSigned since
  // the first call.
  ApplySignatureRules();
}

// Offers the lists whose scope equals the scope field exactly, leaving out rows already attached.
// The row text must be built just as in SetCardFile, because the two lists are compared by that
// text.
void TCardFileEditor::RefreshAvailableLists() {
  lbAvailable->clear();
  const std::u16string scope = U(eVarScope->text());
  for (std::size_t i = 0; i < fListNames.size(); ++i) {
    if (fListScopes[i] != scope) continue;
    const QString row = Q(fListNames[i] + u" ; " + fListScopes[i]);
    if (lbAttached->findItems(row, Qt::MatchExactly).isEmpty()) lbAvailable->addItem(row);
  }
}

// Replaces the HTML page while keeping the parameters edited so far, including those the new page
// no longer contains. The card file itself is not touched.
void TCardFileEditor::ShowPage(const std::string &Html) {
  fHtml = Html;
  mSource->setPlainText(QString::fromStdU16String(DecodeUtf8OrAnsi(Html)));
  fView->LoadFromBuffer(Html);
  // RebuildParameters clears fParams before it reads its sources, so the parameters are moved into
  // keep first. Pointing From straight into fParams would leave it reading destroyed objects.
  std::vector<std::unique_ptr<TCardFileParam>> keep;
  std::vector<const TCardFileParam *> from;
  for (auto &w : fParams) {
    keep.push_back(std::move(w.P));
    from.push_back(keep.back().get());
  }
  std::vector<bool> deleted;
  for (auto &w : fParams) deleted.push_back(w.Deleted);
  RebuildParameters(from);
  // RebuildParameters makes fresh entries without the deletion marks. It puts the source
  // parameters first and in their old order, so the saved flags can be restored by index;
  // parameters new on the page come after them.
  for (std::size_t i = 0; i < deleted.size() && i < fParams.size(); ++i) fParams[i].Deleted = deleted[i];
  FillGrid();
}

// Rebuilds the working list as copies of From, in order, followed by a new parameter for each
// control name not yet covered. From must not point into fParams, which is cleared before the
// copying.
void TCardFileEditor::RebuildParameters(const std::vector<const TCardFileParam *> &From) {
  std::vector<std::u16string> names, values, kinds;
  fView->GetValues(names, values, kinds);
  std::vector<bool> used(names.size(), false);
  fParams.clear();
  for (const TCardFileParam *src : From) {
    TWorkParam w;
    w.P = std::make_unique<TCardFileParam>();
    w.P->Assign(src);
    const std::u16string name = w.P->GetWStr(pid::Name);
    // Does not stop at the first match: several controls may share a name, and each has to be
    // marked as used so that none is added again below. The last match sets the kind.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (CompareTextW(names[i], name) == 0) {
        w.Found = true;
        w.Kind = ControlKindName(kinds[i]);
        used[i] = true;
      }
    fParams.push_back(std::move(w));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (used[i]) continue;
    std::u16string name = names[i];
    if (!name.empty() && name[0] == u'&') {
      // A table cell "&column&row" stands for its column, once.
      const std::size_t second = name.find(u'&', 1);
      // Only row 1 of a column counts. For "&Price&1" the second ampersand is at index 6, the rest
      // is "1" and the name becomes "Price"; "&Price&2" is skipped, and so is a name with no
      // second ampersand.
      if (second == std::u16string::npos || name.substr(second + 1) != u"1") continue;
      name = name.substr(1, second - 1);
    }
    if (name.empty()) continue;
    bool known = false;
    // Also checks entries added earlier in this loop, so controls that share a new name yield one
    // parameter.
    for (const auto &w : fParams) known = known || CompareTextW(w.P->GetWStr(pid::Name), name) == 0;
    if (known) continue;
    TWorkParam w;
    w.P = std::make_unique<TCardFileParam>();
    w.P->SetWStr(pid::Name, name);
    w.Kind = ControlKindName(kinds[i]);
    w.Found = true;
    fParams.push_back(std::move(w));
  }
  FillGrid();
  if (!From.empty()) SelectParameter(0);
}

// Redraws the grid so that row r shows fParams[r]. setItem takes ownership of each new item and
// deletes the one it replaces.
void TCardFileEditor::FillGrid() {
  notUpdate = true;
  // At least one row is kept, so an empty parameter list shows one blank row. Such a row has no
  // entry in fParams, and the methods that take a row number check for that.
  sgParams->setRowCount(std::max<int>(1, static_cast<int>(fParams.size())));
  for (int r = 0; r < sgParams->rowCount(); ++r)
    for (int c = 0; c < 3; ++c) sgParams->setItem(r, c, new QTableWidgetItem);
  for (std::size_t i = 0; i < fParams.size(); ++i) {
    const TWorkParam &w = fParams[i];
    const int r = static_cast<int>(i);
    sgParams->item(r, 0)->setText(Q(w.P->GetWStr(pid::Name)));
    // An external parameter is labelled as such whatever control kind it has. In the last column a
    // deletion mark takes precedence over whether the page contains the parameter.
    sgParams->item(r, 1)->setText(w.P->GetInt(pid::External) == 1 ? QStringLiteral("External") : Q(w.Kind));
    sgParams->item(r, 2)->setText(w.Deleted ? QStringLiteral("Deleted")
                                  : w.Found ? QStringLiteral("yes")
                                            : QStringLiteral("no"));
  }
  notUpdate = false;
}

// A row outside the list becomes -1, and both ShowParam and WriteParam do nothing for -1. This
// covers the blank row of an empty grid and a grid without a current row.
void TCardFileEditor::SelectParameter(int Row) {
  fCurrent = Row >= 0 && Row < static_cast<int>(fParams.size()) ? Row : -1;
  ShowParam();
}

// Copies the current parameter into the settings panel and then sets which fields can be edited.
// WriteParam uses the same pairs of widget and property id, so a new setting has to be added to
// both.
void TCardFileEditor::ShowParam() {
  if (fCurrent < 0) return;
  TCardFileParam &p = *fParams[static_cast<std::size_t>(fCurrent)].P;
  const bool external = p.GetInt(pid::External) == 1;
  eParamName->setText(Q(p.GetWStr(pid::Name)));
  // An ordinary parameter is tied to its control on the page by name, so only an external one may
  // be renamed.
  eParamName->setReadOnly(!external);
  cbMandatory->setChecked(p.GetBool(pid::Mandatory));
  const std::uint32_t f = p.GetDword(pid::FormatHash);
  for (QRadioButton *r : {rbText, rbFile, rbNumeric}) r->setAutoExclusive(false), r->setChecked(false);
  rbText->setChecked(f == Crc32OfAnsiCI("text"));
  rbFile->setChecked(f == Crc32OfAnsiCI("filename"));
  rbNumeric->setChecked(f == Crc32OfAnsiCI("numeric"));
  for (QRadioButton *r : {rbText, rbFile, rbNumeric}) r->setAutoExclusive(true);
  const std::pair<QCheckBox *, std::int32_t> boxes[] = {{cbMin, pid::HasMin},        {cbMax, pid::HasMax},
                                                         {cbDecimals, pid::CDecimal}, {cbCrossLink, pid::InternData},
                                                         {cbSpScope, pid::CspScope},  {cbLoadFrom, pid::CLoadFrom},
                                                         {cbSaveTo, pid::CSavePartO}, {cbCalc, pid::CCalcK}};
  for (const auto &[b, id] : boxes) b->setChecked(p.GetBool(id));
  const std::pair<QLineEdit *, std::int32_t> texts[] = {{eMin, pid::Min},         {eMax, pid::Max},
                                                         {eDecimals, pid::SDecimal}, {eDefault, pid::DefaultValue},
                                                         {eSpScope, pid::SpScope},   {eLoadFrom, pid::LoadFrom},
                                                         {eSaveTo, pid::SavePartO},  {eCalc, pid::SCalcK}};
  for (const auto &[e, id] : texts) e->setText(Q(p.GetWStr(id)));
  mDefaultTemplate->setPlainText(QString::fromStdU16String(DecodeUtf8OrAnsi(p.GetAStr(pid::Default))));
  // The minimum and maximum need the numeric format, while scope, load and save need a cross-link.
  // Their text fields also wait for their own box: with a text format and HasMin set, cbMin
  // appears checked but disabled, and eMin is disabled too.
  const bool numeric = rbNumeric->isChecked(), link = cbCrossLink->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(cbMin), static_cast<QWidget *>(cbMax), static_cast<QWidget *>(cbDecimals)})
    w->setEnabled(numeric);
  eMin->setEnabled(numeric && cbMin->isChecked());
  eMax->setEnabled(numeric && cbMax->isChecked());
  eDecimals->setEnabled(cbDecimals->isChecked());
  for (QCheckBox *b : {cbSpScope, cbLoadFrom, cbSaveTo}) b->setEnabled(link);
  eSpScope->setEnabled(link && cbSpScope->isChecked());
  eLoadFrom->setEnabled(link && cbLoadFrom->isChecked());
  eSaveTo->setEnabled(link && cbSaveTo->isChecked());
  eCalc->setEnabled(cbCalc->isChecked());
}

// Writes the whole panel into the current working parameter, whichever control was changed. The
// card file is not involved until GetCardFile.
void TCardFileEditor::WriteParam() {
  if (fCurrent < 0) return;
  TCardFileParam &p = *fParams[static_cast<std::size_t>(fCurrent)].P;
  // With no format button checked the hash becomes 0 and the Format text is not written.
  const char *format = rbText->isChecked() ? "text" : rbFile->isChecked() ? "filename" : rbNumeric->isChecked() ? "numeric" : nullptr;
  p.SetDword(pid::FormatHash, format ? Crc32OfAnsiCI(format) : 0);
  if (format) p.SetWStr(pid::Format, Utf8ToUtf16(format));
  p.SetBool(pid::Mandatory, cbMandatory->isChecked());
  const std::pair<QCheckBox *, std::int32_t> boxes[] = {{cbMin, pid::HasMin},        {cbMax, pid::HasMax},
                                                         {cbDecimals, pid::CDecimal}, {cbCrossLink, pid::InternData},
                                                         {cbSpScope, pid::CspScope},  {cbLoadFrom, pid::CLoadFrom},
                                                         {cbSaveTo, pid::CSavePartO}, {cbCalc, pid::CCalcK}};
  for (const auto &[b, id] : boxes) p.SetBool(id, b->isChecked());
  const std::pair<QLineEdit *, std::int32_t> texts[] = {{eMin, pid::Min},           {eMax, pid::Max},
                                                         {eParamName, pid::Name},    {eDefault, pid::DefaultValue},
                                                         {eSpScope, pid::SpScope},   {eLoadFrom, pid::LoadFrom},
                                                         {eSaveTo, pid::SavePartO},  {eCalc, pid::SCalcK},
                                                         {eDecimals, pid::SDecimal}};
  for (const auto &[e, id] : texts) p.SetWStr(id, U(e->text()));
  std::string tpl = mDefaultTemplate->toPlainText().toStdString();
  // A template made up of just one or two line breaks counts as empty and is stored as an empty
  // string.
  if (tpl == "\r\n" || tpl == "\r\n\r\n" || tpl == "\n" || tpl == "\n\n") tpl.clear();
  p.SetAStr(pid::Default, tpl);
  // Updates the name cell alone, which avoids rebuilding the grid after each edit.
  if (QTableWidgetItem *it = sgParams->item(fCurrent, 0)) it->setText(eParamName->text());
  // GetCardFile does not rely on this flag; it finds changes by comparing serialised parameters.
  ParamModified = true;
}

// Appends a nameless parameter that belongs to no control on the page. The External value makes
// its name editable in ShowParam, and FillGrid comes first so that WriteParam has a row to show
// the name in.
void TCardFileEditor::AddExternalParameter() {
  TWorkParam w;
  w.P = std::make_unique<TCardFileParam>();
  w.P->SetInt(pid::External, 1);
  fParams.push_back(std::move(w));
  FillGrid();
  SelectParameter(static_cast<int>(fParams.size()) - 1);
}

// Only marks the entry, so UndeleteParameter can bring it back; GetCardFile is what leaves it out
// of the file. A row number of -1, meaning no current row, is ignored.
void TCardFileEditor::DeleteParameter(int Row) {
  if (Row < 0 || Row >= static_cast<int>(fParams.size())) return;
  TWorkParam &w = fParams[static_cast<std::size_t>(Row)];
  if (w.Found || w.Deleted) return;  // only a parameter the page no longer has
  w.Deleted = true;
  sgParams->item(Row, 2)->setText(QStringLiteral("Deleted"));
}

// Removes the mark so that GetCardFile stores the parameter again; rows that are not marked stay
// as they are.
void TCardFileEditor::UndeleteParameter(int Row) {
  if (Row < 0 || Row >= static_cast<int>(fParams.size())) return;
  TWorkParam &w = fParams[static_cast<std::size_t>(Row)];
  if (!w.Deleted) return;
  w.Deleted = false;
  sgParams->item(Row, 2)->setText(QStringLiteral("no"));
}

// Blocks OK and sending, while the pages themselves still accept input.
void TCardFileEditor::ReadOnlyMode() {
  bOK->setEnabled(false);
  bSend->setEnabled(false);
}

// Refuses to close while the name is blank and returns the user to the name field on the first
// page. It writes nothing to the card file; that takes a separate call to GetCardFile.
void TCardFileEditor::accept() {
  if (TrimW(U(eName->text())).empty()) {
    ErrorBox(u"Please specify the name of Submission Form");
    Pages->setCurrentIndex(0);
    eName->setFocus();
    return;
  }
  QDialog::accept();
}

// Writes the fields of all pages into CF, then replaces its parameters, but only if they really
// differ.
void TCardFileEditor::GetCardFile(TCardFile *CF) {
  CF->SetWStr(Name, U(eName->text()));
  CF->SetWStr(VarScope, U(eVarScope->text()));
  CF->SetWStr(Issuer, U(cbIssuer->currentText()));
  std::u16string lists;
  for (int i = 0; i < lbAttached->count(); ++i) {
    const std::u16string row = U(lbAttached->item(i)->text());
    // Turns a row such as "Countries ; Sales" into name, separator, scope, separator: the text is
    // found at index 9, and the scope starts three characters later. Rows without " ; " are
    // dropped.
    const std::size_t at = row.find(u" ; ");
    if (at == std::u16string::npos) continue;
    lists += row.substr(0, at) + kListSep + row.substr(at + 3) + kListSep;
  }
  CF->SetWStr(Lists, lists);
  const std::vector<QCheckBox *> boxes = Boxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) CF->SetBool(kBoxValues[i], boxes[i]->isChecked());
  // Format hash and format text are stored together. SetCardFile looks only at the hash, so the
  // two must name the same format.
  CF->SetDword(OutputTypeHash, Crc32OfAnsiCI(rbXML->isChecked() ? "XML" : "RFC1866"));
  CF->SetWStr(OutputType, rbXML->isChecked() ? u"XML" : u"RFC1866");
  std::u16string readers;
  // Joins the non-blank lines with ", ", so the lines "a", "" and "b" become "a, b". SetCardFile
  // splits this text into lines again.
  for (const QString &line : mReaders->toPlainText().split(QLatin1Char('\n'))) {
    const std::u16string t = TrimW(U(line));
    if (!t.empty()) readers += (readers.empty() ? u"" : u", ") + t;
  }
  CF->SetWStr(Readers, readers);
  CF->SetDword(AttachFormHash, Crc32OfAnsiCI(rbAlways->isChecked() ? "default-yes" : "default-no"));
  // The default row is stored as an explicit name built from the ANSI code page: code page 1252
  // gives "Windows-1252".
  CF->SetAStr(Charset, cbCharset->currentIndex() <= 0 ? "Windows-" + std::to_string(LegacyAnsiCodePage())
                                                      : cbCharset->currentData().toString().toStdString());
  // Counts only the recipients written, so blank rows leave no gap in the ids: "A", "" and "B" end
  // up at Recipient0 and Recipient0 + 1 with a count of 2. The count limits what SetCardFile reads
  // later.
  std::int32_t n = 0;
  for (int i = 0; i < lbDestinations->count(); ++i)
    if (const std::u16string r = TrimW(U(lbDestinations->item(i)->text())); !r.empty())
      CF->SetWStr(Recipient0 + n++, r);
  CF->SetInt(RecipientCount, n);
  CF->SetAStr(Template, Utf16ToUtf8(U(mTemplate->toPlainText())));
  // The stored page comes from the kept bytes, not from the source view, which shows a decoded
  // copy.
  CF->SetAStr(Html, fHtml);

  // The lengths are compared first, so the loop reads CF->Param only when both lists are equally
  // long. A deletion mark counts as a difference; without any difference CF keeps its own
  // parameters and is not marked as modified here.
  bool differ = static_cast<int>(fParams.size()) != CF->ParamCount();
  for (std::size_t i = 0; !differ && i < fParams.size(); ++i)
    differ = fParams[i].Deleted || Bytes(*fParams[i].P) != Bytes(*CF->Param(static_cast<int>(i)));
  if (!differ) return;
  CF->SetModified(true);
  // Clearing is possible because the working list holds its own copies. The file is then refilled
  // in grid order, without the entries marked as deleted.
  CF->ClearParams();
  for (const auto &w : fParams) {
    if (w.Deleted) continue;
    TCardFileParam *p = CF->AddParam(w.P->GetWStr(pid::Name));
    p->Assign(w.P.get());
  }
}

// Saves the dialog into fCF, embeds the data of the attached lists and posts a request for a
// message editor with the form as attachment. The dialog stays open after a post. fCF has the new
// values from the GetCardFile call onwards, even if the dialog is cancelled later.
bool TCardFileEditor::SendForm() {
  if (TrimW(U(eName->text())).empty() || !fCF) {
    accept();  // says why
    return false;
  }
  GetCardFile(fCF);
  // GetCardFile marks the file as modified only for changed parameters, so it is done here for
  // every send.
  fCF->SetModified(true);
  std::string listsData;
  // Read after GetCardFile, so these are the lists now attached in the dialog and not those the
  // file had when it was loaded.
  const auto names = fCF->GetListsName(), scopes = fCF->GetListsScope();
  TListDataIO io;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<TListData> ld = io.CreateLD(names[i], i < scopes.size() ? scopes[i] : std::u16string());
    // Each list adds its structure and then its data, both ended by a line break. Lists that are
    // empty or could not be created add nothing.
    if (ld && !ld->Empty()) listsData += Utf16ToUtf8(ld->SaveStructToStr() + u"\r\n" + ld->SaveDataToStr() + u"\r\n");
  }
  std::string b64 = Base64Coder().EncodeStr(listsData);
  // Drops the line breaks from the Base64 text, so the property holds one unbroken line.
  b64.erase(std::remove_if(b64.begin(), b64.end(), [](char c) { return c == '\r' || c == '\n'; }), b64.end());
  fCF->SetAStr(ListsData, b64);
  auto data = std::make_unique<TMemoryStream>();
  try {
    // Saving comes before the request is created, so if it throws nothing is posted and the dialog
    // stays open.
    fCF->SaveToStream(*data);
  } catch (const std::exception &) {
    return false;  // refused or not protected: the reason was shown
  }
  auto request = std::make_unique<TMsgOpenEditor>();
  // The message goes to the lines of the Distributions page, each followed by "; ", with blank
  // lines left out. The address sets on the Options page play no part here.
  for (const QString &line : mReaders->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) request->FToW += U(line.trimmed()) + u"; ";
  // These flags come from the Form page and protect the message that carries the form; the similar
  // boxes on the Options page belong to the output message.
  request->sign = cbFormSign->isChecked();
  request->encript = cbFormEncrypt->isChecked();
  request->smime = cbFormSMIME->isChecked();
  request->pgp = cbFormPGP->isChecked();
  request->FAttachmentContentsNameW = u"form.sbf";
  request->FAttachmentContentType = "application/x-cardfile";
  // Rewinds the stream, so that whoever reads the attachment starts at its first byte and not
  // where writing ended.
  data->SetPosition(0);
  request->FAttachmentContentsData = std::move(data);
  return PostMessage(MainWindowHooks().MessageTarget(), WM_MAIN_REQUEST, kRequestOpenEditor, 0, std::move(request));
}
