/*
 * Builds the window that signs or encrypts one file, and runs the command that opens such a file
 * again. In the window every option change passes through CheckBoxRules, which enables the
 * controls and then refreshes the proposed output name. OK goes through CloseQuery, which asks
 * once more for missing fields and hands the work to ProtectFile; the window closes only when that
 * succeeds. Opening loads the file into memory, lets RecoverProtectedFile decode it, shows the
 * verdict and then offers to save the content. Both paths start their dialogs in folders kept in
 * function-local statics, so these last beyond a single window.
 */
#include "security/ui/file_signer_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"
#include "security/smime/smime_cert_files.h"
#include "security/smime/smime_decoder_system.h"
#include "security/smime/smime_file_protect.h"
#include "security/ui/cert_request_forms.h"
#include "security/ui/cert_view_form.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Tests only that the path is there, not that it can be read; an empty path counts as missing
// without asking the system.
bool Exists(const QString &Path) { return !Path.isEmpty() && ::access(Path.toUtf8().constData(), F_OK) == 0; }

QString FolderOf(const QString &Path) {
  // "/home/ann/a.txt" gives "/home/ann". A slash at position 0 ("/a.txt") or no slash at all (-1)
  // gives an empty string.
  const int slash = Path.lastIndexOf('/');
  return slash > 0 ? Path.left(slash) : QString();
}

// The folders remembered while the program runs.
QString &LastFileFolder() {
  // Returned by reference so that callers can assign to it. The input and output dialogs of the
  // signer window share this one, so a choice in either moves the start of both.
  static QString f;
  return f;
}
QString &LastOpenedFolder() {
  static QString f;
  return f;
}
QString &LastSavedFolder() {
  static QString f;
  return f;
}

