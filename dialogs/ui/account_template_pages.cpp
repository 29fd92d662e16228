/*
 * Builds the template pages and the postponement list into sheets the window supplies, and moves
 * their values from and to a TAccountEditForm. One TFr_Template serves all the template positions:
 * fTemplates holds the texts and fCurTplPos the position shown, -1 for none. An edited text goes
 * back to the array before the editor moves and again in Take. The postponement rows have no
 * second copy, as the list items are the data until Take reads them. Fill hides the editor, so
 * PageShown has to follow it before a template is visible.
 */
#include "dialogs/ui/account_template_pages.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "dialogs/ui/small_controls.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account_settings.h"
#include "msgformat/charset_registry.h"
#include "net/ui/message_delay_dialog.h"
#include "templates/ui/qt_templates_editor.h"
#include "templates/ui/template_frame.h"
#include "widgets/ui/small_controls.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string W(const QString &S) { return S.toStdU16String(); }

// The cast is unchecked: a sheet must arrive with a QVBoxLayout already set.
QVBoxLayout *Column(QWidget *Sheet) { return static_cast<QVBoxLayout *>(Sheet->layout()); }

// Several callers drop the returned pointer, so the object name is then the only handle on the
// box. Renaming one breaks lookups by that name.
QCheckBox *Box(QWidget *Sheet, const char *Name, const QString &Caption) {
  auto *b = new QCheckBox(Caption, Sheet);
  b->setObjectName(Name);
  Column(Sheet)->addWidget(b);
  return b;
}

// A choice named Name on a labelled row of Sheet.
QComboBox *Choice(QWidget *Sheet, const char *Name, const QString &Caption) {
  auto *combo = new QComboBox(Sheet);
  combo->setObjectName(Name);
  auto *form = new QFormLayout;
  form->addRow(Caption, combo);
  Column(Sheet)->addLayout(form);
  return combo;
}

// The panel a template page hosts the editor in, with the page's restore button under it.
QWidget *TemplatePanel(QWidget *Sheet, QPushButton *&Restore) {
  // The panel's layout stays empty until ShowTemplatePane puts the editor in it. Stretch 1 gives
  // the panel the spare height, which leaves the button at its natural size below.
  auto *panel = new QWidget(Sheet);
  auto *l = new QVBoxLayout(panel);
  l->setContentsMargins(0, 0, 0, 0);
  Column(Sheet)->addWidget(panel, 1);
  Restore = new QPushButton(QObject::tr("&Restore Default Template"), Sheet);
  Column(Sheet)->addWidget(Restore, 0, Qt::AlignLeft);
  return panel;
}

}  // namespace

