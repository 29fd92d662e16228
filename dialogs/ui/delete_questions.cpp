/*
 * Asks how to delete a folder or an account and gives the choice back as a number, 0 meaning no
 * deletion. A shared window builds the question, the radio buttons and Yes and No; the two derived
 * windows supply the texts, the preselected choice and the number of the first choice. The Ask
 * functions build a window, call AfterConstruction, run it and then read Answer.
 */
#include "dialogs/ui/delete_questions.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/messages.h"
#include "model/event_sounds.h"
#include "model/folder.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

TDeleteQuestion::TDeleteQuestion(TUser *U, const char16_t *Sound, const std::u16string &Caption, bool Warning,
                                 const std::u16string &Question, const std::u16string &GroupCaption,
                                 const std::vector<std::u16string> &ChoiceCaptions, int Chosen, int First,
                                 QWidget *Owner)
    : TBasicForm(Owner), fUser(U), fSound(Sound), fFirst(First) {
  setWindowTitle(Q(Caption));
  auto *outer = new QVBoxLayout(this);
  auto *top = new QHBoxLayout();
  outer->addLayout(top);
  auto *icon = new QLabel(this);
  icon->setPixmap(
      style()->standardIcon(Warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto *msg = new QLabel(Q(Question), this);
  msg->setObjectName(QStringLiteral("Msg"));
  msg->setWordWrap(true);
  top->addWidget(msg, 1);
  auto *group = new QGroupBox(Q(GroupCaption), this);
  auto *column = new QVBoxLayout(group);
  for (const std::u16string &c : ChoiceCaptions) {
    // Radio buttons under one parent exclude each other, so exactly one stays checked.
    Choices.push_back(new QRadioButton(Q(c), group));
    column->addWidget(Choices.back());
  }
  // Chosen counts from 0 and must lie within the captions; at throws otherwise.
  Choices.at(static_cast<std::size_t>(Chosen))->setChecked(true);
  outer->addWidget(group);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  bYes = new QPushButton(QStringLiteral("&Yes"), this);
  bNo = new QPushButton(QStringLiteral("&No"), this);
  // No is the default and also takes the focus below, so Enter pressed straight away deletes
  // nothing.
  bNo->setDefault(true);
  buttons->addWidget(bYes);
  buttons->addWidget(bNo);
  outer->addLayout(buttons);
  connect(bYes, &QPushButton::clicked, this, &TDeleteQuestion::accept);
  connect(bNo, &QPushButton::clicked, this, &TDeleteQuestion::reject);
  bNo->setFocus();
}

int TDeleteQuestion::Answer() const {
  if (result() != QDialog::Accepted) return 0;
  // The number is fFirst plus the place in the list: with fFirst 2, the second choice gives 3.
  for (std::size_t i = 0; i < Choices.size(); ++i)
    if (Choices[i]->isChecked()) return fFirst + static_cast<int>(i);
  return 0;
}

void TDeleteQuestion::showEvent(QShowEvent *Event) {
  TBasicForm::showEvent(Event);
  // A window can be shown more than once; the sound belongs to the first time only.
  if (fActivated) return;
  fActivated = true;
  PlayEventSound(fUser, fSound);
}

namespace {

// The order is tied to the answers: 1 trash, 2 wipe, 3 invisible. Without the trash entry the list
// starts at wipe, and the first number passed on is 2, so the others keep their meaning.
std::vector<std::u16string> FolderChoices(bool OfferTrash) {
  std::vector<std::u16string> c;
  if (OfferTrash) c.push_back(u"Move to &Trash");
  c.push_back(u"&Wipe ");
  c.push_back(u"Make &invisible");
  return c;
}

}  // namespace

// Wipe is not preselected in either case: index 0 is the trash, and without it index 1 is Make
// invisible. Folder must not be null, as the arguments for the base class already read it.
TDelFolderConfirm::TDelFolderConfirm(TMailFolder *Folder, bool OfferTrash, QWidget *Owner)
    : TDeleteQuestion(Folder->User, u"ConfirmFolderDelete", u"Delete Mail Folder", false,
                      GetLngString(39) + u" \"" + Folder->DisplayName() + u"\"?", u"&Messages from deleted folder",
                      FolderChoices(OfferTrash), OfferTrash ? 0 : 1, OfferTrash ? 1 : 2, Owner) {
  setObjectName(QStringLiteral("DelFolderConfirm"));
  std::size_t i = 0;
  if (OfferTrash) rbTrash = Choices[i++];
  rbWipe = Choices[i++];
  rbInvisible = Choices[i];
}

// Leaving the files is preselected and answers 1; deleting them answers 2.
TDelAccCfmForm::TDelAccCfmForm(TUser *Account, const std::u16string &Question, QWidget *Owner)
    : TDeleteQuestion(Account, u"ConfirmAccountDelete", u"Delete Mail Account", true, Question, u"&Account files",
                      {u"&Leave account files on disk", u"&Delete account files"}, 0, 1, Owner) {
  setObjectName(QStringLiteral("DelAccCfmForm"));
  rbLeaveFiles = Choices[0];
  rbDeleteFiles = Choices[1];
}

int AskDeleteFolder(TMailFolder *F, bool OfferTrash, QWidget *Owner) {
  if (!F) return 0;
  TDelFolderConfirm dialog(F, OfferTrash, Owner);
  dialog.AfterConstruction();
  dialog.exec();
  return dialog.Answer();
}

int AskDeleteAccount(TUser *U, const std::u16string &Question, QWidget *Owner) {
  TDelAccCfmForm dialog(U, Question, Owner);
  dialog.AfterConstruction();
  dialog.exec();
  return dialog.Answer();
}
