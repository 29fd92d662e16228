/*
 * Lets the user edit one tag label in a dialog: SetData copies the label into the widgets and
 * colour fields, and GetData writes them back. Both colours live outside the widgets, in fText and
 * fBack, so a change to them is followed by ShowSample to redraw the preview. Leaving the name
 * field may replace the loaded settings with those of a known tag. RunTagEditor shows the order of
 * a full run: construct, AfterConstruction, SetData, exec, then GetData on acceptance.
 */
#include "search/ui/tag_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_db_items.h"
#include "config/ui/localized_colour_box.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "foundation/canvas.h"
#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "foundation/text_utils.h"
#include "search/tags/tag_manager.h"

namespace {

// A tag colour that leaves the label's default.
constexpr std::uint32_t kDefaultColour = 0x20000000u;

}  // namespace

TTagEditor::TTagEditor(std::vector<TPrefColourGroup> Groups, TFindLabel FindLabel, TChooseColour ChooseColour,
                       QWidget *Owner)
    : TBasicForm(Owner), fGroups(std::move(Groups)), fFindLabel(std::move(FindLabel)),
      fChooseColour(std::move(ChooseColour)) {
  setObjectName(QStringLiteral("TagEditor"));
  setWindowTitle(QStringLiteral("Tag"));
  auto *outer = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  outer->addLayout(form);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->installEventFilter(this);
  form->addRow(QStringLiteral("&Name:"), edName);
  cbGroup = new QComboBox(this);
  cbGroup->setObjectName(QStringLiteral("cbGroup"));
  // Item i of the box stands for fGroups[i], which SetData and GetData rely on; item 0 means no
  // group.
  for (const TPrefColourGroup &g : fGroups) cbGroup->addItem(QString::fromStdU16String(g.Name));
  if (cbGroup->count() == 0) cbGroup->addItem(QStringLiteral("<Generic Group>"));
  form->addRow(QStringLiteral("&Colour group:"), cbGroup);
  cbOverrides = new QCheckBox(QStringLiteral("The group &overrides the message's own"), this);
  form->addRow(QString(), cbOverrides);

  auto *colours = new QHBoxLayout();
  btText = new QPushButton(QStringLiteral("&Text..."), this);
  btBack = new QPushButton(QStringLiteral("&Background..."), this);
  btDefault = new QPushButton(QStringLiteral("&Default colours"), this);
  lSample = new QLabel(this);
  lSample->setAutoFillBackground(true);
  lSample->setMinimumWidth(100);
  colours->addWidget(btText);
  colours->addWidget(btBack);
  colours->addWidget(btDefault);
  colours->addWidget(lSample, 1);
  outer->addLayout(colours);

  Buttons = new QDialogButtonBox(this);
  Buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  outer->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &TTagEditor::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TTagEditor::reject);
  connect(cbGroup, &QComboBox::currentIndexChanged, this, [this](int I) { cbOverrides->setEnabled(I > 0); });
  for (const bool text : {true, false})
    connect(text ? btText : btBack, &QPushButton::clicked, this, [this, text] {
      std::uint32_t &c = text ? fText : fBack;
      // The default marker is no colour to start a chooser from, so black text or a white
      // background is offered instead. Editing a copy keeps the marker in place when the chooser
      // is cancelled.
      std::uint32_t edited = c == kDefaultColour ? (text ? 0x000000u : 0xFFFFFFu) : c;
      if (fChooseColour && fChooseColour(edited)) {
        c = edited;
        ShowSample();
      }
    });
  connect(btDefault, &QPushButton::clicked, this, [this] {
    fText = fBack = kDefaultColour;
    ShowSample();
  });
  connect(edName, &QLineEdit::textChanged, this, [this] { ShowSample(); });
  // The box was filled before its signal was connected, so the starting state is set by hand.
  cbOverrides->setEnabled(false);
}

bool TTagEditor::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == edName && Event->type() == QEvent::FocusOut) NameLeft();
  return TBasicForm::eventFilter(Watched, Event);
}

void TTagEditor::SetColours(TTagLabel &Label) {
  fBack = static_cast<std::uint32_t>(Label.Color());
  fText = Label.FontColor();
}