// Sheets is indexed without a range check, so it must reach the highest page number used below.
// User is kept and called when an account is needed, not once here.
TAccountTemplatePages::TAccountTemplatePages(QWidget *Owner, const std::vector<QWidget *> &Sheets,
                                             QWidget *PostponedSheet, std::function<TUser *()> User)
    : QObject(Owner), fUser(std::move(User)) {
  auto sheet = [&](int Page) { return Sheets[static_cast<std::size_t>(Page)]; };
  // Templates: what the pages below are for, and the quick templates.
  {
    QWidget *s = sheet(apTemplates);
    auto *text = new QLabel(Q(GetLngString(6420)), s);
    text->setObjectName("lTemp");
    text->setWordWrap(true);
    Column(s)->addWidget(text);
    bQuick = new QPushButton(tr("Edit &Quick Templates..."), s);
    Column(s)->addWidget(bQuick, 0, Qt::AlignLeft);
    // The quick templates are written by their editor, whatever the window's end.
    EditQuickTemplates = [Owner](TUser *U) {
      // The editor runs inside a click handler, and exceptions must not pass through Qt's signal
      // delivery, so a standard one ends here in the log.
      try {
        TQTemplatesEditor editor(Owner);
        if (U) editor.SetUser(U);
        editor.exec();
        // The program's own quick templates window shows what changed.
        for (QWidget *w : QApplication::topLevelWidgets())
          if (auto *other = qobject_cast<TQTemplatesEditor *>(w); other && other != &editor) other->FillTree();
      } catch (const std::exception &e) {
        WriteExLog(u"UEdit", u"3", &e);
      }
    };
    // The hook is read at the click, so it can be replaced after construction; an empty one makes
    // the button do nothing.
    connect(bQuick, &QAbstractButton::clicked, this, [this] {
      if (EditQuickTemplates) EditQuickTemplates(fUser());
    });
  }
  // New message: the character set and the requests sent with it.
  {
    QWidget *s = sheet(apNewMsg);
    cbCharset = Choice(s, "cbCharset", tr("&Character set:"));
    Box(s, "cbRRQ", tr("&Receipt request"));
    Box(s, "cbRCR", tr("Reading Confirmation"));
    fTplPanes[atpNew] = TemplatePanel(s, bRestore[atpNew]);
  }
  // Reply: how quoted text is marked, and the subject's numbering.
  {
    QWidget *s = sheet(apReply);
    cbQuote = Choice(s, "cbQuote", tr("&Quotation prefix:"));
    // The item's index is the QuoteType value itself, 0 for "None" up to 5 for "Full name".
    // Reordering the items would change the meaning of stored settings.
    cbQuote->addItems(
        {tr("None"), tr("Initials"), tr("First name"), tr("Last Name"), tr("First initial"), tr("Full name")});
    Box(s, "cbNoFromInReply", tr("Do not use FROM name for REPLY-TO address"));
    Box(s, "cbReplyNumbering", tr("Use reply numbering in the subject line"));
    fTplPanes[atpReply] = TemplatePanel(s, bRestore[atpReply]);
  }
  {
    QWidget *s = sheet(apForward);
    Box(s, "cbMimeFwd", tr("Forward messages as attachments (&MIME standard)"));
    fTplPanes[atpForward] = TemplatePanel(s, bRestore[atpForward]);
  }
  // Reading confirmation: what happens to a confirmation asked for; one
  // that is ignored is never prompted for.
  {
    QWidget *s = sheet(apConfirm);
    auto *group = new QGroupBox(tr("Action"), s);
    auto *gl = new QHBoxLayout(group);
    auto *buttons = new QButtonGroup(group);
    const QString captions[] = {tr("&Put in Outbox"), tr("&Send immediately"), tr("&Edit"), tr("&Ignore")};
    for (int i = 0; i < 4; ++i) {
      // Position i doubles as the RCRAction value in Fill and Take, so the captions must stay in
      // the order of the rcra constants.
      rgRCRaction[static_cast<std::size_t>(i)] = new QRadioButton(captions[i], group);
      buttons->addButton(rgRCRaction[static_cast<std::size_t>(i)], i);
      gl->addWidget(rgRCRaction[static_cast<std::size_t>(i)]);
    }
    Column(s)->addWidget(group);
    cbRCRPrompt = Box(s, "cbRCRPrompt", tr("Prompt before the &Action"));
    connect(rgRCRaction[rcraIgnore], &QAbstractButton::toggled, cbRCRPrompt,
            [this](bool Ignore) { cbRCRPrompt->setEnabled(!Ignore); });
    fTplPanes[atpConfirm] = TemplatePanel(s, bRestore[atpConfirm]);
  }
  fTplPanes[atpSave] = TemplatePanel(sheet(apSaveTpl), bRestore[atpSave]);
  {
    QWidget *s = sheet(apQReply);
    auto *text = new QLabel(tr("This template is used for processing the text and address entered into Quick Reply "
                               "pane before sending the message out. Use the %QBODY macro for accessing Quick Reply "
                               "text and the %QTO macro to access the address chosen for Quick Reply"),
                            s);
    text->setWordWrap(true);
    Column(s)->addWidget(text);
    fTplPanes[atpQReply] = TemplatePanel(s, bRestore[atpQReply]);
  }
  for (int i = 0; i < atpCount; ++i) {
    bRestore[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("bRestoreTemplate%1").arg(i));
    // The default goes into the array even when another page's template is in the editor; the
    // editor is reloaded only when it shows this position. Clearing the modified mark keeps
    // TakeShownTemplate from writing the editor's text back over the default.
    connect(bRestore[static_cast<std::size_t>(i)], &QAbstractButton::clicked, this, [this, i] {
      fTemplates[static_cast<std::size_t>(i)] = DefaultAccountTemplate(i);
      if (fCurTplPos == i) {
        TplFrame->SetTextW(fTemplates[static_cast<std::size_t>(i)]);
        TplFrame->SetModified(false);
      }
    });
  }
  // The first parent is provisional, since ShowTemplatePane moves the editor. The panels must
  // exist by now.
  TplFrame = new TFr_Template(fTplPanes[atpNew]);
  TplFrame->setObjectName("TplFrame");
  TplFrame->OnUserNeeded = fUser;
  TplFrame->Init(false);
  TplFrame->hide();
  TplFrame->setEnabled(false);
  // Postponed Sending
  {
    QWidget *s = PostponedSheet;
    lPostponedSending = new QTreeWidget(s);
    lPostponedSending->setObjectName("lPostponedSending");
    lPostponedSending->setRootIsDecorated(false);
    lPostponedSending->setHeaderLabels({tr("Description"), tr("Parameter")});
    Column(s)->addWidget(lPostponedSending, 1);
    bAddPostponedSending = new QPushButton(tr("&Add"), s);
    bEditPostponedSending = new QPushButton(tr("&Edit"), s);
    bDeletePostponedSending = new QPushButton(tr("&Delete"), s);
    AddButtonRow(Column(s), {bAddPostponedSending, bEditPostponedSending, bDeletePostponedSending});
    connect(bAddPostponedSending, &QAbstractButton::clicked, this, [this] { AddPreset(); });
    connect(bEditPostponedSending, &QAbstractButton::clicked, this, [this] { EditPreset(); });
    connect(bDeletePostponedSending, &QAbstractButton::clicked, this, [this] { DeletePreset(); });
    // The same three commands on the list's context menu.
    lPostponedSending->setContextMenuPolicy(Qt::ActionsContextMenu);
    mNewCG = new QAction(bAddPostponedSending->text(), lPostponedSending);
    mEditCG = new QAction(bEditPostponedSending->text(), lPostponedSending);
    mDeleteCG = new QAction(bDeletePostponedSending->text(), lPostponedSending);
    lPostponedSending->addActions({mNewCG, mEditCG, mDeleteCG});
    connect(mNewCG, &QAction::triggered, this, [this] { AddPreset(); });
    connect(mEditCG, &QAction::triggered, this, [this] { EditPreset(); });
    connect(mDeleteCG, &QAction::triggered, this, [this] { DeletePreset(); });
    connect(lPostponedSending, &QTreeWidget::itemDoubleClicked, this, [this] { EditPreset(); });
    connect(lPostponedSending, &QTreeWidget::currentItemChanged, this, [this] { UpdatePresetButtons(); });
    UpdatePresetButtons();
  }
}

