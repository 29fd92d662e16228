#include "templates/ui/card_file_submiter.h"

#include "foundation/hook_tables.h"
#include "foundation/report_except.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/config_db_items.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/security_objects.h"
#include "render/ui/form_view_css.h"
#include "templates/forms/named_lists.h"
#include "widgets/ui/small_dialogs.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// A view without controls, for builds without the rendering windows.
class TEmptyFormView : public IFormView {
public:
  void LoadFromBuffer(const std::string &) override {}
  void GetValues(std::vector<std::u16string> &, std::vector<std::u16string> &, std::vector<std::u16string> &) override {}
  void SetValue(const std::u16string &, const std::u16string &) override {}
  void SetFocusControl(const std::u16string &, std::int32_t) override {}
};

}  // namespace

PL_HOOK_TABLE(TFormViewServices, FormViewServices)

namespace {

// A form page shows its controls in the rendering engine's view.
[[maybe_unused]] const bool kFormViewFilled = [] {
  FormViewServices().CreateView = render::CreateFormViewCss;
  return true;
}();

}  // namespace

TCardFileSubmiter::TCardFileSubmiter(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Submit form"));
  auto *layout = new QVBoxLayout(this);
  pnSecurity = new QWidget(this);
  pnSecurity->setAutoFillBackground(true);
  auto *sl = new QHBoxLayout(pnSecurity);
  lbSecurityText = new QLabel(pnSecurity);
  bSecurity = new QPushButton(QStringLiteral("Result"), pnSecurity);
  bSecurity->hide();
  connect(bSecurity, &QPushButton::clicked, this, [this] {
    // Each signature is checked again on its own.
    for (auto &o : Submission.SObjects) {
      try {
        std::unique_ptr<TStringList> signers;
        std::unique_ptr<TSignatureVerifyResult> result;
        o->Check(signers, result, false);
      } catch (const std::exception &e) {
        // One check that cannot run leaves the others to run.
        WriteExLog(u"CardFileSubmiter", u"Check", &e);
      }
    }
  });
  sl->addWidget(lbSecurityText);
  sl->addWidget(bSecurity, 1);
  layout->addWidget(pnSecurity);

  auto *top = new QFormLayout;
  lbIssuer = new QLabel(this);
  cobRecipient = new QComboBox(this);
  eFrom = new QComboBox(this);
  cbUser = new QComboBox(this);
  top->addRow(QStringLiteral("&Issuer:"), lbIssuer);
  top->addRow(QStringLiteral("Recipient:"), cobRecipient);
  top->addRow(QStringLiteral("Present &as:"), eFrom);
  top->addRow(QStringLiteral("Account:"), cbUser);
  layout->addLayout(top);
  for (TUser *u : UsersList()) {
    if (!u || !u->OKPassword()) continue;
    cbUser->addItem(Q(u->Name()));
    TAccountSettings settings(*u);
    const std::u16string name = settings.GetFromName(), address = settings.GetFromAddr();
    eFrom->addItem(Q(name.empty() ? address : name + u" <" + address + u">"));
  }
  // The two account boxes stay in step.
  connect(eFrom, qOverload<int>(&QComboBox::activated), this, [this](int I) {
    if (I < cbUser->count()) cbUser->setCurrentIndex(I);
  });
  connect(cbUser, qOverload<int>(&QComboBox::activated), this, [this](int I) {
    if (I < eFrom->count()) eFrom->setCurrentIndex(I);
  });

  pgSubmit = new QTabWidget(this);
  auto *tsMain = new QWidget(pgSubmit);
  auto *ml = new QVBoxLayout(tsMain);
  if (FormViewServices().CreateView) {
    auto [widget, view] = FormViewServices().CreateView(tsMain, &Submission);
    fViewWidget = widget;
    Submission.View = view;
    if (widget) ml->addWidget(widget);
  }
  if (!Submission.View) {
    fEmptyView = std::make_unique<TEmptyFormView>();
    Submission.View = fEmptyView.get();
  }
  pgSubmit->addTab(tsMain, QStringLiteral("Form"));
  VFrame = new QPlainTextEdit(pgSubmit);
  VFrame->setReadOnly(true);
  pgSubmit->addTab(VFrame, QStringLiteral("Preview"));
  layout->addWidget(pgSubmit, 1);
  connect(pgSubmit, &QTabWidget::currentChanged, this, [this](int I) {
    if (I == 1 && !ShowPreview()) pgSubmit->setCurrentIndex(0);
  });

  auto *bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Edit list"), this));
  cb_lists = new QComboBox(this);
  bottom->addWidget(cb_lists);
  bottom->addStretch(1);
  bSubmit = new QPushButton(QStringLiteral("&Submit"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bHelp = new QPushButton(QStringLiteral("&Help"), this);
  bHelp->setEnabled(false);
  bottom->addWidget(bSubmit);
  bottom->addWidget(bCancel);
  bottom->addWidget(bHelp);
  layout->addLayout(bottom);
  connect(bSubmit, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(bCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(cb_lists, qOverload<int>(&QComboBox::activated), this, [this](int I) {
    TCardFile *cf = Submission.CardFile();
    if (!cf || I < 0) return;
    const auto names = cf->GetListsName(), scopes = cf->GetListsScope();
    const std::u16string name = cb_lists->itemText(I).toStdU16String();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        TListDataIO io;
        std::unique_ptr<TListData> ld = io.CreateLD(name, i < scopes.size() ? scopes[i] : std::u16string());
        if (ld && ld->EditData()) {
          io.AddListsBegin();
          io.SaveList(*ld);
          io.SaveAll();
        }
        break;
      }
  });
}

TCardFileSubmiter::~TCardFileSubmiter() = default;

bool TCardFileSubmiter::SetData(TUser *AUser, TCardFileLink &Card, std::uint32_t AOptions,
                                const std::u16string &VarFile, TMailMessage *ACurMsg) {
  TUser *user = AUser;
  if (!user && cbUser->count() > 0)
    for (TUser *u : UsersList())
      if (u && Q(u->Name()) == cbUser->currentText()) user = u;
  fLoaded = Submission.SetData(user, Card, AOptions, VarFile, ACurMsg);
  if (!fLoaded) return false;
  TCardFile *cf = Submission.CardFile();
  lbIssuer->setText(Q(cf->GetWStr(card_id::Issuer)));
  cobRecipient->setEditable(cf->GetBool(card_id::EditRecipients));
  for (const auto &r : Submission.Recipients()) cobRecipient->addItem(Q(r));
  if (cobRecipient->count() > 0) cobRecipient->setCurrentIndex(0);
  for (const auto &l : Submission.EditableLists()) cb_lists->addItem(Q(l));
  cb_lists->setEnabled(cb_lists->count() > 0);
  if (user) {
    const int at = cbUser->findText(Q(user->Name()));
    if (at >= 0) {
      cbUser->setCurrentIndex(at);
      eFrom->setCurrentIndex(at);
    }
  }
  QPalette p = pnSecurity->palette();
  if (!Submission.SObjects.empty()) {
    const bool ok = Submission.SignedOK();
    lbSecurityText->clear();
    bSecurity->show();
    bSecurity->setText(ok ? QStringLiteral("This Submission Form is SIGNED OK")
                          : QStringLiteral("This Submission Form has INVALID SIGNATURE"));
    p.setColor(QPalette::Window, ok ? QColor(0, 255, 0) : QColor(255, 0, 0));
  } else {
    lbSecurityText->setText(QStringLiteral("This Submission Form is NOT SIGNED"));
    bSecurity->hide();
    p.setColor(QPalette::Window, palette().color(QPalette::Button));
  }
  pnSecurity->setPalette(p);
  return true;
}

void TCardFileSubmiter::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  if (!fLoaded) {
    // A form that did not load ends the window at once.
    QTimer::singleShot(0, this, [this] {
      fClosed = true;
      QDialog::done(QDialog::Rejected);
    });
    return;
  }
  if (fActivated) return;
  fActivated = true;
  Submission.Recalculate();
  if (Submission.Options() & kFormSubmitAtOnce) QTimer::singleShot(0, bSubmit, &QPushButton::click);
}

bool TCardFileSubmiter::ShowPreview() {
  Submission.Recipient = cobRecipient->currentText().toStdU16String();
  try {
    Submission.MakeOutput(true, false);
  } catch (const std::exception &) {
    return false;
  }
  VFrame->setPlainText(QString::fromUtf8(Submission.PreviewMessage.data(),
                                         static_cast<qsizetype>(Submission.PreviewMessage.size())));
  return true;
}

void TCardFileSubmiter::done(int Result) {
  if (fClosed) return;
  if (!fLoaded) {
    fClosed = true;
    QDialog::done(QDialog::Rejected);
    return;
  }
  Submission.Recipient = cobRecipient->currentText().toStdU16String();
  if (Result == QDialog::Accepted) {
    bool valid = false;
    try {
      valid = Submission.MakeOutput(false, false);
    } catch (const std::exception &) {
      valid = false;
    }
    if (!valid) {
      pgSubmit->setCurrentIndex(0);
      return;
    }
    fClosed = true;
    Submission.SubmitOnClose();
    QDialog::done(Result);
    return;
  }
  if (!AskYesNoWarning(u"Close cardfile ?")) return;
  fClosed = true;
  QDialog::done(Result);
}

namespace {

const bool gSubmiterInstalled = [] {
  FormSubmissionServices().ShowCardFileSubmiter = [](TUser *User, TCardFileLink &Card, std::uint32_t Options,
                                                     const std::u16string &ValuesFile, TMailMessage *CurMsg) {
    TCardFileSubmiter w(QApplication::activeWindow());
    w.SetData(User, Card, Options, ValuesFile, CurMsg);
    return w.exec() == QDialog::Accepted;
  };
  // The failed checks in "Errors", name and message a row; a line break
  // inside either would shift the pairs, so it shows as a blank.
  FormSubmissionServices().ShowErrors = [](const std::vector<TFormCheckError> &Errors) {
    auto oneLine = [](std::u16string T) {
      for (char16_t &c : T)
        if (c == u'\r' || c == u'\n') c = u' ';
      return T;
    };
    std::u16string text;
    for (const TFormCheckError &e : Errors) text += oneLine(e.Name) + u"\n" + oneLine(e.Message) + u"\n";
    auto *w = new Tfm_Errtxt(QApplication::activeWindow());
    w->SetData(text);
    w->show();
  };
  return true;
}();

}  // namespace
