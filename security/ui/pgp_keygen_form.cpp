/*
 * Leads the user through eight pages that collect a name, a key size, an expiry, a pass phrase and
 * random input, and then generates an OpenPGP key pair. Next checks the current page and stores
 * its values in KeySize and Exp before it moves on, while the event filter gathers random units on
 * whatever page is open. Generate runs on the same thread with the buttons locked by FGenerating,
 * and leaves the pair in Result with HaveResult set. PgpStartKeyGeneration adds the pair to the
 * keyring after Finish, while the form still exists, because the destructor wipes the secret key.
 */
#include "security/ui/pgp_keygen_form.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QTimeZone>
#include <QVBoxLayout>

#include <fstream>
#include <memory>

#include "crypto/pkcs_objects.h"
#include "crypto/random_gen.h"
#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_crypto.h"
#include "security/openpgp/engine/pgp_engine_host.h"
#include "security/openpgp/engine/pgp_passphrase.h"

namespace {

// Runs parallel to the radio buttons in rbSize; -1 marks the custom choice, whose size is read
// from eCustom.
constexpr int kSizes[] = {768, 1024, 1536, 2048, -1};

QLabel *Text(QWidget *Page, const char *S) {
  auto *l = new QLabel(QString::fromUtf8(S), Page);
  l->setWordWrap(true);
  return l;
}

// Works in UTC, like the expiry time computed in Next, so the preset date and the check against
// PgpNow agree on the day.
QDate DateOf(std::int64_t Unix) { return QDateTime::fromSecsSinceEpoch(Unix, Qt::UTC).date(); }

}  // namespace