// Sets no check box's checked state; of the boxes, only cbRCRPrompt is touched, and only its
// enabled state.
void TAccountTemplatePages::Fill(const TAccountEditForm &Form) {
  // "Auto" and the offered character sets; the account's own is added when
  // it has a table that is not offered.
  cbCharset->clear();
  // "Auto" has to stay at index 0 without data: Take reads that index as no character set.
  cbCharset->addItem(Q(GetLngStringDef(3595, u"Auto")));
  FillXlatCombo(*cbCharset);
  int at = 0;
  if (!Form.DefCharset.empty()) {
    TXLATTables &tables = XlatTables();
    TAbstractXLAT *X = tables.GetXlatByName(Form.DefCharset);
    // Tables are compared, not names, so a stored "UTF-8" finds the item for "utf-8". The search
    // starts at 1 to pass over "Auto", and 0 means not found.
    for (int i = 1; i < cbCharset->count() && at == 0; ++i)
      if (tables.GetXlatByName(cbCharset->itemData(i).toString().toStdString()) == X) at = i;
    // A table that is not offered goes to the end: with 8 items present it becomes the ninth, at
    // index 8. A name without a table stays on "Auto", and so does the default table when it is
    // not offered.
    if (at == 0 && X && X != tables.DefaultXlat()) {
      cbCharset->addItem(Q(X->DisplayName()), QString::fromStdString(X->Charset));
      at = cbCharset->count() - 1;
    }
  }
  cbCharset->setCurrentIndex(at);
  // A value outside the list falls back to "None": with six items, 7 gives 0.
  cbQuote->setCurrentIndex(Form.QuoteType >= 0 && Form.QuoteType < cbQuote->count() ? Form.QuoteType : 0);
  // Checked before it serves as an array index; -1, for example, becomes rcraPut.
  const int action = Form.RCRAction >= rcraPut && Form.RCRAction <= rcraIgnore ? Form.RCRAction : rcraPut;
  rgRCRaction[static_cast<std::size_t>(action)]->setChecked(true);
  // The button emits toggled only on a change, so the box is set here as well for a button that
  // was already checked.
  cbRCRPrompt->setEnabled(action != rcraIgnore);
  fTemplates = Form.Templates;
  // Whatever the editor still holds is dropped, as it belongs to the earlier values. With -1 here,
  // showing the same page again loads the new text instead of returning early.
  fCurTplPos = -1;
  TplFrame->hide();
  TplFrame->setEnabled(false);
  lPostponedSending->clear();
  for (const TPostponedPreset &p : Form.Postponed)
    new QTreeWidgetItem(lPostponedSending, {Q(p.Description), Q(p.Parameter)});
  UpdatePresetButtons();
}

