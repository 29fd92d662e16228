#include "filters/ui/template_settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "filters/ui/action_setup.h"
#include "model/account.h"
#include "model/folder.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

template <class T> T *Named(const char *Name, T *W) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

// A labelled edit with a browse button at its right.
QLineEdit *BrowseRow(QWidget *P, QVBoxLayout *L, const QString &Label, const char *LabelName, const char *EditName,
                     const char *ButtonName, const QString &ButtonCaption, int Tag, QPushButton *&Button) {
  auto *lab = new QLabel(Label, P);
  if (LabelName) lab->setObjectName(QString::fromLatin1(LabelName));
  L->addWidget(lab);
  auto *row = new QHBoxLayout;
  auto *e = Named(EditName, new QLineEdit(P));
  Button = Named(ButtonName, new QPushButton(ButtonCaption, P));
  e->setProperty("Tag", Tag);
  Button->setProperty("Tag", Tag);
  lab->setBuddy(e);
  row->addWidget(e, 1);
  row->addWidget(Button);
  L->addLayout(row);
  return e;
}

}  // namespace

TTplSortActionSettings::TTplSortActionSettings(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("TplSortActionSettings"));
  setWindowTitle(tr("Configure Sorting Action"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto *top = new QVBoxLayout(this);
  Book = Named("Book", new QStackedWidget(this));
  top->addWidget(Book, 1);
  fTplFrame = Named("TplFrame", new TTemplateFrame(this));
  const char *const pages[] = {"tsNewFiltered", "tsNew", "tsReply", "tsForward"};
  const char *const panels[] = {"pnTplNew", "pnTplCreate", "pnTplReply", "pnTplFwd"};
  for (int i = 0; i < 4; ++i) {
    auto *p = Named(pages[i], new QWidget(Book));
    auto *L = new QVBoxLayout(p);
    QPushButton *b = nullptr;
    QLineEdit *e = nullptr;
    if (i == tsNewFiltered) {
      e = BrowseRow(p, L, tr("&Create new message in folder"), nullptr, "eNewMsgFolder", "bNewMsgAddr", tr("Browse"), 0, b);
      connect(b, &QPushButton::clicked, this, [this, e] {
        TUser *u = User ? User : (UsersList().empty() ? nullptr : UsersList().front());
        TMailFolder *f = u && !e->text().trimmed().isEmpty() ? u->FindFolder(U(e->text().trimmed())) : nullptr;
        if (SelectFolder(f) && f) e->setText(Q(f->FullUserNameSearchable()));
      });
    } else if (i == tsNew) {
      e = BrowseRow(p, L, tr("&Create a new message for:"), "lNewAddr", "eNewAddr", "bNewAddr", tr("&Browse"), 1, b);
    } else if (i == tsForward) {
      e = BrowseRow(p, L, tr("&Forward message to:"), nullptr, "eFwdAddr", "bFwdAddr", tr("Browse"), 0, b);
    }
    if (i == tsNew || i == tsForward)
      connect(b, &QPushButton::clicked, this, [this, e] {
        std::u16string v = U(e->text());
        if (PickAddresses(v)) {
          e->setText(Q(v));
          e->selectAll();
        }
      });
    L->addWidget(new QLabel(tr("&Template:"), p));
    fPanels[i] = Named(panels[i], new QWidget(p));
    auto *pl = new QVBoxLayout(fPanels[i]);
    pl->setContentsMargins(0, 0, 0, 0);
    L->addWidget(fPanels[i], 1);
    if (i == tsNewFiltered) {
      L->addWidget(Named("cbNewMsgStripHeader", new QCheckBox(tr("&Do not preserve header of the original message "), p)));
      L->addWidget(Named("cbNewMsgFlag", new QCheckBox(tr("&Flag the created message"), p)));
      L->addWidget(Named("cbNewMsgPark", new QCheckBox(tr("&Park the created message"), p)));
      L->addWidget(Named("cbNewMsgRead", new QCheckBox(tr("&Mark the created message as read"), p)));
      L->addWidget(Named("cbNewMsgNoAttach", new QCheckBox(tr("&Strip the original message's attachments"), p)));
      L->addWidget(Named("cbNewMsgAutoCreate",
                         new QCheckBox(tr("&Automatically create the destination folder if necessary"), p)));
    } else if (i == tsForward) {
      L->addWidget(Named("cbFwdHeaders", new QCheckBox(tr("&Include message (RFC 822) headers"), p)));
      L->addWidget(Named("cbFwdNoAttach", new QCheckBox(tr("&Do not include attachments"), p)));
      L->addWidget(Named("cbFwdMIME", new QCheckBox(tr("&Always use MIME envelope  for the original message"), p)));
    }
    Book->addWidget(p);
  }
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto *ok = Named("bOK", new QPushButton(tr("&OK"), this));
  ok->setDefault(true);
  auto *cancel = Named("bCancel", new QPushButton(tr("Cancel"), this));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Book, &QStackedWidget::currentChanged, this, [this] { BookChange(); });
  BookChange();
}

QWidget *TTplSortActionSettings::TemplatePanel(int AIndex) const {
  return AIndex >= 0 && AIndex < 4 ? fPanels[AIndex] : nullptr;
}

void TTplSortActionSettings::SetPage(int AIndex) {
  Book->setCurrentIndex(AIndex);
  BookChange();
}

void TTplSortActionSettings::BookChange() {
  QWidget *panel = TemplatePanel(Book->currentIndex());
  if (!panel) {
    fTplFrame->hide();
    return;
  }
  if (fTplFrame->parentWidget() != panel) {
    fTplFrame->setParent(panel);
    panel->layout()->addWidget(fTplFrame);
  }
  fTplFrame->show();
  fTplFrame->SetModified(false);
}

void TTplSortActionSettings::done(int r) {
  Closed = true;
  QDialog::done(r);
}

TDlgExportMsgSignature::TDlgExportMsgSignature(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("DlgExportMsgSignature"));
  setWindowTitle(tr("Export S/MIME Signature or Certificate"));
  auto *L = new QVBoxLayout(this);
  auto *lab = Named("lFilename", new QLabel(tr("File name to export"), this));
  L->addWidget(lab);
  auto *row = new QHBoxLayout;
  auto *e = Named("eFileNameW", new QLineEdit(this));
  auto *browse = Named("bBrowse", new QPushButton(tr("Browse"), this));
  row->addWidget(e, 1);
  row->addWidget(browse);
  L->addLayout(row);
  auto *sig = Named("cbSignature",
                    new QRadioButton(tr("Export the entire signature with attached certificates, if any (PKCS#7 binary)"), this));
  sig->setChecked(true);
  L->addWidget(sig);
  L->addWidget(Named("cbCertificate",
                     new QRadioButton(tr("Export only the certificate that have signed the message (X.509 binary)"), this)));
  L->addWidget(Named("cbTextEx", new QRadioButton(
                                     tr("Write the information about the signature to a human-readable text file (UTF-8)"), this)));
  L->addWidget(Named("cbXMLex", new QRadioButton(tr("Write the information about the signature to an XML file (UTF-8)"), this)));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto *ok = Named("bOK", new QPushButton(tr("&OK"), this));
  auto *cancel = Named("bCancel", new QPushButton(tr("Cancel"), this));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  L->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this, lab, e] {
    std::u16string path = U(e->text());
    if (BrowseFile && BrowseFile(U(lab->text()), path)) e->setText(Q(path));
  });
}