// The e-mail addresses of an address list, lower-case, sorted, each once.
std::vector<std::string> AddressesOf(const std::u16string &List) {
  std::vector<std::string> out;
  auto list = SplitAddressList(Utf16ToUtf8(List));
  if (!list) return out;
  for (int i = 0; i < list->Count(); ++i) {
    std::string name, addr;
    SplitAddress(list->Strings(i), name, addr);
    // Only A to Z are lowered, independent of the locale; the bytes of other UTF-8 characters stay
    // as they are.
    for (char &c : addr)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // An entry without '@', such as a signer line that holds just a name, adds nothing.
    if (addr.find('@') != std::string::npos) out.push_back(addr);
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The concrete result type decides which Show is called. A null result or any other type shows
// nothing.
void ShowResult(const TCodedVerifyResult *R, QWidget *Owner) {
  (void)Owner;
  if (auto *i = dynamic_cast<const TPKCS7VerifyResultInt *>(R)) i->Show(0);
  else if (auto *c = dynamic_cast<const TPKCS7VerifyResultCryptoAPI *>(R)) c->Show(0);
}

}  // namespace

// Creates the widgets first, then fills the signer list, then connects the signals, and calls
// CheckBoxRules last, because the rules touch nearly all of the controls made before.
TFileSigner::TFileSigner(TUser *AUser, QWidget *Owner) : TBasicForm(Owner), CurUser(AUser) {
  setWindowTitle(tr("Sign/Encrypt file"));
  auto *layout = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  eFile = new QLineEdit(this);
  bBrowseFile = new QPushButton(tr("Browse"), this);
  eOutFile = new QLineEdit(this);
  bBrowseOut = new QPushButton(tr("Browse"), this);
  eSigner = new QComboBox(this);
  // Editable, so the text may differ from every listed entry; SignerAccount deals with that case.
  eSigner->setEditable(true);
  lbSigner = new QLabel(tr("Sig&ner:"), this);
  lbSigner->setBuddy(eSigner);
  eTo = new QLineEdit(this);
  lbTO = new QLabel(tr("&Recipients:"), this);
  lbTO->setBuddy(eTo);
  bBrowseTO = new QPushButton(tr("Browse"), this);
  auto *lFile = new QLabel(tr("&File:"), this);
  lFile->setBuddy(eFile);
  auto *lOut = new QLabel(tr("O&utput file:"), this);
  lOut->setBuddy(eOutFile);
  grid->addWidget(lFile, 0, 0);
  grid->addWidget(eFile, 0, 1);
  grid->addWidget(bBrowseFile, 0, 2);
  grid->addWidget(lOut, 1, 0);
  grid->addWidget(eOutFile, 1, 1);
  grid->addWidget(bBrowseOut, 1, 2);
  grid->addWidget(lbSigner, 2, 0);
  grid->addWidget(eSigner, 2, 1, 1, 2);
  grid->addWidget(lbTO, 3, 0);
  grid->addWidget(eTo, 3, 1);
  grid->addWidget(bBrowseTO, 3, 2);
  layout->addLayout(grid);
  auto *groups = new QHBoxLayout;
  auto *options = new QGroupBox(tr("Options"), this);
  auto *ol = new QVBoxLayout(options);
  cbEncrypt = new QCheckBox(tr("&Encrypt"), options);
  cbSign = new QCheckBox(tr("&Sign"), options);
  cbIncludeSource = new QCheckBox(tr("&Include entire file "), options);
  ol->addWidget(cbEncrypt);
  ol->addWidget(cbSign);
  ol->addWidget(cbIncludeSource);
  auto *format = new QGroupBox(tr("Format"), this);
  auto *fl = new QVBoxLayout(format);
  rbSMIME = new QRadioButton(tr("PKCS-7 (&S/MIME)"), format);
  rbPGP = new QRadioButton(tr("Open&PGP"), format);
  fl->addWidget(rbSMIME);
  fl->addWidget(rbPGP);
  groups->addWidget(options);
  groups->addWidget(format);
  layout->addLayout(groups);
  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bHelp = new QPushButton(tr("Help"), this);
  bHelp->setEnabled(false);  // no help topic is written for the window
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  layout->addLayout(buttons);

  // The signers: every account that is not locked, the current one chosen.
  int current = -1;
  for (TUser *u : UsersList()) {
    if (!u || u->IsLocked()) continue;
    const std::u16string name = TrimW(u->Name());
    const std::u16string addr = TrimW(u->GetWStr(accv::FromAddr));
    // With both name and address the entry is the formatted pair; with one of them it is that one
    // alone; with neither the account is left out.
    const std::u16string entry = !name.empty() && !addr.empty() ? FormatNameAddr(name, addr) : addr.empty() ? name : addr;
    if (entry.empty()) continue;
    // The count before addItem is the index the new entry will get: with two entries already
    // listed, the current account becomes index 2.
    if (u == AUser) current = eSigner->count();
    // The entry carries its account as an untyped pointer that SignerAccount casts back. The list
    // does not own it, so the account must outlive the window.
    eSigner->addItem(Q(entry), QVariant::fromValue(static_cast<void *>(u)));
  }
  // A current account that was skipped above, for instance because it is locked, leaves the first
  // entry chosen; an empty list leaves none.
  eSigner->setCurrentIndex(current >= 0 ? current : (eSigner->count() > 0 ? 0 : -1));

  rbSMIME->setChecked(true);
  rbPGP->setVisible(false);  // only S/MIME is offered
  // toggled also fires when code changes the box, so the rules run however the state came about.
  connect(cbSign, &QCheckBox::toggled, this, [this] { CheckBoxRules(); });
  connect(cbEncrypt, &QCheckBox::toggled, this, [this] { CheckBoxRules(); });
  // clicked, unlike toggled, does not fire on setChecked, so only a real click is recorded in
  // TrueI. The test of CountI keeps the same promise for a change made while the rules run.
  connect(cbIncludeSource, &QCheckBox::clicked, this, [this](bool On) {
    if (CountI == 0) TrueI = On;
    UpdateOutputName();
  });
  // textEdited reports typing only. Code that sets eFile with setText must call UpdateOutputName
  // itself, as BrowseFileClicked does.
  connect(eFile, &QLineEdit::textEdited, this, [this] { UpdateOutputName(); });
  connect(bBrowseFile, &QPushButton::clicked, this, [this] { BrowseFileClicked(); });
  connect(bBrowseOut, &QPushButton::clicked, this, [this] { BrowseOutClicked(); });
  connect(bBrowseTO, &QPushButton::clicked, this, [this] { BrowseToClicked(); });
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (CloseQuery()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Neither box is checked at the start, so this call disables OK, the signer and the recipients.
  CheckBoxRules();
}

// The zero timer lets the show event finish before the modal file dialog opens.
void TFileSigner::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // Qt sends a show event each time the window is shown again; the flag limits the file question
  // to the first.
  if (fShown) return;
  fShown = true;
  // The input file is asked at once.
  QTimer::singleShot(0, this, [this] { BrowseFileClicked(); });
}

// "Include entire file" is free only when signing without encryption. Encryption forces it on and
// locks it; with neither option it is locked but shows the user's choice.
void TFileSigner::CheckBoxRules() {
  const bool sign = cbSign->isChecked(), encrypt = cbEncrypt->isChecked();
  // A counter rather than a flag, so that nested calls stay marked until the outermost one is
  // done.
  ++CountI;
  cbIncludeSource->setEnabled(sign && !encrypt);
  // TrueI is read here and never written, which is how the choice survives: off, then Encrypt on
  // shows it checked, then Encrypt off shows it unchecked again.
  cbIncludeSource->setChecked(encrypt ? true : TrueI);
  --CountI;
  lbSigner->setEnabled(sign);
  eSigner->setEnabled(sign);
  lbTO->setEnabled(encrypt);
  eTo->setEnabled(encrypt);
  bBrowseTO->setEnabled(encrypt);
  bOK->setEnabled(sign || encrypt);
  UpdateOutputName();
}

void TFileSigner::UpdateOutputName() {
  // The present output name is passed in as well, so that a name of the user's own can be kept.
  // "report.pdf" gives "report.pdf.p7s" when signing and "report.pdf.p7m" when encrypting, while
  // "mine.bin" stays.
  eOutFile->setText(Q(FileSignerOutputName(eFile->text().toStdU16String(), eOutFile->text().toStdU16String(),
                                           cbSign->isChecked(), cbEncrypt->isChecked())));
}

void TFileSigner::BrowseFileClicked() {
  QString name;
  // Cancel or an empty answer leaves the field and the remembered folder untouched; CloseQuery
  // relies on this when it looks at the field again.
  if (!FileDialog(tr("Select a file to Sign or Encrypt"), LastFileFolder(), eFile->text(), name, this, true,
                  QString(), QString()) ||
      name.isEmpty())
    return;
  LastFileFolder() = FolderOf(name);
  eFile->setText(name);
  UpdateOutputName();
}

void TFileSigner::BrowseOutClicked() {
  QString name;
  if (!FileDialog(tr("Choose output file"), LastFileFolder(), eOutFile->text(), name, this, false, QString(),
                  QString()) ||
      name.isEmpty())
    return;
  LastFileFolder() = FolderOf(name);
  // UpdateOutputName is not called here, so the picked name stands as it is.
  eOutFile->setText(name);
}

void TFileSigner::BrowseToClicked() {
  // The picker is a replaceable function; when none is set, the button does nothing.
  if (!SmimeAddressPicker()) return;
  const std::vector<std::u16string> picked = SmimeAddressPicker()(CurUser, true, this);
  // Picking nobody keeps the recipients already typed; any other pick replaces them all.
  if (picked.empty()) return;
  std::u16string list;
  for (const std::u16string &a : picked) list += (list.empty() ? u"" : u", ") + a;
  eTo->setText(Q(list));
  eTo->selectAll();
}

TUser *TFileSigner::SignerAccount() const {
  const int i = eSigner->currentIndex();
  // An editable combo box can keep its index while other text is typed, so the texts are compared
  // too. Typed text that matches no chosen entry falls back to the window's own account, which may
  // be null.
  if (i >= 0 && eSigner->itemText(i) == eSigner->currentText())
    if (auto *u = static_cast<TUser *>(eSigner->itemData(i).value<void *>())) return u;
  return CurUser;
}

// A missing file, output name or recipient list opens its dialog once and is then checked again.
// What is still missing throws ENoCondition, and the handler below turns that into a message, the
// focus and a window that stays open.
bool TFileSigner::CloseQuery() {
  try {
    if (!Exists(eFile->text())) {
      BrowseFileClicked();
      if (!Exists(eFile->text())) throw ENoCondition::CreateW(u"Input file does not exist", eFile);
    }
    if (TrimW(eOutFile->text().toStdU16String()).empty()) {
      BrowseOutClicked();
      if (TrimW(eOutFile->text().toStdU16String()).empty())
        throw ENoCondition::CreateW(u"Input file not specified", eOutFile);
    }
    if (cbEncrypt->isChecked() && TrimW(eTo->text().toStdU16String()).empty()) {
      BrowseToClicked();
      if (TrimW(eTo->text().toStdU16String()).empty()) throw ENoCondition::CreateW(u"", eTo);
    }
    if (cbSign->isChecked() && TrimW(eSigner->currentText().toStdU16String()).empty())
      throw ENoCondition::CreateW(u"Please enter the signer", eSigner);
  } catch (const ENoCondition &e) {
    // A condition without a message shows no box, but the focus still moves to its control.
    if (!e.Message().empty()) ErrorBox(e.Message());
    if (e.Ctl) e.Ctl->setFocus();
    return false;
  }
  if (!rbSMIME->isChecked()) return false;
  TUser *user = SignerAccount();
  if (!user) return false;
  // The adapter takes the account by reference, so the null check has to come before it.
  TSmimeUserAccount account(*user);
  return ProtectFile(eFile->text().toStdU16String(), TrimW(eOutFile->text().toStdU16String()), cbSign->isChecked(),
                     cbEncrypt->isChecked(), cbIncludeSource->isChecked(),
                     AddressesOf(eSigner->currentText().toStdU16String()), AddressesOf(eTo->text().toStdU16String()),
                     account, 0);
}

void ShowFileSigner(TUser *AUser, QWidget *Owner) {
  // The form lives on the stack, so the runner must be finished with it when it returns.
  TFileSigner form(AUser, Owner);
  SmimeFormRunner()(form);
}

// False does not always mean failure: it is also returned when the verdict was shown but there is
// nothing to save, or when the user cancels.
bool OpenSignedOrEncryptedFile(TUser *AUser, QWidget *Owner, const std::u16string &FileName) {
  QString file = Q(FileName);
  if (file.isEmpty()) {
    if (!FileDialog(QObject::tr("Open Digital Signature or Encrypted File"), LastOpenedFolder(), QString(), file,
                    Owner, true, QString(), QString()) ||
        file.isEmpty())
      return false;
    // Only a file chosen in the dialog moves the remembered folder; a name passed in by the caller
    // does not.
    LastOpenedFolder() = FolderOf(file);
  }
  TMemoryStream data;
  if (!LoadFileToMemStream(file.toStdU16String(), data)) {
    ErrorBox(u"Cannot open file " + file.toStdU16String());
    return false;
  }
  TSecureMailDecoderAbstract *decoder = CurrentSmimeDecoder();
  if (!decoder || !AUser) return false;
  TSmimeUserAccount account(*AUser);
  TRecoveredFile r;
  try {
    // The last argument is a callback that asks for the file a signature belongs to; cancelling
    // answers with an empty name. Errors arrive as Exception and end the command with their
    // message.
    r = RecoverProtectedFile(file.toStdU16String(), data.DataString(), *decoder, account, 0, [Owner] {
      QString body;
      if (!FileDialog(QObject::tr("Open Signed File Body"), LastOpenedFolder(), QString(), body, Owner, true,
                      QString(), QString()))
        return std::u16string();
      return body.toStdU16String();
    });
  } catch (const Exception &e) {
    ErrorBox(e.Message());
    return false;
  }
  if (r.Outcome == roNotPkcs7) {
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
    const QString name = file.mid(file.lastIndexOf('/') + 1);
    ErrorBox(u"The file \"" + name.toStdU16String() +
             u"\" is not a digital signature or encrypted file. Please select a binary PKCS#7 object");
    return false;
  }
  // The verdict comes before the CanSave test, so it is seen even when no content can be saved.
  if (r.Result) ShowResult(r.Result.get(), Owner);
  if (!r.CanSave) return false;
  const std::u16string proposed = RecoveredContentName(file.toStdU16String());
  // The extension is what follows the last dot: "report.pdf" gives "pdf", and "README" gives none.
  const std::size_t dot = proposed.rfind(u'.');
  const QString ext = dot == std::u16string::npos ? QString() : Q(proposed.substr(dot + 1));
  QString target;
  // The first save starts beside the protected file, later ones where the last save went.
  if (!FileDialog(QObject::tr("Save"), LastSavedFolder().isEmpty() ? FolderOf(file) : LastSavedFolder(),
                  Q(proposed), target, Owner, false, ext, QString()) ||
      target.isEmpty())
    return false;
  // Stored before writing, so the folder is remembered even if the save fails.
  LastSavedFolder() = FolderOf(target);
  return SaveBufferToFile(target, r.Content, Owner);
}