void TAccountTemplatePages::Take(TAccountEditForm &Form) {
  // The name comes from the item's data, so the stored spelling may change to that of the list.
  Form.DefCharset = cbCharset->currentIndex() > 0 ? cbCharset->currentData().toString().toStdString() : "";
  Form.QuoteType = cbQuote->currentIndex();
  Form.RCRAction = rcraPut;
  for (int i = 0; i < 4; ++i)
    if (rgRCRaction[static_cast<std::size_t>(i)]->isChecked()) Form.RCRAction = i;
  // Has to come before the copy below, or text typed on the page still open would be lost.
  TakeShownTemplate();
  Form.Templates = fTemplates;
  // Emptied first so that deleted rows do not survive; the order of the rows becomes the order in
  // the form.
  Form.Postponed.clear();
  for (int i = 0; i < lPostponedSending->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *item = lPostponedSending->topLevelItem(i);
    Form.Postponed.push_back({W(item->text(0)), W(item->text(1))});
  }
}

void TAccountTemplatePages::TakeShownTemplate() {
  // An unmodified template is left alone, so its line breaks stay exactly as they were loaded.
  if (fCurTplPos < 0 || !TplFrame->Modified()) return;
  // The editor gives LF; the stored templates have CR LF.
  std::u16string text;
  for (char16_t c : TplFrame->GetTextW()) {
    // Adds CR only where it is lacking: "a\nb" becomes "a\r\nb", while "a\r\nb" passes unchanged.
    // The empty test protects back() when the text starts with a line break.
    if (c == u'\n' && (text.empty() || text.back() != u'\r')) text += u'\r';
    text += c;
  }
  fTemplates[static_cast<std::size_t>(fCurTplPos)] = text;
  TplFrame->SetModified(false);
}

void TAccountTemplatePages::PageShown(int Page) { ShowTemplatePane(AccountTemplatePosOfPage(Page)); }

void TAccountTemplatePages::ShowTemplatePane(int Pos) {
  // Reloading the position already shown would replace unsaved typing with the older text in the
  // array.
  if (Pos == fCurTplPos) return;
  // Must run while fCurTplPos still names the old position, because the text is stored under it.
  TakeShownTemplate();
  if (Pos < 0 || Pos >= atpCount) {
    fCurTplPos = -1;
    TplFrame->hide();
    TplFrame->setEnabled(false);
    return;
  }
  fCurTplPos = Pos;
  QWidget *panel = fTplPanes[static_cast<std::size_t>(Pos)];
  // Changing the parent hides a widget in Qt, hence the show() at the end.
  TplFrame->setParent(panel);
  panel->layout()->addWidget(TplFrame);
  TplFrame->SetTextW(fTemplates[static_cast<std::size_t>(Pos)]);
  // Loading a text is not an edit; without this, leaving the page could rewrite an untouched
  // template.
  TplFrame->SetModified(false);
  TplFrame->setEnabled(true);
  TplFrame->show();
}

