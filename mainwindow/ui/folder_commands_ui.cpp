#include "mainwindow/ui/folder_commands_ui.h"

#include <QString>
#include <QStringList>

#include "foundation/ui/dialog_utils.h"
#include "mainwindow/folder_commands.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/ui/main_panes.h"
#include "model/account.h"
#include "model/event_sounds.h"
#include "model/folder.h"
#include "msglist/ui/message_list_frame.h"

void RegisterFolderAndAccountCommandsUi(TMainCommandDispatcher &D, TMailerForm *Form) {
  TFolderCommandUi &ui = FolderCommandUi();
  ui = TFolderCommandUi();
  ui.CurrentFolder = [Form] { return Form->ListFrame().Pane().CurFolder(); };
  ui.CurrentAccount = [Form] {
    TMsgListPane &pane = Form->ListFrame().Pane();
    if (TMailFolder *F = pane.CurFolder(); F && F->User) return F->User;
    return pane.CurUser();
  };
  ui.AccessCheck = [Form](TUser *U) { return CheckAccountPassword(U, Form->Handle()); };
  ui.SelectFolder = [Form](TMailFolder *F) { Form->Folders().SetSelectedDataEx(F); };
  ui.RefillTree = [Form] { Form->FillFolders(true, false, u"", nullptr); };
  ui.PlaySound = [](TUser *U, const std::u16string &Event) { PlayEventSound(U, Event); };
  ui.DeleteFolderDialog = [](TMailFolder *F, bool OfferTrash) { return AskFolderDeleteMode(F, OfferTrash); };
  ui.ChooseFiles = [Form](const std::u16string &Title, const std::u16string &Filter, const std::u16string &Dir,
                          bool Multi) {
    const QStringList chosen =
        FileDialogList(QString::fromStdU16String(Title), QString::fromStdU16String(Dir), QString(), Multi, Form,
                       true, QString(), QString::fromStdU16String(Filter));
    std::vector<std::u16string> files;
    for (const QString &f : chosen) files.push_back(f.toStdU16String());
    return files;
  };
  RegisterFolderCommands(D);
}
