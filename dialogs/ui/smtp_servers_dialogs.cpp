/*
 * Edits a list of outgoing mail servers and, in a second window, the settings of one of them.
 * TMultiSmtpForm keeps the servers in fEdit and shows them as tree rows carrying plain pointers,
 * so its commands change fEdit or a server in it and then rebuild the rows with Refill; rows must
 * be cleared before a server they point to is freed. Adding and editing run a TSmtpCfgForm, which
 * SetServer fills for an edit and GetServer reads after OK. That form keeps two ports, while its
 * single port edit shows the one for the chosen connection type.
 */
#include "dialogs/ui/smtp_servers_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "crypto/pkcs_objects.h"
#include "dialogs/ui/small_controls.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "net/ui/smtp_auth_options.h"
#include "net/ui/token_auth_controls.h"
#include "platform/utf.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/xtv_view_core.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string W(const QString &S) { return S.toStdU16String(); }

// Keeps Escape and Return of the embedded authentication controls for the
// window around them, which a dialog inside a page would take for its own.
class TForwardKeys : public QObject {
public:
  // Outer is the window to close; Parent only owns this filter.
  TForwardKeys(QDialog *Outer, QObject *Parent) : QObject(Parent), fOuter(Outer) {}
  // Sees the keys that the embedded controls leave unhandled and that therefore travel up to the
  // watched widget. Returning true stops them there, before the embedded dialog can act on them
  // itself.
  bool eventFilter(QObject *Watched, QEvent *E) override {
    if (E->type() != QEvent::KeyPress) return QObject::eventFilter(Watched, E);
    const int key = static_cast<QKeyEvent *>(E)->key();
    if (key == Qt::Key_Escape) {
      fOuter->reject();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      fOuter->accept();
      return true;
    }
    return QObject::eventFilter(Watched, E);
  }

private:
  QDialog *fOuter;
};

}  // namespace

// ---- The port edit

TPortEdit::TPortEdit(QWidget *Parent) : QLineEdit(Parent) { setMaxLength(kPortEditLength); }

// Spaces around the number are ignored, and an empty or unreadable text gives Default: " 587 "
// gives 587, an empty edit with Default 25 gives 25.
std::int32_t TPortEdit::Number(std::int32_t Default) const {
  bool ok = false;
  const int n = text().trimmed().toInt(&ok);
  return ok ? n : Default;
}