void TTagEditor::SetData(TTagLabel &Label, bool NameReadOnly) {
  edName->setText(QString::fromStdU16String(Label.Name()));
  edName->setReadOnly(NameReadOnly);
  // Kept in the same trimmed upper-case form that NameLeft compares, so a change of case or outer
  // spaces alone reloads nothing.
  fLoadedName = UpperCaseW(TrimW(Label.Name()));
  int index = 0;
  if (Label.GetBool(TTagLabel::tlUseColorGroup)) {
    const std::uint32_t id = Label.GetDword(TTagLabel::tlColorGroupID);
    // The search skips item 0, so an id that matches no later group, such as 0 in a label that
    // claims a group, ends on item 0.
    for (std::size_t i = 1; i < fGroups.size(); ++i)
      if (fGroups[i].Id == id) index = static_cast<int>(i);
  }
  cbGroup->setCurrentIndex(index);
  cbOverrides->setChecked(Label.GetBool(TTagLabel::tlColorGroupOverrides));
  // Selecting the index that is already current emits no signal, so the enabled state can't be
  // left to the handler.
  cbOverrides->setEnabled(index > 0);
  SetColours(Label);
  ShowSample();
}

void TTagEditor::GetData(TTagLabel &Label) const {
  Label.SetName(TrimW(edName->text().toStdU16String()));
  const int index = cbGroup->currentIndex();
  // With an empty group list the box still holds a placeholder at 0, and the upper bound keeps the
  // index inside fGroups. Item 0 writes false and id 0, and also drops an override still ticked in
  // the disabled box.
  const bool own = index > 0 && index < static_cast<int>(fGroups.size());
  Label.SetBool(TTagLabel::tlUseColorGroup, own);
  Label.SetDword(TTagLabel::tlColorGroupID, own ? fGroups[static_cast<std::size_t>(index)].Id : 0u);
  Label.SetBool(TTagLabel::tlColorGroupOverrides, own && cbOverrides->isChecked());
  Label.SetColor(static_cast<std::int32_t>(fBack));
  Label.SetFontColor(fText);
}

void TTagEditor::NameLeft() {
  if (edName->isReadOnly() || !fFindLabel) return;
  const std::u16string name = TrimW(edName->text().toStdU16String());
  const std::u16string key = UpperCaseW(name);
  if (name.empty() || key == fLoadedName) return;
  TTagLabel *known = fFindLabel(name);
  if (!known) return;
  // SetData also moves fLoadedName to the known tag's name. With "Urgent" stored and "urgent"
  // typed, the key becomes URGENT, so leaving the field again returns early and keeps edits made
  // since.
  SetData(*known, false);
  // The name stays as typed.
  edName->setText(QString::fromStdU16String(name));
}

void TTagEditor::ShowSample() {
  QPalette p = lSample->palette();
  // Default colours are taken from the form's own palette, since the label's may still hold a
  // colour chosen earlier.
  const QPalette normal = palette();
  p.setColor(QPalette::WindowText,
             fText == kDefaultColour ? normal.color(QPalette::WindowText) : QColourOf(fText));
  p.setColor(QPalette::Window, fBack == kDefaultColour ? normal.color(QPalette::Window) : QColourOf(fBack));
  lSample->setPalette(p);
  const QString name = edName->text().trimmed();
  lSample->setText(name.isEmpty() ? QStringLiteral("Tag") : name);
}

void TTagEditor::showEvent(QShowEvent *Event) {
  TBasicForm::showEvent(Event);
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, kTagEditorPlacement, false);
  } catch (const std::exception &E) {
    WriteExLog(u"TagEditor", u"LoadPlacement", &E);
  }
  (edName->isReadOnly() ? static_cast<QWidget *>(cbGroup) : edName)->setFocus();
}

// Accept and reject both end here, so the placement is saved on Cancel too, and a save that throws
// a standard exception is logged without keeping the dialog open.
void TTagEditor::done(int Result) {
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kTagEditorPlacement);
  } catch (const std::exception &E) {
    WriteExLog(u"TagEditor", u"SavePlacement", &E);
  }
  TBasicForm::done(Result);
}

void TTagEditor::SetSampleFont(const TCanvasFont &Font) { lSample->setFont(ToQFont(Font)); }

bool RunTagEditor(TTagLabel &Label, bool NameReadOnly, const std::vector<TPrefColourGroup> &Groups,
                  const TTagEditor::TFindLabel &FindLabel, const TTagEditor::TChooseColour &ChooseColour,
                  QWidget *Owner) {
  TTagEditor dialog(Groups, FindLabel, ChooseColour, Owner);
  dialog.AfterConstruction();
  if (TTagManager *M = TagManager()) dialog.SetSampleFont(M->TagFont());
  dialog.SetData(Label, NameReadOnly);
  // The caller's label is written only after OK; on Cancel the edits go with the dialog.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetData(Label);
  return true;
}