TPgpKeyGenForm::TPgpKeyGenForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("OpenPGP Key Generation Wizard"));
  auto *top = new QVBoxLayout(this);
  Book = new QStackedWidget(this);
  top->addWidget(Book);
  // A page's index is its order of creation here. ShowPage, UpdateButtons, Back and Next use these
  // numbers, so a page put in between shifts them all.
  auto page = [this] {
    auto *w = new QWidget(Book);
    new QVBoxLayout(w);
    Book->addWidget(w);
    return w;
  };
  // The cast relies on the QVBoxLayout that the page lambda gives every page.
  auto add = [](QWidget *Page, QWidget *W) { static_cast<QVBoxLayout *>(Page->layout())->addWidget(W); };
  // 0: introduction.
  QWidget *p0 = page();
  add(p0, Text(p0, "This wizard creates your OpenPGP key pair: a public key that others use to encrypt messages "
                   "to you and to check your signatures, and a private key that only you have, protected by a "
                   "pass phrase, with which Pellam decrypts and signs your messages."));
  // 1: name and address.
  QWidget *p1 = page();
  auto *f1 = new QFormLayout;
  eName = new QLineEdit(p1);
  eMail = new QLineEdit(p1);
  f1->addRow(QStringLiteral("&Full name:"), eName);
  f1->addRow(QStringLiteral("&E-mail address:"), eMail);
  static_cast<QVBoxLayout *>(p1->layout())->addLayout(f1);
  {
    std::u16string name, address;
    // The hook fills in the account's name and address. It is called while the form is being
    // built, so it has to be set before that; the default leaves both fields empty.
    AccountIdentity()(name, address);
    eName->setText(QString::fromStdU16String(name));
    eMail->setText(QString::fromStdU16String(address));
  }
  // 2: key size.
  QWidget *p2 = page();
  add(p2, Text(p2, "Key pair size"));
  // Must keep the order of kSizes, since Next turns the index of the checked button into a size.
  const char *const sizeTexts[] = {"768", "1024", "1536", "2048", "Custom (384-4096 bits)"};
  for (std::size_t i = 0; i < rbSize.size(); ++i) {
    rbSize[i] = new QRadioButton(QString::fromLatin1(sizeTexts[i]), p2);
    add(p2, rbSize[i]);
  }
  eCustom = new QLineEdit(p2);
  eCustom->setMaxLength(4);
  eCustom->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), eCustom));
  eCustom->setEnabled(false);
  add(p2, eCustom);
  add(p2, Text(p2, "Larger keys are slower to use but harder to break."));
  rbSize[3]->setChecked(true);  // 2048 bits unless the user chooses otherwise
  connect(rbSize[4], &QRadioButton::toggled, eCustom, &QLineEdit::setEnabled);
  // 3: expiry.
  QWidget *p3 = page();
  add(p3, Text(p3, "Key Expiration"));
  // Qt makes radio buttons with the same parent exclusive, so this pair on its own page does not
  // interfere with the size buttons.
  rbExpires = new QRadioButton(QStringLiteral("Key pair &expires on"), p3);
  DTPick = new QDateEdit(p3);
  DTPick->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  DTPick->setCalendarPopup(true);
  rbNever = new QRadioButton(QStringLiteral("Key pair ne&ver expires (not recommended)"), p3);
  add(p3, rbExpires);
  add(p3, DTPick);
  add(p3, rbNever);
  rbExpires->setChecked(true);
  connect(rbExpires, &QRadioButton::toggled, DTPick, &QDateEdit::setEnabled);
  DTPick->setDate(DateOf(PgpNow()).addYears(1));
  // 4: pass phrase.
  QWidget *p4 = page();
  auto *f4 = new QFormLayout;
  ePass = new QLineEdit(p4);
  eConf = new QLineEdit(p4);
  for (QLineEdit *e : {ePass, eConf}) {
    e->setEchoMode(QLineEdit::Password);
    // The same limit of 70 characters as in the dialog that changes a pass phrase, so a phrase
    // chosen here can be typed there too.
    e->setMaxLength(70);
  }
  f4->addRow(QStringLiteral("Passphrase:"), ePass);
  f4->addRow(QStringLiteral("Confirmation:"), eConf);
  static_cast<QVBoxLayout *>(p4->layout())->addLayout(f4);
  add(p4, Text(p4, "A good pass phrase is long, mixes words, digits and signs, and is not found in any book."));
  // 5: random data.
  QWidget *p5 = page();
  add(p5, Text(p5, "Random data collected:"));
  pbRandom = new QProgressBar(p5);
  pbRandom->setRange(0, 100);
  pbRandom->setValue(0);
  add(p5, pbRandom);
  add(p5, Text(p5, "Type on the keyboard or move the mouse over this window until the bar is full."));
  bLoadRandom = new QPushButton(QStringLiteral("Load Random Data"), p5);
  add(p5, bLoadRandom);
  lPressNext = Text(p5, "Press Next to continue.");
  lPressNext->setVisible(false);
  add(p5, lPressNext);
  // 6: generation.
  QWidget *p6 = page();
  add(p6, Text(p6, "Pellam is now generating your new OpenPGP key pair.  This could take several minutes.  Please be "
                   "patient."));
  lProgress = Text(p6, "");
  add(p6, lProgress);
  // 7: done.
  QWidget *p7 = page();
  add(p7, Text(p7, "Congratulations!  You have just generated a OpenPGP key pair!"));
  add(p7, Text(p7, "You will now be able to receive secure messages and sign documents."));
  lDone = Text(p7, "Click Finish below to add your new key to your keyring!");
  add(p7, lDone);

  auto *row = new QHBoxLayout;
  row->addStretch();
  bBack = new QPushButton(QStringLiteral("<   &Back"), this);
  bNext = new QPushButton(QStringLiteral("&Next   >"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  row->addWidget(bBack);
  row->addWidget(bNext);
  row->addWidget(bCancel);
  top->addLayout(row);
  connect(bBack, &QPushButton::clicked, this, &TPgpKeyGenForm::Back);
  connect(bNext, &QPushButton::clicked, this, &TPgpKeyGenForm::Next);
  connect(bCancel, &QPushButton::clicked, this, &TPgpKeyGenForm::reject);
  connect(bLoadRandom, &QPushButton::clicked, this, [this] {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Load Random Data from Files"));
    std::int64_t total = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The files go straight into the random pool and do not move the progress bar; the 100 units
    // from keys and mouse are still needed. Files that give no positive count are left out of the
    // total.
    for (const QString &f : files) {
      const std::int64_t n = PgpRandom().LoadFileW(f.toStdU16String(), -1);
      if (n > 0) total += n;
    }
    QApplication::restoreOverrideCursor();
    if (!files.isEmpty())
      InfoBox(Utf8ToUtf16(std::to_string(total) + " bytes from " + std::to_string(files.size()) +
                          " file(s) added to OpenPGP random pool"));
  });

  // Every key stroke and mouse move in the wizard is a unit of random data.
  setMouseTracking(true);
  installEventFilter(this);
  // Must come after all pages and buttons are built, because findChildren sees only the widgets
  // that exist now. Without tracking, Qt reports mouse moves only while a button is held down.
  for (QWidget *w : findChildren<QWidget *>()) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  ShowPage(0);
}

// Runs however the wizard ends, so neither the collected random bytes nor the secret key stay in
// the form's memory.
TPgpKeyGenForm::~TPgpKeyGenForm() {
  WipeSecretMemory(RandData.data(), RandData.size());
  Result.Sec.Wipe();
}

// Observes key presses and mouse moves and passes each event on to the base class, so typing and
// clicking work as usual.
bool TPgpKeyGenForm::eventFilter(QObject *Watched, QEvent *E) {
  const std::uint16_t tick = static_cast<std::uint16_t>(GetTickCount64());
  if (E->type() != QEvent::KeyPress && E->type() != QEvent::MouseMove) return TBasicForm::eventFilter(Watched, E);
  // An event that travels up to the parents counts once.
  if (E == FLastEvent && E->type() == FLastType) return TBasicForm::eventFilter(Watched, E);
  FLastEvent = E;
  FLastType = E->type();
  if (E->type() == QEvent::KeyPress) {
    // Only the low 16 bits of the key code are kept: Key_A, 0x41, gives the bytes 0x41 and 0, and
    // Key_Return, 0x01000004, gives 4 and 0.
    const auto key = static_cast<std::uint16_t>(static_cast<QKeyEvent *>(E)->key());
    AddRandomUnit(tick, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8));
  } else if (E->type() == QEvent::MouseMove) {
    // A mouse move passed to a parent is a new event at the same place and time.
    const auto *m = static_cast<QMouseEvent *>(E);
    const QPoint global = m->globalPosition().toPoint();
    if (global == FLastMousePos && m->timestamp() == FLastMouseTime) return TBasicForm::eventFilter(Watched, E);
    FLastMousePos = global;
    FLastMouseTime = m->timestamp();
    const QPoint p = m->position().toPoint();
    // Takes the low byte of each coordinate within the widget, so x = 300 gives 44.
    AddRandomUnit(tick, static_cast<std::uint8_t>(p.x()), static_cast<std::uint8_t>(p.y()));
  }
  return TBasicForm::eventFilter(Watched, E);
}