void TPortEdit::keyPressEvent(QKeyEvent *E) {
  const QString t = E->text();
  // One key event may carry several characters, and a single refused one drops the whole event.
  // Keys without text, such as the arrows, and Ctrl or Alt combinations go on to the line edit,
  // which keeps its shortcuts.
  if (!t.isEmpty() && !(E->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    for (QChar c : t)
      if (!PortKeyAccepted(c.unicode())) {
        QApplication::beep();
        E->accept();
        return;
      }
  QLineEdit::keyPressEvent(E);
}

// ---- One server

TSmtpCfgForm::TSmtpCfgForm(QWidget *Owner) : QDialog(Owner) {
  setObjectName("TSmtpCfgForm");
  setWindowTitle(tr("Outgoing Mail (SMTP) Server Properties"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  layout->addWidget(Book, 1);

  tsGeneral = new QWidget(Book);
  {
    auto *v = new QVBoxLayout(tsGeneral);
    auto *form = new QFormLayout;
    eServer = new QLineEdit(tsGeneral);
    eServer->setObjectName("eServer");
    ePort = new TPortEdit(tsGeneral);
    ePort->setObjectName("ePort");
    form->addRow(tr("&Server"), eServer);
    form->addRow(tr("Port:"), ePort);
    v->addLayout(form);
    auto *group = new QGroupBox(tr("&Connection Type"), tsGeneral);
    auto *g = new QVBoxLayout(group);
    rbNormal = new QRadioButton(tr("&Normal"), group);
    rbStartTLS = new QRadioButton(tr("&Secure to regular port (STARTTLS)"), group);
    rbTLS = new QRadioButton(tr("Secure to dedicated port (&TLS)"), group);
    for (QRadioButton *b : {rbNormal, rbStartTLS, rbTLS}) {
      g->addWidget(b);
      // clicked comes from the user's click and not from setChecked, so filling the form in code
      // does not swap the ports.
      connect(b, &QAbstractButton::clicked, this, [this] { ConnectionClicked(); });
    }
    v->addWidget(group);
    cbActive = new QCheckBox(tr("This server is active"), tsGeneral);
    v->addWidget(cbActive);
    v->addStretch();
  }
  Book->addTab(tsGeneral, tr("General"));

  // The Authentication page is the account's sending authentication window
  // without its buttons: the same choices, token panel and biometric row.
  tsAuth = new QWidget(Book);
  {
    auto *v = new QVBoxLayout(tsAuth);
    Auth = new TSMTPAdvancedOptions(tsAuth);
    // A dialog is a window of its own even when it has a parent; the plain widget flag embeds it
    // in the page.
    Auth->setWindowFlags(Qt::Widget);
    Auth->setModal(false);
    Auth->bOK->hide();
    Auth->bCancel->hide();
    Auth->installEventFilter(new TForwardKeys(this, Auth));
    v->addWidget(Auth);
  }
  Book->addTab(tsAuth, tr("Authentication"));

  AddDialogButtons(this, layout, bOK, bCancel);

  // These defaults are what a new server starts with, since AddServer does not call SetServer.
  Book->setCurrentIndex(0);
  rbNormal->setChecked(true);
  cbActive->setChecked(true);
  ePort->setText(QString::number(fPort));
  Auth->rbMailRetrievalSettings->setChecked(true);
  Auth->SetCheckers();
}

TSmtpCfgForm::~TSmtpCfgForm() = default;

void TSmtpCfgForm::SetAccountName(const std::string &Name) { Auth->Token->AccountName = Name; }

// Stores the port on show for the type being left and shows the one for the type chosen. fLastTLS
// tells which of the two the edit holds, so clicking the chosen button again, or going between
// Normal and STARTTLS, changes nothing. With ports 25 and 465, typing 2525 and choosing TLS sets
// fPort to 2525 and shows 465; going back shows 2525 again.
void TSmtpCfgForm::ConnectionClicked() {
  // STARTTLS talks on the regular port, as a plain connection does.
  if (rbTLS->isChecked()) {
    if (!fLastTLS) {
      fPort = ePort->Number(25);
      ePort->setText(QString::number(fTLSPort));
      fLastTLS = true;
    }
  } else if (fLastTLS) {
    fTLSPort = ePort->Number(465);
    ePort->setText(QString::number(fPort));
    fLastTLS = false;
  }
}

// Takes over the port on show, which ConnectionClicked stores only when the type changes. An
// unreadable entry becomes 25, or 465 with TLS, and the edit then shows that number.
void TSmtpCfgForm::CheckInPort() {
  if (rbTLS->isChecked()) {
    fTLSPort = ePort->Number(465);
    ePort->setText(QString::number(fTLSPort));
  } else {
    fPort = ePort->Number(25);
    ePort->setText(QString::number(fPort));
  }
}

void TSmtpCfgForm::SetServer(TSmtpServer &S) {
  eServer->setText(Q(S.Server()));
  cbActive->setChecked(S.Active());
  // The form has no control for the filter; both values are kept so that GetServer can hand them
  // back unchanged.
  fUseFilter = S.UseFilter();
  fFilter = S.Filter();
  fPort = S.Port();
  fTLSPort = S.PortTLS();
  // Set by hand because checking a button in code does not run ConnectionClicked: the edit,
  // fLastTLS and the checked button must agree before the user's first click.
  fLastTLS = false;
  ePort->setText(QString::number(fPort));
  switch (S.ConnectionType()) {
    case 1: rbStartTLS->setChecked(true); break;
    case 2:
      rbTLS->setChecked(true);
      fLastTLS = true;
      ePort->setText(QString::number(fTLSPort));
      break;
    default: rbNormal->setChecked(true); break;
  }
  Auth->cbSMTPAuth->setChecked(S.UseAuth());
  Auth->eSpecUser->setText(Q(S.AuthUser()));
  std::u16string pwd = S.AuthPwd();
  Auth->eSpecPwd->setText(Q(pwd));
  // Only the local copy is wiped; the edit keeps the password for GetServer.
  WipeString(pwd);
  Auth->cbSpecMD5->setChecked(S.UseMD5());
  Auth->cbMailRetrMD5->setChecked(S.UsePopMD5());
  Auth->eUserIKEY->setText(Q(S.AuthTokenUser()));
  Auth->eiKeyName->setText(Q(S.AuthTokenName()));
  Auth->Token->FTokenSernum = S.AuthTokenSN();
  Auth->eiKeySerNum->setText(QString::fromUtf8(S.AuthTokenSN().c_str()));
  // Kind 0 (none) and 2 both mean the retrieval credentials here.
  (S.AuthType() == 1 ? Auth->rbSpecificSettings : S.AuthType() == 3 ? Auth->rbIKEY : Auth->rbMailRetrievalSettings)
      ->setChecked(true);
  TBiometricControls &bio = *Auth->Bio;
  bio.EnableBIO = S.UseBioAuth();
  bio.CacheBIOEnabled = S.CachePwd();
  // A cache time of 0 or less is replaced by 5, and GetServer stores that 5 unless the user
  // changes it.
  bio.CacheBIOTime = S.CachePwdTime() > 0 ? S.CachePwdTime() : 5;
  bio.BioReader = S.BioReader();
  bio.cbEnableBIO->setChecked(bio.EnableBIO);
  bio.cbCacheBIO->setChecked(bio.CacheBIOEnabled);
  bio.eCacheBIO->setValue(bio.CacheBIOTime);
  bio.cbBioReader->setEditText(QString::fromLatin1(bio.BioReader.c_str()));
  Auth->cbPOPbeforeSMTP->setChecked(S.PopBeforeSMTP());
  Auth->SetCheckers();
}

void TSmtpCfgForm::GetServer(TSmtpServer &S) {
  S.SetServer(W(eServer->text()));
  S.SetActive(cbActive->isChecked());
  S.SetUseFilter(fUseFilter);
  S.SetFilter(fFilter);
  // Must come before the two ports are read, since the edit may hold a number that neither field
  // has yet.
  CheckInPort();
  S.SetPort(fPort);
  S.SetPortTLS(fTLSPort);
  S.SetConnectionType(rbTLS->isChecked() ? 2 : rbStartTLS->isChecked() ? 1 : 0);
  S.SetUseAuth(Auth->cbSMTPAuth->isChecked());
  S.SetAuthUser(W(Auth->eSpecUser->text()));
  S.SetAuthPwd(W(Auth->eSpecPwd->text()));
  S.SetUseMD5(Auth->cbSpecMD5->isChecked());
  S.SetUsePopMD5(Auth->cbMailRetrMD5->isChecked());
  S.SetAuthTokenUser(W(Auth->eUserIKEY->text()));
  S.SetAuthTokenName(W(Auth->eiKeyName->text()));
  S.SetAuthTokenSN(Auth->eiKeySerNum->text().toUtf8().toStdString());
  const int rb = Auth->GetRB();
  // Reverses the choice made in SetServer: button 1 gives kind 1, button 2 gives kind 3, anything
  // else kind 2. A server read with kind 0 is therefore written back as 2.
  S.SetAuthType(rb == 1 ? 1 : rb == 2 ? 3 : 2);
  TBiometricControls &bio = *Auth->Bio;
  // The controls hold the values once the page was shown; else the fields do.
  if (Auth->Activated) bio.Take();
  S.SetUseBioAuth(bio.EnableBIO);
  S.SetCachePwd(bio.CacheBIOEnabled);
  S.SetCachePwdTime(bio.CacheBIOTime);
  S.SetBioReader(bio.BioReader);
  S.SetPopBeforeSMTP(Auth->cbPOPbeforeSMTP->isChecked());
}

// ---- The list

namespace {

class TXTSmtpLstColumns : public TXTVColumns {
public:
  std::u16string GetColumnName(std::int32_t AIndex) override { return SmtpColumnHeader(AIndex); }
  TXTVColumnFlags GetColumnFlags(std::int32_t AIndex) override {
    if (AIndex == smtps::Port || AIndex == smtps::CachePwdTime || AIndex == smtps::PortTLS)
      return static_cast<TXTVColumnFlags>(xtcText | xtcRight);
    if (SmtpColumnIsCheck(AIndex)) return xtcImage;
    return xtcText;
  }
  // Check columns get an empty text, because DrawIndexImage paints their state instead.
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override {
    auto *s = dynamic_cast<TSmtpServer *>(AData);
    Text = s && !SmtpColumnIsCheck(AIndex) ? SmtpCellText(*s, AIndex) : std::u16string();
  }
  void DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R, TCanvas &Canvas,
                      std::int32_t AIndex) override {
    auto *s = dynamic_cast<TSmtpServer *>(AData);
    if (!s || !SmtpColumnIsCheck(AIndex)) return;
    const int w = 20, h = 16;
    // Centres a 20 by 16 box in the cell; one too small for it starts at the left or top edge. A
    // cell from 100 to 160 puts x at 120, and the 14 pixel image spans 123 to 137.
    const int x = R.Left + std::max(0, (R.Width() - w) / 2), y = R.Top + std::max(0, (R.Height() - h) / 2);
    DrawCheckImage(Canvas, TRect{x + 3, y + 1, x + 17, y + 15}, s->GetBool(AIndex), true);
  }
};

}  // namespace

TMultiSmtpForm::TMultiSmtpForm(QWidget *Owner) : QDialog(Owner) {
  setObjectName("TMultiSmtpForm");
  setWindowTitle(tr("SMTP Servers On-the-Go"));
  setModal(true);
  resize(600, 300);
  auto *layout = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  xtList = new TXTreeView(this);
  xtList->setObjectName("xtList");
  xtList->SetColumns(std::make_unique<TXTSmtpLstColumns>());
  xtList->Core().SetShowHeader(true);
  xtList->Core().SetCheckboxes(true);
  xtList->Core().SetOptions(xtList->Core().Options() &
                            ~(xtoMultiSelect | xtoDrawTreeLines | xtoDrawTreeBoxes | xtoHeaderClickSort | xtoMultiSort));
  xtList->Nodes().SetMultiSelect(false);
  for (const TSmtpColumn &c : SmtpListColumns()) xtList->Columns().Add(c.Item, c.Width);
  row->addWidget(xtList, 1);
  auto *side = new QVBoxLayout;
  bAdd = new QPushButton(tr("&Add"), this);
  bEdit = new QPushButton(tr("&Edit"), this);
  bRemove = new QPushButton(tr("&Remove"), this);
  bUp = new QPushButton(tr("&Up"), this);
  bDown = new QPushButton(tr("&Down"), this);
  for (QPushButton *b : {bAdd, bEdit, bRemove, bUp, bDown}) side->addWidget(b);
  side->addStretch();
  row->addLayout(side);
  layout->addLayout(row, 1);
  AddDialogButtons(this, layout, bOK, bCancel);

  connect(bAdd, &QAbstractButton::clicked, this, [this] { AddServer(); });
  connect(bEdit, &QAbstractButton::clicked, this, [this] { EditServer(); });
  connect(bRemove, &QAbstractButton::clicked, this, [this] { RemoveServer(); });
  connect(bUp, &QAbstractButton::clicked, this, [this] { MoveServer(false); });
  connect(bDown, &QAbstractButton::clicked, this, [this] { MoveServer(true); });
  xtList->OnDblClick = [this](TXTreeView *) { EditServer(); };

  // The list's menu, whose keys work while the list has the focus.
  pmList = new QMenu(this);
  const struct {
    const char *Text;
    QKeySequence Key;
    void (TMultiSmtpForm::*Run)();
  } items[] = {{"Add", QKeySequence(Qt::Key_Insert), &TMultiSmtpForm::AddServer},
               {"Edit", QKeySequence(Qt::ALT | Qt::Key_Return), &TMultiSmtpForm::EditServer},
               {"Delete", QKeySequence(Qt::Key_Delete), &TMultiSmtpForm::RemoveServer},
               {"Active", QKeySequence(Qt::Key_Space), &TMultiSmtpForm::ToggleActive},
               {"Shared", QKeySequence(Qt::Key_S), &TMultiSmtpForm::ToggleShared}};
  for (const auto &i : items) {
    QAction *a = pmList->addAction(tr(i.Text));
    a->setShortcut(i.Key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // With this context a key is matched against the widgets the action was added to. Adding it to
    // the list is what makes the key work there, and Space still presses a focused button
    // elsewhere in the form.
    xtList->addAction(a);
    // Copied out because the items array and the loop's reference end with the constructor, while
    // the connection lives on.
    auto run = i.Run;
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
  }
  xtList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(xtList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &At) { pmList->popup(xtList->viewport()->mapToGlobal(At)); });
  // Starts with an empty list, so that fEdit is not null when Rows or a command runs before
  // SetServers.
  fEdit = std::make_unique<TSmtpListEdit>(TSmtpServerList());
}

// The rows let go of the servers before the added ones are freed.
TMultiSmtpForm::~TMultiSmtpForm() { xtList->Nodes().Clear(); }

const std::vector<TSmtpServer *> &TMultiSmtpForm::Rows() const { return fEdit->Servers(); }

void TMultiSmtpForm::SetServers(const TSmtpServerList &Servers) {
  fEdit = std::make_unique<TSmtpListEdit>(Servers);
  Refill(Servers.empty() ? -1 : 0);
}

// Hands the edited list to the caller and clears the rows, whose pointers could otherwise outlive
// the servers once the caller holds the list.
TSmtpServerList TMultiSmtpForm::TakeServers(TSmtpServerList &Old) {
  TSmtpServerList l = fEdit->Take(Old);
  xtList->Nodes().Clear();
  return l;
}

// Rebuilds the tree from fEdit, whose order gives the rows. SelectRow counts from 0, and -1
// selects nothing: select then stays 0, which is taken as no node, and MoveTo is skipped.
void TMultiSmtpForm::Refill(int SelectRow) {
  TXTVNodes &n = xtList->Nodes();
  n.Clear();
  std::int32_t select = 0;
  int i = 0;
  for (TSmtpServer *s : fEdit->Servers()) {
    const std::int32_t node = n.Add(0, s);
    n.SetCheckbox(node, true);
    n.SetChecked(node, s->Active());
    if (i++ == SelectRow) select = node;
  }
  if (select > 0) n.MoveTo(select);
  xtList->viewport()->update();
}

// Looks the selected row's data pointer up in fEdit, which gives the index that the edit calls
// work with, or -1 when nothing matches.
int TMultiSmtpForm::Selected() {
  TObject *data = xtList->Nodes().SelectedData();
  const auto &rows = fEdit->Servers();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == data) return static_cast<int>(i);
  return -1;
}

void TMultiSmtpForm::Select(int Row) { Refill(Row); }

// The server is created only after OK, so a cancelled form leaves the list alone. Ownership passes
// to fEdit, whose Add returns the row to select.
void TMultiSmtpForm::AddServer() {
  TSmtpCfgForm f(this);
  if (fUser) f.SetAccountName(Utf16ToUtf8(fUser->Name()));
  if (!RunServerForm(f)) return;
  auto s = std::make_unique<TSmtpServer>();
  f.GetServer(*s);
  Refill(fEdit->Add(std::move(s)));
}

// Changes the server in place, and only after OK. Cancel returns without a refill, as there is
// nothing new to show.
void TMultiSmtpForm::EditServer() {
  const int at = Selected();
  if (at < 0) return;
  TSmtpServer *s = fEdit->Servers()[static_cast<std::size_t>(at)];
  try {
    TSmtpCfgForm f(this);
    if (fUser) f.SetAccountName(Utf16ToUtf8(fUser->Name()));
    f.SetServer(*s);
    if (!RunServerForm(f)) return;
    f.GetServer(*s);
  } catch (const std::exception &) {
    // A server that cannot be shown stays as it was.
  }
  Refill(at);
}

void TMultiSmtpForm::RemoveServer() {
  const int at = Selected();
  if (at < 0) return;
  TSmtpServer *s = fEdit->Servers()[static_cast<std::size_t>(at)];
  // The wording may come from the interface services, and an empty answer falls back to the
  // English text. Only the first %s is replaced by the server's name; a text without one is shown
  // as it is.
  std::u16string text = InterfaceServices().GetNamedUIString(u"MultiSmtpConfirmDelServer");
  if (text.empty()) text = u"OK to delete the server %s?";
  if (const std::size_t p = text.find(u"%s"); p != std::u16string::npos) text.replace(p, 2, s->Server());
  if (MsgBox(text, MB_OKCANCEL | MB_ICONQUESTION, 0) != IDOK) return;
  // The rows hold plain pointers, so they are cleared before Remove can free the server.
  xtList->Nodes().Clear();
  fEdit->Remove(at);
  // Selects the row that moved into the gap, or else the new last one: removing row 2 of three
  // gives min(2, 1) = 1. Removing the only row gives -1, so nothing is selected.
  Refill(std::min(at, static_cast<int>(fEdit->Servers().size()) - 1));
}

void TMultiSmtpForm::MoveServer(bool Down) {
  const int at = Selected();
  if (at < 0) return;
  Refill(fEdit->Move(at, Down));
}

// Refill sets the row's tick anew from Active and keeps the same row selected, so pressing Space
// again undoes the change.
void TMultiSmtpForm::ToggleActive() {
  const int at = Selected();
  if (at < 0) return;
  TSmtpServer *s = fEdit->Servers()[static_cast<std::size_t>(at)];
  s->SetActive(!s->Active());
  Refill(at);
}

// The change goes straight to the server held by fEdit, and the rebuilt rows then show it.
void TMultiSmtpForm::ToggleShared() {
  const int at = Selected();
  if (at < 0) return;
  TSmtpServer *s = fEdit->Servers()[static_cast<std::size_t>(at)];
  s->SetShared(!s->Shared());
  Refill(at);
}
