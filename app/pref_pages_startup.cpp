// Start-up wiring of the preferences dialog's pages: the windows and stores
// of the subsystems above configuration that the pages open and notify.

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFont>
#include <QFontDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/ui/glb_backup.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/ui/pref_colour_box.h"
#include "config/ui/pref_program_services.h"
#include "dialogs/ui/header_editor.h"
#include "dialogs/ui/html_text_form.h"
#include "foundation/neighbour_services.h"
#include "mainwindow/main_form.h"
#include "mainwindow/window_requests.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "plugins/pellam_plugin.h"
#include "plugins/antivirus/av_services.h"
#include "model/model_startup.h"
#include "net/tasks/connection_centre.h"
#include "organizer/notes_pads.h"
#include "organizer/ui/smart_pellam.h"
#include "platform/message_loop.h"
#include "render/remote/remote_images.h"
#include "search/colours/colour_group_services.h"
#include "search/colours/colour_groups.h"
#include "search/tags/tag_services.h"
#include "search/ui/colour_group_edit.h"
#include "search/ui/tag_editor.h"
#include "templates/forms/card_file.h"
#include "templates/ui/card_file_editor.h"
#include "templates/ui/list_windows.h"
#include "templates/ui/open_cardfile_window.h"
#include "templates/ui/tpl_edit_dlg.h"
#include "uidef/model/pref_services.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

// The windows open over the dialog that asked for them.
QWidget *Owner() {
  // The preferences dialog or one opened from it is modal and comes first. With neither a modal
  // nor an active window the result is null, and the new dialog has no parent.
  QWidget *modal = QApplication::activeModalWidget();
  return modal ? modal : QApplication::activeWindow();
}

// Converts between the stored colour number and Qt's colour in both directions. A cancelled dialog
// gives an invalid colour, and Colour then keeps its value.
bool ChooseColour(std::uint32_t &Colour) {
  const QColor chosen = QColorDialog::getColor(QColourOf(Colour), Owner());
  if (!chosen.isValid()) return false;
  Colour = StoredOf(chosen);
  return true;
}

// Name and Size are both input and result, and change together only after OK.
bool ChooseFont(std::u16string &Name, int &Size) {
  bool ok = false;
  // A size of 0 or less is passed as -1, which lets Qt take its default size.
  QFont initial(QString::fromStdU16String(Name), Size > 0 ? Size : -1);
  const QFont chosen = QFontDialog::getFont(&ok, initial, Owner());
  if (!ok) return false;
  Name = chosen.family().toStdU16String();
  Size = chosen.pointSize();
  return true;
}

// Plug-ins are shared objects the user picks; nothing is loaded from elsewhere.
// The dialog opens on the folder of the plug-ins that come with the program.
std::vector<std::u16string> ChoosePluginFiles(bool AntiVirus) {
  // Only ordinary plug-ins start in the program's plug-in folder; for anti-virus ones the empty
  // path leaves the starting folder to Qt. Cancel gives an empty list, and so an empty result.
  const QStringList files = QFileDialog::getOpenFileNames(
      Owner(), AntiVirus ? QStringLiteral("Add Anti-Virus Plug-In") : QStringLiteral("Add Plug-In"),
      AntiVirus ? QString() : QString::fromStdU16String(ProgramPluginDir()),
      QStringLiteral("Plug-ins (*.so);;All files (*)"));
  std::vector<std::u16string> out;
  for (const QString &f : files) out.push_back(f.toStdU16String());
  return out;
}

// Each picked file in the new-form dialog; a form it stored becomes a link.
std::vector<std::unique_ptr<TCardFileLink>> AddSubmissionForms() {
  std::vector<std::unique_ptr<TCardFileLink>> out;
  const QStringList files =
      QFileDialog::getOpenFileNames(Owner(), QStringLiteral("Open Submission Form"), QString(),
                                    QStringLiteral("Submission Forms (*.sbf);;All files (*)"));
  for (const QString &f : files) {
    // Each file gets its own dialog. One that cannot be loaded, is cancelled or leaves no form is
    // passed over and the next file still gets its turn, so the result may be shorter than the
    // selection.
    Tfm_OpenAttachCardfile dialog(Owner());
    if (!dialog.LoadFile(f.toStdU16String())) continue;
    if (dialog.exec() != QDialog::Accepted || !dialog.CardFile()) continue;
    auto link = std::make_unique<TCardFileLink>();
    link->StoredID = dialog.savedId;
    // The form is reached through the dialog, which ends with this turn, so its details are copied
    // into the link here.
    dialog.CardFile()->SetInfoToCartFileLink(*link);
    out.push_back(std::move(link));
  }
  return out;
}

