// The account's input histories and their file.

#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"

namespace {
std::u16string HistoryFileName(TUser &U) { return TAccountFiles(U).FileInHome(GetAccountHistoryFileName()); }
}  // namespace

TInputHistory *TUser::History() {
  if (!fHistory) {
    fHistory = std::make_unique<TInputHistory>();
    fHistory->LoadFromFile(HistoryFileName(*this));
    fHistory->SetCommonMaxLimit(GetInt(accv::HistoryMax));
    fHistory->SetMaxLimit(u"MessageFinderSearches", 16);
  }
  return fHistory.get();
}

void TUser::StoreHistory() {
  if (!fHistory) return;
  ForceDirectoriesLogged(TAccountFiles(*this).HomeDir());
  fHistory->SaveToFile(HistoryFileName(*this));
}

void InstallAccountHistoryHooks() {
  ModelStartupServices().StoreHistory = [](TUser &U) {
    try {
      U.StoreHistory();
    } catch (const std::exception &e) {
      WriteExLog(u"Records", u"StoreHistory " + U.Name(), &e);
      // The histories are written as the program closes, and nothing writes
      // them later: what the disk refused is told as lost.
      NoteFileNotWritten(HistoryFileName(U), e, true);
    }
  };
}
