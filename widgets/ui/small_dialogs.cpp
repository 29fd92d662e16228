/*
 * Builds four small windows in code and opens the tip window and the menu navigator on demand. The
 * tip form reads the workplace settings and the tips when created, steps through them with a
 * cursor and writes the settings back on closing; ShowTipOfTheDay keeps to one such window at a
 * time through a shared guarded pointer. The error list starts its closing timer in its
 * constructor, while the radio question leaves that to its caller. The hint and radio dialogs just
 * hold the user's choices, for their callers to fill in and read.
 */
#include "widgets/ui/small_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/workplace_settings.h"
#include "foundation/system_info.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

QPushButton *Button(QWidget *Parent, const char *Name, const char *Text) {
  auto *b = new QPushButton(QString::fromUtf8(Text), Parent);
  b->setObjectName(QString::fromUtf8(Name));
  return b;
}

// The window deletes itself on closing and the QPointer then turns null, which lets
// ShowTipOfTheDay tell an open window from none.
QPointer<TTipperForm> &TipWindow() {
  static QPointer<TTipperForm> w;
  return w;
}

}  // namespace

// ---- tip of the day

std::function<void(bool)> TTipperForm::OnCommandState;

TTipperForm::TTipperForm(QWidget *Owner, std::u16string TipsFile, std::function<TDateTime()> Now)
    : TBasicForm(Owner), fNow(std::move(Now)) {
  setObjectName(QStringLiteral("TipperForm"));
  setWindowTitle(QStringLiteral("The Tip Of The Day"));
  // A window of its own on the task bar.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose, true);
  // Closing the tip never ends the program, also when it is the only window
  // shown (the main window still hidden at the start, or in the tray).
  setAttribute(Qt::WA_QuitOnClose, false);
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  panel->setPalette(pal);
  auto *panelTip = new QWidget(panel);
  panelTip->setObjectName(QStringLiteral("PanelTip"));
  Image1 = new QLabel(panelTip);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  lDidYou = new QLabel(QStringLiteral("Did you know..."), panelTip);
  lDidYou->setObjectName(QStringLiteral("lDidYou"));
  QFont big = lDidYou->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.4);
  lDidYou->setFont(big);
  auto *tipRow = new QHBoxLayout(panelTip);
  tipRow->addWidget(Image1);
  tipRow->addWidget(lDidYou, 1);
  lHint = new QLabel(panel);
  lHint->setObjectName(QStringLiteral("lHint"));
  lHint->setWordWrap(true);
  lHint->setTextFormat(Qt::PlainText);  // "&" shown as it is
  lHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lHint->setMinimumSize(360, 120);
  auto *panelLayout = new QVBoxLayout(panel);
  panelLayout->addWidget(panelTip);
  panelLayout->addWidget(lHint, 1);
  cbTip = new QCheckBox(QStringLiteral("&Display The Tip Of The Day at startup"), this);
  cbTip->setObjectName(QStringLiteral("cbTip"));
  bPrev = Button(this, "bPrev", "&Previous tip");
  bNext = Button(this, "bNext", "&Next tip");
  bClose = Button(this, "bClose", "&Close");
  bClose->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cbTip);
  buttons->addStretch();
  buttons->addWidget(bPrev);
  buttons->addWidget(bNext);
  buttons->addWidget(bClose);
  auto *outer = new QVBoxLayout(this);
  outer->addWidget(panel, 1);
  outer->addLayout(buttons);
  connect(bNext, &QPushButton::clicked, this, [this] { Step(1); });
  connect(bPrev, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(bClose, &QPushButton::clicked, this, &QWidget::close);

  if (OnCommandState) OnCommandState(true);
  TWorkplaceSettings &ws = WorkplaceSettings();
  cbTip->setChecked(ws.ShowTips);
  Tips = LoadTips(TipsFile, GetProductName());
  // The cursor needs the number of tips, so they are loaded first; an empty list gives it a count
  // of 0.
  fCursor = TTipCursor(ws.NextTip, static_cast<int>(Tips.size()));
  ShowTip();
}