// The form editor on the form a link holds (a new one when it holds none);
// it opens again while the edited form cannot be saved.
bool EditSubmissionForm(TCardFileLink &Link, bool ReadOnly) {
  // The editor works on this local form, and the link is written only on the way out with true; a
  // cancelled edit or contents that cannot be read leave it as it was.
  TCardFile form;
  const std::string contents = Link.GetAStr(9);
  if (!contents.empty() && !form.LoadFromString(contents)) return false;
  TCardFileEditor editor(Owner());
  editor.SetCardFile(&form);
  if (ReadOnly) editor.ReadOnlyMode();
  // The same editor object is run again after a failed save, so the user's input is still there to
  // correct. Cancel is the way out of that loop and gives false.
  while (editor.exec() == QDialog::Accepted) {
    // Taken before the editor's state is copied into the form. Either this flag or the form's own
    // one calls for a save; OK on an untouched form skips the save but still returns true.
    const bool changed = editor.ParamModified;
    editor.GetCardFile(&form);
    if ((changed || form.Modified()) && !form.SaveToContents()) continue;
    form.SetInfoToCartFileLink(Link);
    return true;
  }
  return false;
}

void ShowSubmissionFormLists() {
  Tfm_CfLists lists(Owner());
  lists.exec();
}

// The accounts open for use, under the list lock, in the list's order.
std::vector<TPrefTrackedAccount> TrackableAccounts() {
  // Names and flags are copied out while the lock is held, so the page can keep the result without
  // holding on to accounts. The root account and accounts whose password check does not pass are
  // left out.
  std::vector<TPrefTrackedAccount> out;
  std::lock_guard lock(UsersListLock());
  for (TUser *u : UsersList())
    if (u && !u->IsRoot() && u->OKPassword()) out.push_back({u->Name(), u->GetBool(accv::AddressHistory)});
  return out;
}

// Accounts are found again by name, since the page holds no pointers to them; one that has gone in
// the meantime is skipped.
void StoreTrackedAccounts(const std::vector<TPrefTrackedAccount> &Accounts) {
  for (const TPrefTrackedAccount &a : Accounts) {
    TUser *u = LookupUserByName(a.Name);
    // An account whose flag already has the wanted value is not written. With three accounts and
    // one changed tick, one account's files are stored, and then the account list once.
    if (!u || u->GetBool(accv::AddressHistory) == a.Tracked) continue;
    u->SetBool(accv::AddressHistory, a.Tracked);
    AccountFiles(*u).StoreChanges();
  }
  AccountsListServices().StoreAccountList();
}

// The folders of a folder-identifier list by name; folders not found are left out.
std::u16string FolderListNames(const std::u16string &Text) {
  // The lock is held until the names are copied, because the folders found belong to accounts in
  // the shared list.
  std::lock_guard lock(UsersListLock());
  TFolderIDList list;
  list.SetText(Text);
  std::u16string out;
  for (int i = 0; i < list.Count(); ++i)
    if (TMailFolder *f = list.GetFolder(i)) {
      // The separator goes before a name once there is text, so three identifiers with the middle
      // one not found give "A, C" and no empty place.
      if (!out.empty()) out += u", ";
      out += f->Name();
    }
  return out;
}

// The root account's template of virtual folder names.
class TRootAccountValues : public TPrefAccountValues {
public:
  // "%Name" stands in only when there is no root account; a template stored there is returned as
  // it is, even an empty one.
  std::u16string VFolderTemplate() override {
    TUser *root = RootUser();
    return root ? root->GetWStr(accv::VFolderTemplate) : std::u16string(u"%Name");
  }
  // Without a root account the new template is dropped silently; otherwise it is written to the
  // account's files at once.
  void SetVFolderTemplate(const std::u16string &Template) override {
    TUser *root = RootUser();
    if (!root) return;
    root->SetWStr(accv::VFolderTemplate, Template);
    AccountFiles(*root).StoreChanges();
  }
};
// The services keep this object's address, so it has to live as long as the program.
TRootAccountValues gRootAccountValues;

