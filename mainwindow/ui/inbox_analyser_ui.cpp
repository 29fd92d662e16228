#include "mainwindow/ui/inbox_analyser_ui.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "config/editor_sections.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "net/tasks/task_executor.h"
#include "filters/rules/inbox_collector.h"
#include "filters/rules/quick_filters.h"
#include "filters/ui/inbox_analyzer_window.h"
#include "filters/ui/inbox_analyzing_window.h"
#include "foundation/date_time.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/ui/folder_selector.h"

namespace {

// The accounts' names of a choice text: one a line ("*" stands for all).
std::vector<std::u16string> NamesOf(const std::u16string &Text) {
  std::vector<std::u16string> names;
  std::u16string cur;
  for (char16_t c : Text + u"\n") {
    if (c == u'\r' || c == u'\n' || c == u';') {
      if (!TrimW(cur).empty()) names.push_back(TrimW(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return names;
}

bool Named(const std::vector<std::u16string> &Names, TUser *U) {
  const std::u16string name = UpperCaseW(U->Name());
  return std::any_of(Names.begin(), Names.end(), [&](const std::u16string &N) { return UpperCaseW(N) == name; });
}

// The accounts left out of a choice text.
std::vector<std::u16string> LeftOutOf(const std::u16string &Text) {
  std::vector<std::u16string> out;
  if (TrimW(Text) == u"*") return out;
  const std::vector<std::u16string> chosen = NamesOf(Text);
  for (TUser *U : UsersList())
    if (!Named(chosen, U)) out.push_back(U->Name());
  return out;
}

// The choice text of the accounts not left out: "*" for every one.
std::u16string ChoiceOf(const std::vector<std::u16string> &Unselected) {
  if (Unselected.empty()) return u"*";
  std::u16string text;
  for (TUser *U : UsersList())
    if (!Named(Unselected, U)) text += (text.empty() ? u"" : u"\r\n") + U->Name();
  return text;
}

TInboxAnalysisSettings SettingsOf(const TAnalyzeSettings &A) {
  TInboxAnalysisSettings S;
  S.RootFolder = A.AnalyzeRootFolder;
  S.ArchiveFolder = A.AnalyzeArchiveFolder;
  S.SpamFolder = A.AnalyzeSpamFolder;
  S.IgnoreList = A.AnalyzeIgnoreList;
  S.GroupMessageCount = A.AnalyzeGropuMsgCount;
  S.MoveExisting = A.AnalyzeAutoRefilter;
  S.SelectInbox = A.AnalyzeAutoEnterToInbox;
  return S;
}

// The messages of a row's entries by their folders; the Sent folder's only With Sent.
std::map<TMailFolder *, std::vector<TMailMessage *>> MessagesByFolder(const TAnalyzerRow &Row, bool WithSent) {
  std::map<TMailFolder *, std::vector<TMailMessage *>> by;
  for (TmEmailInfo *E : Row.Entries) {
    auto *M = E ? static_cast<TMailMessage *>(E->Record) : nullptr;
    if (!M || !M->Folder) continue;
    if (!WithSent && M->Folder->User && M->Folder == M->Folder->User->SentBox) continue;
    by[M->Folder].push_back(M);
  }
  return by;
}

// Moves the messages to Target, folder by folder; a move that failed is reported.
void MoveAll(const std::map<TMailFolder *, std::vector<TMailMessage *>> &By, TMailFolder *Target) {
  if (!Target) return;
  bool failed = false;
  for (const auto &[source, messages] : By) {
    if (source == Target) continue;
    std::unique_ptr<TMsgCopyAction> A = CreateMsgCopyAction(source, Target);
    if (!A) {
      failed = true;
      continue;
    }
    A->SetBool(copyv::Move, true);
    for (TMailMessage *M : messages) A->AddMsg(M);
    StdActionRunner()(A.get(), emaWait | emaKeep);
    failed = failed || A->CommonError || A->SingleError;
  }
  if (failed) ErrorBox(FormatW(GetLngString(5550), {Target->Name()}));
}

// The work behind the analyser window's actions.
class TInboxAnalyzerActions : public IAnalyzerActions {
public:
  explicit TInboxAnalyzerActions(QWidget *Owner) : fOwner(Owner) {}
  void *FindOrCreateFolder(TUser *AUser, const std::u16string &APath, bool &Existed) override {
    Existed = false;
    return AUser ? FindOrMakeFolderPath(*AUser, APath, Existed) : nullptr;
  }
  std::u16string FolderName(void *AFolder) override {
    return AFolder ? static_cast<TMailFolder *>(AFolder)->Name() : std::u16string();
  }
  // A filter at the top of the account's incoming set (the outgoing one for
  // the Sent folder's mail) that moves mail of the row's address there.
  void CreateMoveFilter(const TAnalyzerRow &Row, bool Sent, void *AFolder, const std::u16string &AName,
                        bool Spam) override {
    if (!Row.Account || !AFolder) return;
    TQuickFilter q;
    q.Name = AName;
    // A social network's row names its notification senders by their domain.
    const bool network = !Row.Address.empty() && Row.Address[0] == u'*';
    q.Conditions.push_back({Sent ? qcfRecipient : qcfSender, network ? Row.Address.substr(1) : Row.Address,
                            network ? qcmEndsWith : qcmIs});
    q.MoveFolder = static_cast<TMailFolder *>(AFolder)->FullUserNameSearchable();
    q.MarkRead = Spam;
    StoreQuickFilter(*Row.Account, q, Sent ? 2 : 1, true);
  }
  // The folder keeps the view it has.
  void SetAnalyzerView(void *) override {}
  void MoveMessages(const TAnalyzerRow &Row, void *AFolder, bool WithSent) override {
    MoveAll(MessagesByFolder(Row, WithSent), static_cast<TMailFolder *>(AFolder));
  }
  // Deleted messages go to the account's Trash.
  void DeleteMessages(const TAnalyzerRow &Row, bool WithSent) override {
    if (Row.Account) MoveAll(MessagesByFolder(Row, WithSent), Row.Account->Trash);
  }
  // StoreQuickFilter has written each filter and set into the account's store.
  void WriteFilters(TUser *) override {}
  // The selector opens at the row's chosen folder, else at the folder of
  // its path, else at the analyser's root, else at the Inbox.
  void *ChooseFolder(const TAnalyzerRow &Row) override {
    TMailFolder *at = static_cast<TMailFolder *>(Row.ChosenFolder);
    if (!at && Row.Account && !Row.FolderPath.empty()) at = FindFolderByPath(Row.FolderPath, Row.Account);
    if (!at && Row.Account) at = FindFolderByPath(u"\\Analyze", Row.Account);
    if (!at && Row.Account) at = Row.Account->Inbox;
    return SelectFolder(Row.Account, fOwner, at, std::u16string());
  }
  void Warning(const std::u16string &Text) override { ErrorBox(Text); }

private:
  QPointer<QWidget> fOwner;
};

}  // namespace

void InstallInboxAnalyserUi(TAccountCommandUi &Ui, QWidget *Owner) {
  // The choice and the collected run live between the slots of one command.
  struct TState {
    std::unique_ptr<TInboxAnalysisRun> Run;
    TInboxAnalysisSettings Settings;
    std::unique_ptr<TInboxAnalyzerActions> Actions;
  };
  auto state = std::make_shared<TState>();
  state->Actions = std::make_unique<TInboxAnalyzerActions>(Owner);
  Ui.LoadUnselected = [] { return LeftOutOf(AnalyzeSettings().AnalyzeAccounts); };
  Ui.StoreUnselected = [](const std::vector<std::u16string> &L) { AnalyzeSettings().AnalyzeAccounts = ChoiceOf(L); };
  // One account is analysed without asking; of several, the user chooses.
  Ui.SelectAccounts = [](std::vector<std::u16string> &Unselected) {
    if (UsersList().size() <= 1) {
      Unselected.clear();
      return !UsersList().empty();
    }
    std::u16string text = ChoiceOf(Unselected);
    if (!ShowSelectAccs(text)) return false;
    Unselected = LeftOutOf(text);
    return true;
  };
  Ui.AnalyseAccounts = [state, Owner](const std::vector<TUser *> &Accounts, std::vector<TAnalysedAddress> &Found) {
    state->Settings = SettingsOf(AnalyzeSettings());
    TAnalyzing_Accs collect(Accounts, state->Settings, NowLocal(), Owner);
    if (collect.exec() != QDialog::Accepted) return false;
    state->Run = collect.TakeRun();
    for (const TAnalyzerRow &R : state->Run->Rows()) Found.push_back({R.Address, R.Count(), 0});
    return true;
  };
  Ui.ShowAnalyser = [state, Owner](const std::vector<TAnalysedAddress> &) {
    if (!state->Run) return;
    QDialog *w = ShowInboxAnalyzer(std::move(state->Run), state->Settings, *state->Actions, Owner);
    // Addresses put on the ignore list stay there for the next run.
    QObject::connect(w, &QObject::destroyed, [state] { AnalyzeSettings().AnalyzeIgnoreList = state->Settings.IgnoreList; });
  };
}