// Covers a window destroyed without a close event, for instance with its owner: the command is
// released, but the settings are not stored.
TTipperForm::~TTipperForm() {
  if (!Closed && OnCommandState) OnCommandState(false);
}

void TTipperForm::ShowTip() {
  if (fCursor.Current() < static_cast<int>(Tips.size()))
    lHint->setText(Q(Tips[static_cast<std::size_t>(fCursor.Current())]));
}

void TTipperForm::Step(int Tag) {
  const int before = fCursor.Current();
  fCursor.Move(Tag);
  if (fCursor.Current() == before) return;
  ShowTip();
  lHint->parentWidget()->update();
}

void TTipperForm::closeEvent(QCloseEvent *E) {
  // Close events can come more than once; the flag has the settings written a single time, and
  // tells the destructor that the command was already released.
  if (!Closed) {
    Closed = true;
    TWorkplaceSettings &ws = WorkplaceSettings();
    ws.NextTip = fCursor.NextToStore();
    ws.ShowTips = cbTip->isChecked();
    ws.TipShown = Utf8ToUtf16(TipDateText(fNow()));
    Tips.clear();
    if (OnCommandState) OnCommandState(false);
  }
  TBasicForm::closeEvent(E);
}

void ShowTipOfTheDay(bool Always) {
  const TWorkplaceSettings &ws = WorkplaceSettings();
  // Asked before looking for an open window, so a call that is not due does not bring that window
  // forward either.
  if (!TipOfTheDayDue(Always, ws.ShowTips, ws.TipShown, NowLocal())) return;
  QPointer<TTipperForm> &w = TipWindow();
  if (w) {
    w->raise();
    w->activateWindow();
    return;
  }
  w = TBasicForm::CreateForm<TTipperForm>();
  w->show();
}

// ---- error list

Tfm_Errtxt::Tfm_Errtxt(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("fm_Errtxt"));
  setWindowTitle(QStringLiteral("Errors"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose, true);
  sg_errs = new QTableWidget(0, 2, this);
  sg_errs->setObjectName(QStringLiteral("sg_errs"));
  sg_errs->horizontalHeader()->hide();
  sg_errs->verticalHeader()->hide();
  sg_errs->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg_errs->setShowGrid(true);
  sg_errs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg_errs->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(sg_errs);
  resize(429, 200);
  sg_errs->setColumnWidth(0, 100);
  sg_errs->setColumnWidth(1, std::max(0, 429 - 100 - 10));
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(6000);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The 6 seconds run from construction, so filling and showing the window come out of them.
  Timer1->start();
}

// Lines go in pairs: "a\r\nb\nc" splits into a, b and c, and 3 / 2 gives one row holding a and b;
// a last line without a partner is not shown.
void Tfm_Errtxt::SetData(const std::u16string &S) {
  std::vector<std::u16string> lines;
  std::u16string cur;
  for (std::size_t i = 0; i <= S.size(); ++i) {
    if (i == S.size() || S[i] == u'\n' || S[i] == u'\r') {
      // Steps over the "\n" of a "\r\n", so the pair counts as one break and not as a line plus a
      // blank one.
      if (i < S.size() && S[i] == u'\r' && i + 1 < S.size() && S[i + 1] == u'\n') ++i;
      // Blank lines inside the text are kept because they hold a column's place; at the end of the
      // text only a non-empty rest is added, so a closing line break adds no line.
      if (i < S.size() || !cur.empty()) lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(S[i]);
    }
  }
  const int rows = static_cast<int>(lines.size()) / 2;
  sg_errs->setRowCount(rows);
  for (int i = 0; i < rows * 2; ++i)
    sg_errs->setItem(i / 2, i % 2, new QTableWidgetItem(Q(lines[static_cast<std::size_t>(i)])));
  const int rowHeight = sg_errs->verticalHeader()->defaultSectionSize();
  const int around = height() - sg_errs->height();
  // One row more than filled is reckoned, each with 3 extra pixels: two rows at a height of 30
  // give 3 * 33 = 99, plus what surrounds the table.
  resize(429, (rows + 1) * (rowHeight + 3) + around);
  if (QScreen *s = screen()) {
    const QRect a = s->availableGeometry();
    // Runs after the resize since it uses the new size: 10 pixels from the right, and a quarter of
    // the free height down, so a window 200 high on 1000 gives (1000 - 200) / 4 = 200 from the
    // top.
    move(a.right() - 10 - width(), a.top() + (a.height() - height()) / 4);
  }
}

