/*
 * Translates the stored values of a scheduled backup into a preset, writes list values, and checks
 * the settings entries. AutoBackupPresetOf reads the container and leaves its lists to
 * BackupListLines, which reports "all" through a flag. BackupListValue produces the text that this
 * parser reads back, so the two must keep the same line breaks and the same word for everything.
 */
#include "backup/auto_backup.h"

#include <algorithm>

namespace {

bool IsAll(const std::u16string &S) {
  // The comparison below reads as many characters of "all" as S has, so the length must be settled
  // first.
  if (S.size() != 3) return false;
  // Setting bit 0x20 folds ASCII capitals: 'A' (0x41) becomes 'a' (0x61), so "ALL" matches too.
  return std::equal(S.begin(), S.end(), u"all", [](char16_t a, char16_t b) { return (a | 0x20) == b; });
}

}  // namespace

std::vector<std::u16string> BackupListLines(const std::u16string &Text, bool &All) {
  // Lines as a string list reads them: a break at the end starts no line of
  // its own, and an empty line inside stands for the account without a name
  // (the common folders).
  std::vector<std::u16string> lines;
  All = false;
  std::size_t start = 0;
  while (start < Text.size()) {
    std::size_t end = Text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = Text.size();
    std::u16string line = Text.substr(start, end - start);
    // "all" counts on whichever line it stands, and the line stays in the result as well.
    if (IsAll(line)) All = true;
    lines.push_back(std::move(line));
    start = end + 1;
    // CR LF is one break, while a lone CR or LF is a break too: "a\r\n\r\nb" gives "a", "" and
    // "b".
    if (end < Text.size() && Text[end] == u'\r' && start < Text.size() && Text[start] == u'\n') ++start;
  }
  return lines;
}

TAutoBackupPreset AutoBackupPresetOf(TDataContainer &V, const std::u16string &Stamp) {
  TAutoBackupPreset p;
  p.AccountProp = V.GetBool(bavAccountProp);
  p.FoldwMess = V.GetBool(bavFoldwMess);
  p.AddrBooks = V.GetBool(bavAddrBooks);
  p.GlobOptions = V.GetBool(bavGlobOptions);
  p.Attach = V.GetBool(bavAttach);
  p.ExtAttach = V.GetBool(bavExtAttach);
  p.Update = !V.GetBool(bavStandartBackup);
  p.FileName = V.GetWStr(bavFileName);
  p.FileNameUpdate = V.GetWStr(bavFileNameUpdate);
  p.Comment = V.GetWStr(bavComment);
  // The stamp is set off by a space only after existing text: "Weekly" and "10:00" give "Weekly
  // 10:00".
  if (V.GetBool(bavTimeToComment) && !Stamp.empty()) p.Comment += (p.Comment.empty() ? u"" : u" ") + Stamp;
  p.Accounts = BackupListLines(V.GetWStr(bavAccounts), p.AllAccounts);
  // No list at all is the older form of every account.
  if (p.Accounts.empty()) p.AllAccounts = true;
  // Names are kept only when AllAccounts is false, so names standing beside "all" are discarded.
  if (p.AllAccounts) p.Accounts.clear();
  p.BookIDs = BackupListLines(V.GetWStr(bavAddrBookIDs), p.AllBooks);
  if (p.BookIDs.empty()) p.AllBooks = true;
  if (p.AllBooks) p.BookIDs.clear();
  p.WithPassword = V.GetBool(bavWithPassword);
  if (p.WithPassword) p.Password = V.GetWStr(bavPassword);
  p.SpecificFoldersOnly = V.GetBool(bavSpecificFoldersOnly);
  p.SpecificSubfolders = V.GetBool(bavSpecificSubfolders);
  p.SpecificFolders = V.GetWStr(bavSpecificFolders);
  return p;
}

// The password rules come before the file rules, and only the file field of the chosen method is
// looked at. Without E.Password, Psw and PswCfm may differ freely.
TGlbBackupRefusal CheckGlbBackupEntries(const TGlbBackupEntries &E) {
  if (E.Password && E.Psw.empty()) return {2752, gbpMore, gbfPsw};
  if (E.Password && E.Psw != E.PswCfm) return {225, gbpMore, gbfPswCfm};
  if (!E.Update && E.BackFile.empty()) return {1196, gbpGeneral, gbfBackFile};
  if (E.Update && E.BackOld.empty()) return {1196, gbpGeneral, gbfBackOld};
  return {};
}

std::u16string BackupListValue(bool All, const std::vector<std::u16string> &Names) {
  if (All) return u"all";
  std::u16string out;
  // The break after each name keeps a lone nameless account: it is stored as "\r\n" and read back
  // as one empty line.
  for (const std::u16string &n : Names) out += n + u"\r\n";
  return out;
}