// Stores one unit of four bytes, the tick with its low byte first and then B and C. Unit 99 fills
// bytes 396 to 399; later input is dropped, so the buffer is not overrun.
void TPgpKeyGenForm::AddRandomUnit(std::uint16_t Tick, std::uint8_t B, std::uint8_t C) {
  if (RandUnits >= 100) return;
  std::uint8_t *u = RandData.data() + RandUnits * 4;
  u[0] = static_cast<std::uint8_t>(Tick);
  u[1] = static_cast<std::uint8_t>(Tick >> 8);
  u[2] = B;
  u[3] = C;
  ++RandUnits;
  pbRandom->setValue(RandUnits);
  if (RandUnits == 100) {
    lPressNext->setVisible(true);
    UpdateButtons();
    // The units may fill up while the user is still typing on an earlier page, where moving the
    // focus would interrupt the entry.
    if (Page() == 5) bNext->setFocus();
  }
}

void TPgpKeyGenForm::ShowPage(int P) {
  Book->setCurrentIndex(P);
  bNext->setText(P == 7 ? QStringLiteral("&Finish") : QStringLiteral("&Next   >"));
  UpdateButtons();
}

void TPgpKeyGenForm::UpdateButtons() {
  const int p = Page();
  bBack->setEnabled(!FGenerating && p >= 1 && p <= 6);
  // The random page lets the user go on only with all 100 units, and the generation page is left
  // by Generate alone.
  bNext->setEnabled(!FGenerating && p != 6 && (p != 5 || RandUnits >= 100));
  bCancel->setEnabled(!FGenerating);
}

void TPgpKeyGenForm::Back() {
  if (FGenerating || Page() == 0) return;
  ShowPage(Page() == 7 ? 4 : Page() - 1);
}