void Tfm_Errtxt::Timer1Timer() { close(); }

// ---- hint settings

TFm_HintSelector::TFm_HintSelector(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("Fm_HintSelector"));
  setWindowTitle(QStringLiteral("Hint setup"));
  // The dialog is deleted once it ends, also after exec(), so its fields must be read before that,
  // for example when accepted is emitted.
  setAttribute(Qt::WA_DeleteOnClose, true);
  auto *form = new QFormLayout;
  // Adds one row per call, so the call order is the order on screen. The range comes before the
  // value because setValue cuts to the current range: 500 set first would be held to the default
  // maximum of 99.
  auto spin = [&](const char *Name, const char *Label, int Min, int Max, int Value) {
    auto *s = new QSpinBox(this);
    s->setObjectName(QString::fromUtf8(Name));
    s->setRange(Min, Max);
    s->setValue(Value);
    auto *l = new QLabel(QString::fromUtf8(Label), this);
    l->setBuddy(s);
    form->addRow(l, s);
    return std::pair{s, l};
  };
  eHtmlHintWaitBeforeShow = spin("eHtmlHintWaitBeforeShow", "Show hint after (1/10 sec)", 1, 100, 10).first;
  eHtmlHintTimeBeforeHide = spin("eHtmlHintTimeBeforeHide", "Hide hint after (1/10 sec)", 1, 100, 10).first;
  eHtmlHintHideDistance =
      spin("eHtmlHintHideDistance", "Hide hint when distance from mouse pointer is (pixels)", 50, 400, 50).first;
  eHtmlHintMaxWidth = spin("eHtmlHintMaxWidth", "Maximum hint width", 300, 1000, 300).first;
  eHtmlHintMaxHeight = spin("eHtmlHintMaxHeight", "Maximum hint height", 0, 100000, 0).first;
  sb_AutoOpenUrl = new QCheckBox(QStringLiteral("&Open URL on mouse pointer over"), this);
  sb_AutoOpenUrl->setObjectName(QStringLiteral("sb_AutoOpenUrl"));
  form->addRow(sb_AutoOpenUrl);
  cb_openurlpart = new QComboBox(this);
  cb_openurlpart->setObjectName(QStringLiteral("cb_openurlpart"));
  cb_openurlpart->addItems({QStringLiteral("Any part"), QStringLiteral("Left part"), QStringLiteral("Right part")});
  lOpenUrlPart = new QLabel(QStringLiteral("URL part "), this);
  lOpenUrlPart->setBuddy(cb_openurlpart);
  form->addRow(lOpenUrlPart, cb_openurlpart);
  auto wait = spin("e_waitbefoopenurl", "Wait before open URL (1/10 sec)", 0, 100, 16);
  e_waitbefoopenurl = wait.first;
  lWaitBeforeOpenUrl = wait.second;
  cbHtmlHintMoveOnMouse = new QCheckBox(QStringLiteral("Snap hint to cursor when moving right (Ctrl by default)"), this);
  cbHtmlHintMoveOnMouse->setObjectName(QStringLiteral("cbHtmlHintMoveOnMouse"));
  form->addRow(cbHtmlHintMoveOnMouse);
  auto *ok = Button(this, "bOK", "&OK");
  ok->setDefault(true);
  auto *cancel = Button(this, "bCancel", "Cancel");
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *outer = new QVBoxLayout(this);
  outer->addLayout(form);
  outer->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Clicked by the user and set by the caller alike.
  connect(sb_AutoOpenUrl, &QCheckBox::toggled, this, [this] { UpdateUrlControls(); });
  // toggled comes only on a change, and the box starts unchecked, so this first call is what
  // disables the URL controls.
  UpdateUrlControls();
}