namespace {

// The postponement dialog as the presets use it: the user text named by the
// list's first column, the program's choice of the extended view.
void PrepareDelayDialog(TFmMessageDelay &D, const std::u16string &Text, const QString &Caption) {
  // Without a configuration or its options the dialog gets the plain view.
  TConfigDB *db = GetConfigDB();
  TMiscOptions *options = db ? db->MiscOptions() : nullptr;
  D.SetExtendDelay(options && options->ExtendDelay());
  D.OpenUserTxtBox();
  D.SetUserTxt(Text, W(Caption));
}

}  // namespace

void TAccountTemplatePages::AddPreset() {
  TFmMessageDelay d(lPostponedSending);
  PrepareDelayDialog(d, u"", lPostponedSending->headerItem()->text(0));
  if ((RunDelayDialog ? RunDelayDialog(d) : d.exec()) != QDialog::Accepted) return;
  const std::u16string spec = TrimW(d.GetStrInfo()), text = TrimW(d.GetUserTxt());
  // One filled field is enough for a row. A text of " D " with a blank specification gives the row
  // "D" with an empty parameter.
  if (spec.empty() && text.empty()) return;
  auto *item = new QTreeWidgetItem(lPostponedSending, {Q(text), Q(spec)});
  // Making the new row current also enables Edit and Delete, through currentItemChanged.
  lPostponedSending->setCurrentItem(item);
}

void TAccountTemplatePages::EditPreset() {
  QTreeWidgetItem *item = lPostponedSending->currentItem();
  // The double click and the menu lead here too, so the row is checked here and not left to the
  // button's state.
  if (!item) return;
  TFmMessageDelay d(lPostponedSending);
  d.SetStrInfo(W(item->text(1)));
  d.UpdateTemplateInputLine();
  PrepareDelayDialog(d, W(item->text(0)), lPostponedSending->headerItem()->text(0));
  if ((RunDelayDialog ? RunDelayDialog(d) : d.exec()) != QDialog::Accepted) return;
  // Accepting with both fields blank counts as a cancel and keeps the row.
  if (TrimW(d.GetUserTxt()).empty() && TrimW(d.GetStrInfo()).empty()) return;
  item->setText(0, Q(d.GetUserTxt()));
  item->setText(1, Q(d.GetStrInfo()));
}

void TAccountTemplatePages::DeletePreset() {
  QTreeWidgetItem *item = lPostponedSending->currentItem();
  // The question is asked only when there is a row to delete.
  if (!item || !AskYesNo(GetLngString(3060))) return;
  // The index must be read before the item is gone. The selection then stays at the same place or
  // moves to the new last row: of three rows, deleting index 2 selects min(2, 1) = 1, and deleting
  // index 0 selects 0.
  const int at = lPostponedSending->indexOfTopLevelItem(item);
  delete item;
  const int count = lPostponedSending->topLevelItemCount();
  if (count > 0) lPostponedSending->setCurrentItem(lPostponedSending->topLevelItem(std::min(at, count - 1)));
  // Called directly because setCurrentItem is skipped for an empty list and emits nothing for a
  // row that is already current.
  UpdatePresetButtons();
}

// Keeps the buttons and the menu actions in step; Add needs no row and stays enabled.
void TAccountTemplatePages::UpdatePresetButtons() {
  const bool selected = lPostponedSending->currentItem() != nullptr;
  bEditPostponedSending->setEnabled(selected);
  bDeletePostponedSending->setEnabled(selected);
  mEditCG->setEnabled(selected);
  mDeleteCG->setEnabled(selected);
}
