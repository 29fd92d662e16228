/*
 * Edits one set of tags in a modal dialog and writes the outcome to messages, a tag text or an
 * action's data. fChoice is the single record of the chosen tags: typing, removing and cloud
 * clicks change it first, then ShowRows rebuilds the list and the cloud from it. The functions
 * that run the dialog share one order: construct, AfterConstruction, exec, and only after Accepted
 * read the choice, so Cancel changes nothing outside the dialog.
 */
#include "search/ui/msg_tagger.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "foundation/data_container.h"
#include "foundation/startup_mgr.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "net/tasks/task_executor.h"
#include "search/tags/tag_manager.h"
#include "uidef/model/named_ui_texts.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

TMsgTagger::TMsgTagger(const std::vector<std::u16string> &MessageTagTexts, std::vector<TCloudTag> KnownTags,
                       QWidget *Owner)
    : TBasicForm(Owner), fChoice(MessageTagTexts), fKnown(std::move(KnownTags)) {
  setObjectName(QStringLiteral("MsgTagger"));
  setWindowTitle(QStringLiteral("Tag Message"));
  auto *grid = new QGridLayout(this);
  auto *tagLabel = new QLabel(QStringLiteral("&Tag:"), this);
  edTag = new QLineEdit(this);
  edTag->setObjectName(QStringLiteral("edTag"));
  tagLabel->setBuddy(edTag);
  btAdd = new QPushButton(QStringLiteral("&Add"), this);
  btAdd->setObjectName(QStringLiteral("btAdd"));
  grid->addWidget(tagLabel, 0, 0);
  grid->addWidget(edTag, 0, 1);
  grid->addWidget(btAdd, 0, 2);

  auto *rowsLabel = new QLabel(QStringLiteral("Tags of the &message:"), this);
  lbTags = new QListWidget(this);
  lbTags->setObjectName(QStringLiteral("lbTags"));
  rowsLabel->setBuddy(lbTags);
  btRemove = new QPushButton(QStringLiteral("&Remove"), this);
  btRemove->setObjectName(QStringLiteral("btRemove"));
  grid->addWidget(rowsLabel, 1, 0, 1, 2);
  grid->addWidget(lbTags, 2, 0, 1, 2);
  grid->addWidget(btRemove, 2, 2, Qt::AlignTop);

  auto *knownLabel = new QLabel(QStringLiteral("&Known tags (a click adds or removes one):"), this);
  // A click on a tag's link in the cloud toggles that tag.
  tlFrame = new TTagListFrame(this);
  tlFrame->SetKnownTags(fKnown);
  // The frame asks fChoice through this callback which tags are chosen, so ShowRows ends by
  // refreshing the cloud too.
  tlFrame->OnCheckTagPresent = [this](const std::u16string &Tag) { return fChoice.Has(Tag); };
  tlFrame->OnTagClick = [this](TTagListFrame &, const std::u16string &Tag) { ToggleKnown(Tag); };
  Cloud = tlFrame->View();
  knownLabel->setBuddy(Cloud);
  grid->addWidget(knownLabel, 3, 0, 1, 3);
  grid->addWidget(tlFrame, 4, 0, 1, 3);

  Buttons = new QDialogButtonBox(this);
  btOK = Buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  grid->addWidget(Buttons, 5, 0, 1, 3);

  // Only the default button answers Enter, whichever button has the focus.
  for (QPushButton *b : findChildren<QPushButton *>()) b->setAutoDefault(false);

  connect(Buttons, &QDialogButtonBox::accepted, this, &TMsgTagger::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TMsgTagger::reject);
  connect(btAdd, &QPushButton::clicked, this, [this] { AddTyped(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { RemoveCurrent(); });
  // Also fires when AddTyped clears the field, which is how OK becomes the default button again
  // after an add.
  connect(edTag, &QLineEdit::textChanged, this, [this] {
    UpdateDefaultButton();
    ShowCloud();
  });
  // Needs lbTags, btRemove and tlFrame, so it runs after all of them are created.
  ShowRows();
  UpdateDefaultButton();
}

void TMsgTagger::showEvent(QShowEvent *Event) {
  TBasicForm::showEvent(Event);
  edTag->setFocus();
}

void TMsgTagger::ShowRows() {
  // Read before clear(), which resets the current row to -1.
  const int current = lbTags->currentRow();
  lbTags->clear();
  for (const std::u16string &r : fChoice.Rows()) lbTags->addItem(Q(r));
  // Keeps the selection near its old place: with row 2 of three removed, clamp(2, 0, 1) selects
  // row 1, and -1 becomes row 0. The count check keeps clamp from getting an upper bound of -1,
  // below its lower one.
  if (lbTags->count() > 0) lbTags->setCurrentRow(std::clamp(current, 0, lbTags->count() - 1));
  btRemove->setEnabled(lbTags->count() > 0);
  ShowCloud();
}

void TMsgTagger::ShowCloud() { tlFrame->SetTags(edTag->text().toStdU16String()); }

void TMsgTagger::UpdateDefaultButton() {
  // Blanks alone count as no text, so Enter then means OK; the cloud still gets the field's text
  // untrimmed.
  const bool typing = !edTag->text().trimmed().isEmpty();
  btAdd->setEnabled(typing);
  btAdd->setDefault(typing);
  btOK->setDefault(!typing);
}

void TMsgTagger::AddTyped() {
  const std::u16string name = edTag->text().toStdU16String();
  // A refused name stays in the field, and rows and focus are left as they were.
  if (!fChoice.Add(name)) return;
  ShowRows();
  // Comes after ShowRows, which rebuilds the items and selects the old position.
  lbTags->setCurrentRow(fChoice.Find(name));
  edTag->clear();
  edTag->setFocus();
}

void TMsgTagger::RemoveCurrent() {
  QListWidgetItem *item = lbTags->currentItem();
  // The item's text is taken before ShowRows, which deletes the item. An empty list has no current
  // item.
  if (!item || !fChoice.Remove(item->text().toStdU16String())) return;
  ShowRows();
}

void TMsgTagger::ToggleKnown(const std::u16string &Name) {
  fChoice.Toggle(Name);
  ShowRows();
  // Find is negative when the click took the tag out; the row chosen by ShowRows then stays.
  if (const int i = fChoice.Find(Name); i >= 0) lbTags->setCurrentRow(i);
}

std::vector<TCloudTag> KnownCloudTags() {
  std::vector<TCloudTag> out;
  TTagManager *m = TagManager();
  if (!m) return out;
  m->EnumTags([&](std::int32_t Index, const std::u16string &Name, double Uses) {
    TCloudTag t{Name, Uses};
    TColor text = 0, back = 0;
    // Without a special colour, Text and Back keep the defaults of TCloudTag.
    if (m->HasSpecialColor(Index, text, back)) {
      t.Text = text;
      t.Back = back;
    }
    out.push_back(std::move(t));
  });
  // Compares UTF-16 code units, not by locale or ignoring case: "Zoo" comes before "apple".
  std::sort(out.begin(), out.end(), [](const TCloudTag &A, const TCloudTag &B) { return A.Name < B.Name; });
  return out;
}

bool RunMsgTagger(const std::vector<TMailMessage *> &Messages, QWidget *Owner) {
  if (Messages.empty()) return false;
  std::vector<std::u16string> texts;
  // Null entries add no text here, but Messages goes on unfiltered to MakeSetTagsActions.
  for (TMailMessage *m : Messages)
    if (m) texts.push_back(m->TagsW());
  TMsgTagger dialog(texts, KnownCloudTags(), Owner ? Owner : QApplication::activeWindow());
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return false;
  CountTagUses(dialog.Choice().NewTags());
  // release() ends the smart pointer's ownership, so nothing here deletes the action after the
  // call.
  for (auto &action : MakeSetTagsActions(Messages, dialog.Choice().Text())) ExecMailAction(action.release(), 0);
  return true;
}

bool PickTagText(std::u16string &Tags, QWidget *Owner) {
  TMsgTagger dialog({Tags}, KnownCloudTags(), Owner ? Owner : QApplication::activeWindow());
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return false;
  CountTagUses(dialog.Choice().NewTags());
  Tags = dialog.Choice().Text();
  return true;
}

void TMsgTagger::SetActionEditData(TDataContainer &Data) {
  fChoice = TTagChoice({Data.GetWStr(2002)});
  ShowRows();
  ShowCloud();
  const std::int32_t kind = Data.GetInt(2001);
  const char16_t *name = kind == 1 ? u"AddTags" : kind == 2 ? u"ClearTags" : u"SetTags";
  const char16_t *fallback = kind == 1 ? u"Add Tags" : kind == 2 ? u"Clear Tags" : u"Set Tags";
  // A named UI text takes precedence; the English fallback serves only when that text is empty.
  const std::u16string caption = GetNamedUIString(name);
  setWindowTitle(Q(caption.empty() ? std::u16string(fallback) : caption));
}

void TMsgTagger::GetActionEditData(TDataContainer &Data) const { Data.SetWStr(2002, fChoice.Text()); }

// Unlike the other two ways to run the dialog, this one counts no tag uses: it edits an action's
// data and tags no message.
bool EditTagActionData(TDataContainer &Data, QWidget *Owner) {
  TMsgTagger dialog({}, KnownCloudTags(), Owner ? Owner : QApplication::activeWindow());
  dialog.AfterConstruction();
  dialog.SetActionEditData(Data);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetActionEditData(Data);
  return true;
}

void InstallMsgTaggerHooks() {
  // No owner is passed, so the active window becomes the dialog's parent.
  MsgListWindowHooks().EditTags = [](const std::vector<TMailMessage *> &Messages) { RunMsgTagger(Messages); };
}

namespace {
// The constructor of this global registers the step during static initialisation.
TStartupRegistration gInstallMsgTagger(InstallMsgTaggerHooks, slmAppCreated, 432, u"InstallMsgTaggerHooks");
}  // namespace
