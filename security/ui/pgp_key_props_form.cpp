/*
 * Shows one key in a modal dialog and lets the user change its owner trust, its disabled state and
 * its pass phrase. The constructor fills the fixed fields once; PgpShowKeyTrust refills the
 * validity and trust part after the slider or the implicit trust box has changed the key, with
 * FShowing raised so that the handlers ignore the values it sets itself. Changes go straight into
 * the key, so closing the dialog reverts nothing. PgpShowKeyProperties then tells its caller from
 * the trust byte and PassPhraseChanged whether there is something to save.
 */
#include "security/ui/pgp_key_props_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "foundation/charsets.h"
#include "foundation/language_display.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_crypto.h"
#include "security/openpgp/engine/pgp_key_commands.h"

namespace {

QString Q(const std::string &S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

// Pads to eight hex digits, so 0x1a2b shows as 0x00001a2b.
QString Hex8(std::uint32_t V) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%.8x", V);
  return QString::fromLatin1(b);
}

// Indexed by the trust index 0 to 3; "Ultimate" is reached only for a key with a secret half, see
// PgpShowKeyTrust.
const char *const kTrustTexts[] = {"Untrusted", "Marginal", "Complete", "Ultimate"};

}  // namespace

std::u16string PgpKeyDateText(std::int64_t UnixTime) {
  const TDateTime dt = UnixToDateTime(static_cast<std::uint32_t>(UnixTime));
  return FormatDateTimeSmart(dt, dt, 1, u"", false, false, u"", u" ", 1, true, u"", 0, true);
}

// Returns a reference to the static function, so a caller can put another dialog in its place, and
// ChangePassphrase uses whatever is set at that moment. Cancel at either prompt leaves Out
// untouched.
std::function<bool(QWidget *, std::string &)> &TPgpKeyPropsForm::NewPassPhraseDialog() {
  static std::function<bool(QWidget *, std::string &)> F = [](QWidget *Owner, std::string &Out) {
    for (;;) {
      bool ok = false;
      QString a = QInputDialog::getText(Owner, QStringLiteral("New OpenPGP Pass Phrase"),
                                        QStringLiteral("OpenPGP Pass Phrase"), QLineEdit::Password, QString(), &ok);
      if (!ok) return false;
      QString b = QInputDialog::getText(Owner, QStringLiteral("New OpenPGP Pass Phrase"), QStringLiteral("Confirm"),
                                        QLineEdit::Password, QString(), &ok);
      if (!ok) return false;
      // Both entries must agree and have at most 70 characters, the limit of the key wizard's
      // fields too; otherwise the loop asks for both again.
      const bool same = a == b && a.size() <= 70;
      if (same) Out = UnicodeToCodePage(a.toStdU16String(), LegacyAnsiCodePage());
      a.fill(QChar(u'\0'));
      b.fill(QChar(u'\0'));
      if (same) return true;
      ErrorBox(u"The confirmation pass phrase did not match the original");
    }
  };
  return F;
}