// Checks the page on show and either goes on or returns with the page unchanged, so a later page
// can rely on the values of the earlier ones.
void TPgpKeyGenForm::Next() {
  switch (Page()) {
    case 0:
      ShowPage(1);
      eName->setFocus();
      return;
    case 1:
      if (eName->text().trimmed().isEmpty() || eMail->text().trimmed().isEmpty()) {
        ErrorBox(u"Each key must have an associated name and e-mail address. You must enter a name and e-mail before "
                 u"continuing with key generation.");
        return;
      }
      ShowPage(2);
      return;
    case 2: {
      KeySize = -1;
      for (std::size_t i = 0; i < rbSize.size(); ++i)
        if (rbSize[i]->isChecked()) KeySize = kSizes[i];
      if (KeySize == -1) {
        bool number = false;
        const int v = eCustom->text().toInt(&number);
        // The validator lets only digits through, so this is the empty field; the cursor goes
        // there without a message.
        if (!number) {
          eCustom->setFocus();
          return;
        }
        // For a custom size, 383 is refused, 384 to 767 need a confirmation, 768 to 4096 are taken
        // as they are and 4097 is refused.
        if (v <= 383) {
          ErrorBox(u"OpenPGP keys smaller than 384 bits are not currently supported");
          eCustom->setFocus();
          return;
        }
        if (v <= 767 &&
            !AskYesNoWarning(u"It is recommended that all keys are generated with a size of at least 768 bits. "
                             u"Smaller key sizes are not considered secure by today's standards.\r\n\r\nProceed "
                             u"using unrecommended key size?"))
          return;
        if (v > 4096) {
          ErrorBox(u"OpenPGP keys larger than 4096 bits are not currently supported");
          return;
        }
        KeySize = v;
      }
      ShowPage(3);
      return;
    }
    case 3: {
      // An expiry of 0 stands for a key that never expires.
      Exp = 0;
      if (rbExpires->isChecked()) {
        const QDate d = DTPick->date();
        if (!d.isValid()) {
          ErrorBox(u"Invalid date: " + DTPick->text().toStdU16String());
          return;
        }
        if (d.year() < 1990 || d.year() > 2030) {
          ErrorBox(u"This version of Pellam only supports key expiration date between 1990 and 2030 years.\r\n\r\n"
                   u"Please ensure that your selection is within this range.");
          return;
        }
        // The key lasts to the last second of the chosen day in UTC, so today's date still passes
        // the check below.
        Exp = QDateTime(d, QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
        if (Exp < PgpNow()) {
          ErrorBox(u"You cannot set expiration date before the current date");
          return;
        }
      }
      ShowPage(4);
      ePass->setFocus();
      return;
    }
    case 4:
      if (ePass->text() != eConf->text()) {
        ErrorBox(u"The confirmation pass phrase did not match the original");
        return;
      }
      ShowPage(5);
      // Typing on the earlier pages may already have filled the units; then the random page is
      // skipped. The units are also kept after a failed generation, so a second try starts at once
      // from here.
      if (RandUnits >= 100) Generate();
      return;
    case 5:
      Generate();
      return;
    case 7: accept(); return;
    default: return;
  }
}

// Makes the key pair from the values that Next has checked. An empty error text means success; a
// text or an exception leads back to the pass phrase page.
void TPgpKeyGenForm::Generate() {
  if (FGenerating) return;
  ShowPage(6);
  FGenerating = true;
  // ShowPage has set the buttons while FGenerating was still false, so they are set again to lock
  // Back and Cancel.
  UpdateButtons();
  lProgress->setText(QStringLiteral("Generating the key pair ..."));
  // The page is painted before the generation holds the thread.
  if (isVisible()) repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  PgpLoadRandomSeed();
  // 397 of the 400 collected bytes, as the key files of the older program were made.
  PgpRandom().RandSeed(RandData.data(), 397);
  QString pass = ePass->text();
  std::u16string wide = pass.toStdU16String();
  // Uses the same code page as the dialog that changes a pass phrase, so the same characters give
  // the same bytes in both places. The name and address below are passed as UTF-8.
  std::string phrase = UnicodeToCodePage(wide, LegacyAnsiCodePage());
  WipeString(wide);
  pass.fill(QChar(u'\0'));
  std::string error;
  try {
    error = PgpGenerateKeyPair(KeySize, Exp, eName->text().trimmed().toStdString(),
                               eMail->text().trimmed().toStdString(), phrase, PgpNow(), Result);
  } catch (const std::exception &e) {
    WriteExLog(u"pgpkeygen", u"Generate", &e);
    error = e.what();
  }
  // Stands after the catch block, so the phrase is wiped after a reported error too.
  WipeString(phrase);
  QApplication::restoreOverrideCursor();
  // Cleared before ShowPage is called below, because UpdateButtons keeps all three buttons
  // disabled while it is set.
  FGenerating = false;
  if (!error.empty()) {
    // Back to the pass phrase, with Back and Cancel usable again.
    ErrorBox(Utf8ToUtf16(error));
    ShowPage(4);
    return;
  }
  HaveResult = true;
  ePass->clear();
  eConf->clear();
  ShowPage(7);
}

// Escape and the window's close button also end up here, and disabling bCancel does not stop them;
// during generation they only beep.
void TPgpKeyGenForm::reject() {
  if (FGenerating) {
    QApplication::beep();
    return;
  }
  TBasicForm::reject();
}

std::function<void(std::u16string &, std::u16string &)> &TPgpKeyGenForm::AccountIdentity() {
  static std::function<void(std::u16string &, std::u16string &)> F = [](std::u16string &, std::u16string &) {};
  return F;
}

bool PgpStartKeyGeneration(QWidget *Owner) {
  std::unique_ptr<TPgpKeyGenForm> f(TBasicForm::CreateForm<TPgpKeyGenForm>(Owner));
  // Both are required: the user pressed Finish, and a generation has really filled Result.
  // Cancelling on the last page therefore drops the new key.
  if (f->exec() != QDialog::Accepted || !f->HaveResult) return false;
  PgpAddNewKeyPair(f->Result.Pub, f->Result.Sec, f->Result.UserId, f->Result.Sig);
  return true;
}