void TFm_HintSelector::UpdateUrlControls() {
  const bool on = sb_AutoOpenUrl->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{lOpenUrlPart, cb_openurlpart, lWaitBeforeOpenUrl, e_waitbefoopenurl})
    w->setEnabled(on);
}

// ---- radio query

TRadioCheckQuery::TRadioCheckQuery(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("RadioCheckQuery"));
  setWindowTitle(QStringLiteral("Pellam"));
  // Owned by nobody: a task-bar button of its own.
  if (!Owner) setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lbCaption = new QLabel(this);
  lbCaption->setObjectName(QStringLiteral("lbCaption"));
  lbCaption->setWordWrap(true);
  cbRadio = new QGroupBox(this);
  cbRadio->setObjectName(QStringLiteral("cbRadio"));
  fRadioLayout = new QVBoxLayout(cbRadio);
  fGroup = new QButtonGroup(this);
  cbBox = new QCheckBox(this);
  cbBox->setObjectName(QStringLiteral("cbBox"));
  cbBox->setChecked(true);
  bOK = Button(this, "bOK", "&OK");
  bOK->setDefault(true);
  bCancel = Button(this, "bCancel", "Cancel");
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  auto *outer = new QVBoxLayout(this);
  outer->addWidget(lbCaption);
  outer->addWidget(cbRadio);
  outer->addWidget(cbBox);
  outer->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  tmClose = new QTimer(this);
  tmClose->setObjectName(QStringLiteral("tmClose"));
  tmClose->setInterval(60000);
  tmClose->setSingleShot(true);
  connect(tmClose, &QTimer::timeout, this, [this] { tmCloseTimer(); });
}

void TRadioCheckQuery::SetItems(const std::vector<std::u16string> &Items) {
  // buttons() returns a list of its own, so removing from the group inside the loop is allowed.
  // Deleting a button also takes it out of the layout.
  for (QAbstractButton *b : fGroup->buttons()) {
    fGroup->removeButton(b);
    delete b;
  }
  int id = 0;
  for (const std::u16string &t : Items) {
    auto *r = new QRadioButton(Q(t), cbRadio);
    // Ids count from 0 in the order of Items, which makes checkedId the item's position; ids
    // chosen by QButtonGroup would be negative.
    fGroup->addButton(r, id++);
    fRadioLayout->addWidget(r);
  }
}

int TRadioCheckQuery::ItemIndex() const { return fGroup->checkedId(); }

void TRadioCheckQuery::SetItemIndex(int I) {
  // An index without a button, such as -1, changes nothing; it does not clear the present choice.
  if (QAbstractButton *b = fGroup->button(I)) b->setChecked(true);
}

void TRadioCheckQuery::tmCloseTimer() {
  // The timer is single-shot, so the stop matters when this is called directly while it still
  // runs.
  tmClose->stop();
  // Closing ends the modal loop as cancelled.
  reject();
}

// ---- menu navigator

void ShowMenuNavigator(TMenuNavigator *Navigator, QPointer<TSearchForm> &Watcher, QWidget *Form) {
  // A navigator without a button counts as none. Clicking takes the same way as the user's own
  // click, and Watcher is not used then.
  if (Navigator && Navigator->Button()) {
    Navigator->Button()->click();
    return;
  }
  OpenMenuNavigatorWindow(Form, Watcher);
}