// The constructor runs during static initialisation, before main, through the object defined at
// the end. The language does not fix the order against other files' statics, so the body should do
// no more than fill in addresses and hooks; windows, accounts and settings are looked up when a
// hook is called.
struct TPrefPagesWiring {
  TPrefPagesWiring() {
    ProgramPrefNeighbours().Account = &gRootAccountValues;
    ProgramPrefNeighbours().PropertyCollections = &ModelPropertyCollections();
    ProgramPrefNeighbours().DynamicItems = &ModelDynamicItemProviders();
    // The plug-in pages show and change the loaded plug-in list.
    ProgramPrefNeighbours().Plugins = &PluginPrefHost();
    ProgramPrefNeighbours().AntiVirus = &AVPrefHost();
    TPrefPageHooks &h = PrefPageHooks();
    h.SetConnectionCentreMode = [](int Mode) { UpdateConnectionCentreVisibility(Mode); };
    // The message is posted rather than handled on the spot, so the page's call returns before the
    // main window updates its icon.
    h.TrayStateChanged = [] { PostMessage(MainWindowHandle(), WM_MAIN_UPDATE_TRAY_ICON, 0, 0); };
    h.TrackableAccounts = TrackableAccounts;
    h.FolderListNames = FolderListNames;
    h.StoreTrackedAccounts = StoreTrackedAccounts;
    // The page's options are not passed on; the backup service is just told to update its event.
    h.UpdateBackupSchedule = [](TMiscOptions &) { BackupServices().UpdateAutoBackupEvent(); };
    h.EditAutoBackup = [](TDataContainer &D) { return EditAutoBackupSettings(D, QApplication::activeWindow()); };
    // False means that no configuration could be read, and the page's options then stay untouched.
    h.ReadNotesPadOptions = [](TNotesPadOptions &O) {
      TSmartPadConfig config;
      if (!ReadSmartPadConfig(config)) return false;
      O.ShowInTaskBar = config.TaskBar;
      O.AlwaysOnTop = config.StayOnTop;
      return true;
    };
    // An open notes window takes the options itself; with none open they are written to the stored
    // configuration, for the next time one is opened.
    h.ApplyNotesPadOptions = [](const TNotesPadOptions &O) {
      if (TSmartPellam *W = FindSmartPad())
        W->ApplySmartPadOptions(O.ShowInTaskBar, O.AlwaysOnTop, true);
      else
        WriteSmartPadOptions(O.ShowInTaskBar, O.AlwaysOnTop);
    };
    // The selection is made on a copy. An empty optional means Cancel, which the page can tell
    // from an empty text, a selection of no accounts.
    h.SelectAccounts = [](const std::u16string &Text) -> std::optional<std::u16string> {
      std::u16string accs = Text;
      if (!ShowSelectAccs(accs)) return std::nullopt;
      return accs;
    };
    h.ChooseColour = ChooseColour;
    h.ChooseFont = ChooseFont;
    h.ChoosePluginFiles = ChoosePluginFiles;
    h.ShowPluginInfo = [](const std::u16string &Text, bool Html) { ShowPluginInfoText(Text, Html, Owner()); };
    h.EditHeaderField = [](TRFCHeader &F, bool BuiltIn, const std::function<bool(TRFCHeader &)> &Check) {
      return EditHeaderFieldDialog(F, BuiltIn, Check, Owner());
    };
    h.AddSubmissionForms = AddSubmissionForms;
    h.EditSubmissionForm = EditSubmissionForm;
    h.ShowSubmissionFormLists = ShowSubmissionFormLists;
    h.EditTemplateText = [](const std::u16string &Text) { return ::EditTemplateText(Text, Owner()); };
    h.ImageRule = ImageRuleChoice;
    h.SetImageRule = SetImageRuleChoice;
    h.OpenImageRules = ::OpenImageRules;
    h.BrowserHtmlViewerBuilt = WebBrowserAvailable;
    h.ColourGroups = PrefColourGroups;
    h.StoreColourGroups = StorePrefColourGroups;
    // The lookup lets the editor find a label that already has the typed name; with no
    // configuration database it finds none. Colours are chosen through the same ChooseColour as on
    // the pages.
    h.EditTag = [](TTagLabel &Label, bool NameReadOnly) {
      return RunTagEditor(
          Label, NameReadOnly, PrefColourGroups(),
          [](const std::u16string &Name) { return GetConfigDB() ? GetConfigDB()->GetTagLabel(Name) : nullptr; },
          ChooseColour, Owner());
    };
    h.EditColourGroup = [](TPrefColourGroup &Group, bool IsNew,
                           const std::function<int(const std::u16string &, std::uint32_t &)> &CheckHandle) {
      return RunColourGroupEdit(Group, IsNew, CheckHandle, ChooseColour, Owner());
    };
    h.TagNames = PrefTagNames;
    h.TagSettingsChanged = [] { PrefTagSettingsChanged(false); };
    h.RegisterTag = PrefRegisterTag;
    h.RemoveTags = PrefRemoveTags;
    // Goes to the same function as TagSettingsChanged, with true in place of false.
    h.RefreshTagDisplay = [] { PrefTagSettingsChanged(true); };
    h.MessageListFontName = GetMsgListOwnFontName;
    h.MessageListFontSize = [] { return GetMsgListFontSize(); };
    // The style is 0 whatever font the list uses; only name and size are looked up.
    h.MessageListFontStyle = [] { return 0; };
  }
};
TPrefPagesWiring gPrefPagesWiring;

}  // namespace