TPgpKeyPropsForm::TPgpKeyPropsForm(QWidget *Owner, TpgpKey &Key)
    : TBasicForm(Owner), FKey(Key), FPrimaryTrust(Key.Trust) {
  setWindowTitle(Q(Key.Title()));
  auto *top = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  top->addLayout(form);
  auto label = [&](const char *Caption, const QString &Text) {
    auto *l = new QLabel(Text, this);
    form->addRow(QString::fromLatin1(Caption), l);
    return l;
  };
  const PGPpubkey_t *pub = Key.pub.get();
  // A key without a public half takes its dates from the secret half; with neither, both values
  // stay 0.
  const std::uint32_t created = pub ? pub->created : Key.F_sec ? Key.F_sec->created : 0;
  const std::uint16_t valid = pub ? pub->valid : Key.F_sec ? Key.F_sec->valid : 0;
  lKeyId = label("Key ID:", Hex8(Key.id.a));
  lKeyIdEx = label("Key ID Ex.:", Hex8(Key.id.b));
  lType = label("Key Type:", QStringLiteral("RSA"));
  lSize = label("Key Size:", QString::number(Key.Size()));
  lCreated = label("Created:", QString::fromStdU16String(PgpKeyDateText(created)));
  // The validity is a count of days from creation and 0 means no expiry: 30 days add 30 * 86400 =
  // 2592000 seconds to the creation time.
  lExpires = label("Expires:", valid == 0 ? QStringLiteral("Never")
                                          : QString::fromStdU16String(PgpKeyDateText(
                                                std::int64_t(created) + std::int64_t(valid) * 86400)));
  lCipher = label("Cipher:", QStringLiteral("IDEA"));
  eFingerprint = new QLineEdit(pub ? Q(PgpFingerprint(*pub)) : QString(), this);
  eFingerprint->setReadOnly(true);
  form->addRow(QStringLiteral("Fingerprint:"), eFingerprint);
  eFingerprint->installEventFilter(this);

  auto *validity = new QHBoxLayout;
  pbValidity = new QProgressBar(this);
  pbValidity->setRange(0, 1);
  pbValidity->setTextVisible(false);
  lValidity = new QLabel(this);
  validity->addWidget(pbValidity);
  validity->addWidget(lValidity);
  form->addRow(QStringLiteral("Validity:"), validity);
  auto *trust = new QHBoxLayout;
  tbTrust = new QSlider(Qt::Horizontal, this);
  tbTrust->setRange(0, 2);
  tbTrust->setPageStep(1);
  lTrust = new QLabel(this);
  trust->addWidget(tbTrust);
  trust->addWidget(lTrust);
  form->addRow(QStringLiteral("Trust:"), trust);
  cbImplicit = new QCheckBox(QStringLiteral("Implicit Trust"), this);
  cbDisabled = new QCheckBox(QStringLiteral("Key Disabled"), this);
  top->addWidget(cbImplicit);
  top->addWidget(cbDisabled);
  auto *row = new QHBoxLayout;
  bChangePass = new QPushButton(QStringLiteral("Change Passphrase..."), this);
  bClose = new QPushButton(QStringLiteral("Close"), this);
  row->addWidget(bChangePass);
  row->addStretch();
  row->addWidget(bClose);
  top->addLayout(row);
  // Runs before the handlers below are connected, so the first values of the slider and boxes are
  // not taken as changes by the user.
  PgpShowKeyTrust();

  connect(tbTrust, &QSlider::valueChanged, this, [this](int V) {
    if (!Activated || FShowing) return;
    const std::uint8_t before = FKey.Trust;
    PgpSetOwnerTrust(FKey, V);
    // The trust byte is compared because the setter may leave it as it was; the controls and the
    // list are refreshed only after a real change.
    if (FKey.Trust != before) {
      PgpShowKeyTrust();
      ListChanged();
    }
  });
  connect(cbImplicit, &QCheckBox::toggled, this, [this](bool On) {
    if (!Activated || FShowing) return;
    const std::uint8_t before = FKey.Trust;
    PgpSetImplicitTrust(FKey, On);
    if (FKey.Trust != before) {
      PgpShowKeyTrust();
      ListChanged();
    }
  });
  connect(cbDisabled, &QCheckBox::toggled, this, [this](bool On) {
    if (!Activated || FShowing) return;
    PgpSetKeyDisabled(FKey, On);
    ListChanged();
  });
  connect(bChangePass, &QPushButton::clicked, this, &TPgpKeyPropsForm::ChangePassphrase);
  connect(bClose, &QPushButton::clicked, this, &TPgpKeyPropsForm::accept);
}

void TPgpKeyPropsForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  Activated = true;
}

bool TPgpKeyPropsForm::eventFilter(QObject *Watched, QEvent *E) {
  if (Watched == eFingerprint && (E->type() == QEvent::MouseButtonPress || E->type() == QEvent::MouseButtonRelease)) {
    // The line edit handles the event first, since its own handling of a click moves the cursor
    // and drops the selection; selectAll then has the last word. Calling event() directly bypasses
    // this filter, and returning true keeps the event from being delivered a second time.
    eFingerprint->event(E);
    eFingerprint->selectAll();
    return true;
  }
  return TBasicForm::eventFilter(Watched, E);
}

void TPgpKeyPropsForm::PgpShowKeyTrust() {
  FShowing = true;
  const bool secret = FKey.F_sec != nullptr;
  const int validity = FKey.Validity();
  pbValidity->setValue(validity > 0 ? 1 : 0);
  lValidity->setText(validity >= 1 ? QStringLiteral("Complete") : QStringLiteral("Invalid"));
  int index = FKey.TrustIndex();
  bChangePass->setVisible(secret);
  cbImplicit->setVisible(secret);
  // Without the secret half there is no implicit trust, so an index of 3 is shown as 2,
  // "Complete". With it, 3 ticks the implicit box and locks the slider and the disabled box.
  if (!secret && index > 2) index = 2;
  if (secret && index == 3) {
    cbImplicit->setChecked(true);
    tbTrust->setEnabled(false);
    cbDisabled->setEnabled(false);
    cbDisabled->setChecked(false);
  } else {
    cbImplicit->setChecked(false);
    tbTrust->setEnabled(true);
    cbDisabled->setEnabled(true);
  }
  if (cbDisabled->isEnabled()) cbDisabled->setChecked((FKey.Trust & PgpTrustDisabled) != 0);
  lTrust->setText(QString::fromLatin1(kTrustTexts[index < 0 ? 0 : index]));
  tbTrust->setValue(index > 2 ? 2 : index < 0 ? 0 : index);
  FShowing = false;
}

void TPgpKeyPropsForm::ChangePassphrase() {
  hide();
  // The dialog is hidden while the pass phrases are asked for and closes afterwards even if the
  // user cancels; the result is kept for PgpShowKeyProperties.
  PassPhraseChanged = PgpChangePassphrase(FKey, [this](std::string &P) { return NewPassPhraseDialog()(this, P); });
  accept();
}

bool PgpShowKeyProperties(QWidget *Owner, TpgpKey &Key, const std::function<void()> &ListChanged) {
  std::unique_ptr<TPgpKeyPropsForm> f(TBasicForm::CreateForm<TPgpKeyPropsForm>(Owner, Key));
  f->ListChanged = ListChanged;
  f->exec();
  // The result of exec() does not matter here, because the trust edits are already in the key
  // however the dialog was closed.
  return f->TrustChanged() || f->PassPhraseChanged;
}
