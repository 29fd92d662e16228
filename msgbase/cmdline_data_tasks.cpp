/*
 * Turns the text after a data-carrying switch into work on one account and folder, or into a job
 * posted to the main window. A static initialiser places the dispatcher in the DataTask hook,
 * which sends /MAIL to the mail task and the other known switches to the import task. Both tasks
 * parse their parameters, look for the folder from the named account outwards, and check the
 * password before they touch messages. The copying steps share one order: write the copy, flush
 * it, and delete the source last, so an interrupted run leaves a message twice rather than
 * nowhere. Import failures are logged per file and then summed up in one box and an exit code.
 */
#include "msgbase/cmdline_data_tasks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/cmdline_tasks.h"
#include "foundation/date_time.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/running_jobs.h"
#include "foundation/startup_login.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/after_store.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/folder_settings.h"
#include "model/message_maker.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/unix_mailbox.h"
#include "msgbase/unix_msg_base.h"
#include "msgformat/mail_services.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

HWND MainTarget() { return MainWindowHooks().MessageTarget(); }

void PostToMain(std::uint32_t Msg, WPARAM W, LPARAM L, std::unique_ptr<TObject> Object = nullptr) {
  PostMessageSafe(MainTarget(), Msg, W, L, std::move(Object));
}

void ShowCmdLineError(const std::u16string &Text) {
  if (FoundationServices().ErrorBox)
    FoundationServices().ErrorBox(Text);
  else
    ErrorBox(Text);
}

// The account is open, or the password given fits it.
bool PasswordFits(TUser *U, const std::u16string &Password) {
  // An open account is accepted without looking at Password. Otherwise the copy read from the
  // settings is wiped on both outcomes, before the answer is returned.
  if (U->OKPassword()) return true;
  std::u16string own = TAccountSettings(*U).GetGuiPassword();
  const bool ok = SecretsEqual(Password, own);
  WipeSecret(own);
  return ok;
}

// Accounts are searched in list order and the first hit wins, so a path that exists in two
// accounts gives the folder of the earlier one. Null entries in the list are skipped.
TMailFolder *FolderInAnyAccount(const std::u16string &Path) {
  for (TUser *A : UsersList())
    if (A)
      if (TMailFolder *F = FindFolderByPath(Path, A)) return F;
  return nullptr;
}

// The account that serves mail links when nothing else names one.
TUser *DefaultMailtoUser() {
  for (TUser *U : UsersList())
    if (U && TAccountSettings(*U).Get_DefMailTo()) return U;
  return nullptr;
}

std::u16string Quoted(const std::u16string &S) { return u"\"" + S + u"\""; }

// Builds one box from blocks separated by empty lines: a heading, then one line for each name that
// was given, or text 3064 when neither an account nor a folder was named. The names appear as
// typed, so a misspelling can be seen.
void ReportCmdLineMailError(const TCmdMailParams &P, const std::u16string &Cmd) {
  std::u16string text = GetLngString(3061);
  if (P.HasUser) text += u"\r\n\r\n" + FormatW(GetLngString(3062), {P.User});
  if (P.HasFolder) text += u"\r\n\r\n" + FormatW(GetLngString(3063), {P.Folder});
  if (!P.HasUser && !P.HasFolder) text += u"\r\n\r\n" + GetLngString(3064);
  text += u"\r\n\r\n" + GetLngString(3065);
  text += u"\r\n\r\n" + GetLngString(3066);
  // The command line as given, with its passwords hidden.
  text += u"\r\n\r\n" + RedactCmdLineSecrets(Cmd);
  ShowCmdLineError(text);
}

// Makes the folder's base write what was stored so far to the disk.
bool CommitFolder(TMailFolder *F) {
  // EndWrite runs whether or not the commit succeeded, so a failed flush does not leave the write
  // session open. The mailbox import calls this before it deletes its sources.
  TUnixMsgBase base(F);
  if (!base.BeginWrite()) return false;
  const bool ok = base.Commit();
  base.EndWrite();
  return ok;
}

// Wanted 0 accepts both states, 2 asks for the state to be set, and other values ask for it to be
// clear. So StateMatches(2, false) is false and StateMatches(1, false) is true.
bool StateMatches(int Wanted, bool Has) { return Wanted == 0 || (Wanted == 2) == Has; }

// Writes all of Data to Fd; false on an error.
bool WriteAll(int Fd, const std::string &Data) {
  std::size_t done = 0;
  while (done < Data.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from done. With 10 bytes and
    // a first write of 4, the next call offers the 6 bytes from offset 4. An interrupted call is
    // repeated with nothing counted.
    const ssize_t n = ::write(Fd, Data.data() + done, Data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One message in mailbox form at the end of the open mailbox file.
// Lead is what the file still needs before a separator line ("\n\n", "\n" or
// nothing); each message ends with the empty line that the next separator
// needs before it.
bool WriteMboxMessage(int Fd, const std::string &Lead, TMailMessage *R, const std::string &Composed) {
  // The whole message is built in memory and handed to WriteAll once. The separator names the
  // reply address, or the sender when that is empty.
  std::string out = Lead;
  std::string address = R->ReplyAddr();
  if (address.empty()) address = R->FromAddr();
  out += MboxSeparatorLine(address, R->_RcvDate());
  std::size_t pos = 0;
  // Splits at LF and drops one CR before it, so the mailbox gets bare LF line ends. "a\r\nFrom
  // b\r\n" gives "a\n" and ">From b\n". A last line without LF is still written and gets one.
  while (pos < Composed.size()) {
    std::size_t lf = Composed.find('\n', pos);
    std::size_t end = lf == std::string::npos ? Composed.size() : lf;
    std::size_t stop = end;
    if (stop > pos && Composed[stop - 1] == '\r') --stop;
    out += QuoteMboxLine(std::string_view(Composed).substr(pos, stop - pos));
    out += '\n';
    pos = lf == std::string::npos ? Composed.size() : lf + 1;
  }
  out += '\n';
  return WriteAll(Fd, out);
}

// A new numbered file of Dir holding the message; the file is flushed and
// closed before this answers true.
bool WriteNumberedFile(const std::u16string &Dir, int &Number, const std::string &Composed) {
  // Number belongs to the caller and moves on before the open, so a taken name leads to the next
  // one and a later call starts behind the last number tried. The attempt limit keeps a full
  // directory from looping forever.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    char num[16];
    // Pads to eight digits, so 7 becomes "00000007"; Dir must already end with a slash because the
    // name is appended directly.
    std::snprintf(num, sizeof num, "%8.8d", Number);
    const std::string path = Utf16ToUtf8(Dir) + num + ".eml";
    ++Number;
    // O_EXCL makes the open fail on an existing name instead of overwriting it. That failure moves
    // on to the next number, while other errors end the attempt.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The close runs even after a failed write or flush, and its own failure counts too. A file
    // that did not get through all three steps is removed, so no half-written message stays
    // behind.
    bool ok = WriteAll(fd, Composed) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
  }
  return false;
}

void DeleteInPlace(TMailFolder *F, TMailMessage *R) {
  // The action is created for this one message and freed on return. When the service gives no
  // action, nothing is deleted.
  std::unique_ptr<IMsgDeleteAction> action = SortingOfficeServices().CreateMsgDeleteAction(F, kMsgDeleteInPlace);
  if (action) action->AddMsg(R);
}

}  // namespace

std::vector<std::u16string> FilesOfMask(const std::u16string &Mask) {
  std::vector<std::u16string> files;
  const std::u16string full = ExpandFileNameW(Mask);
  // Without a wildcard the path is returned even when stat fails; just an existing directory is
  // dropped. The importer then meets the failure itself and counts the file as missing.
  if (full.find_first_of(u"*?") == std::u16string::npos) {
    struct stat st {};
    // A file that cannot be opened is tried like any other: its failure is logged.
    if (stat(Utf16ToUtf8(full).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) files.push_back(full);
    return files;
  }
  const std::size_t slash = full.rfind(u'/');
  const std::u16string dir = slash == std::u16string::npos ? u"./" : full.substr(0, slash + 1);
  const std::u16string pattern = slash == std::u16string::npos ? full : full.substr(slash + 1);
  DIR *d = opendir(Utf16ToUtf8(dir).c_str());
  if (!d) return files;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::u16string wname = Utf8ToUtf16(name);
    if (!MatchesMaskExW(wname, pattern, 0)) continue;
    struct stat st {};
    const std::u16string path = dir + wname;
    // stat follows links, so a link to a directory is skipped, while a dangling link fails the
    // call and stays in the list like a plain file.
    if (stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    files.push_back(path);
  }
  closedir(d);
  return files;
}

TLdifImpExData::TLdifImpExData(bool AImport, const std::u16string &ABook, const std::u16string &AGroup,
                               const std::u16string &AMask, const std::u16string &ADir,
                               const std::vector<std::u16string> &AFiles, bool ADelete)
    : _Dir(TrimW(ADir)), _Files(AFiles), _book(TrimW(ABook)), _group(TrimW(AGroup)), _mask(TrimW(AMask)),
      _DoImport(AImport), _Delete(ADelete) {}

TCmdLineCardFile::~TCmdLineCardFile() {
  // Signalling from the destructor covers each way the object can end, including a post that
  // fails, so the task waiting in CmdLineImportTask is released without the window having to do
  // it.
  if (Event) TPellamEvent::SetEventByHandle(Event);
}

// The base text is the inline template if given, else an include of the named file. Folder and
// account templates are fallbacks for an empty base, and are skipped when a text was given. IT=x
// with C=/body.txt and A=/a.bin yields x%PUT="/body.txt", then %ATTACHFILE="/a.bin" on a line of
// its own.
std::u16string MakeCmdLineTemplate(const TCmdMailParams &P, TUser *U, TMailFolder *F) {
  std::u16string text;
  if (P.HasInlineTemplate || !P.HasTemplate)
    text = P.InlineTemplate;
  else
    text = Utf8ToUtf16(kMacroInclude) + Quoted(P.Template);
  if (text.empty() && !P.HasText) {
    if (F)
      text = ReadTemplateTriple(*F, fldv::NewTemplate);
    if (text.empty() && U) text = TAccountSettings(*U).GetTemplateW();
  }
  if (P.HasText) text += Utf8ToUtf16(kMacroPut) + Quoted(P.Text);
  for (const std::u16string &a : P.Attachments) text += u"\r\n" + Utf8ToUtf16(kMacroAttachFile) + Quoted(a);
  if (P.HasSubject) text += u"\r\n" + Utf8ToUtf16(kMacroSubject) + Quoted(P.Subject);
  return text;
}

void CmdLineMailTask(const std::u16string &Cmd) {
  // The folder is sought in the named account, then under RootUser, and across the other accounts
  // only when no account was found. A found folder can supply the account; the default mail-link
  // account is the last resort. An unknown account name is therefore an error only if these steps
  // find nobody.
  const TCmdMailParams p = ReadCmdMailParams(Cmd);
  TUser *U = p.HasUser ? LookupUserByName(TrimW(p.User)) : nullptr;
  TMailFolder *F = nullptr;
  if (U && p.HasFolder) F = FindFolderByPath(p.Folder, U);
  if (!F && p.HasFolder) F = FindFolderByPath(p.Folder, RootUser());
  if (!F && !U && p.HasFolder) F = FolderInAnyAccount(p.Folder);
  if (F && !U) U = F->User;
  if (!U) U = DefaultMailtoUser();
  if (!U) {
    ReportCmdLineMailError(p, Cmd);
    return;
  }
  // A password that does not fit ends the task with no box, unlike a missing account, which is
  // reported.
  if (!PasswordFits(U, p.Password)) return;
  auto maker = std::make_unique<TCmdLineMailMaker>(std::make_unique<TMsgMakerEmptySource>(U, F));
  maker->SetUser(U);
  TDataContainer options;
  options.SetBool(206, p.SMIME);
  options.SetBool(207, p.PGP);
  options.SetBool(204, p.Sign);
  options.SetBool(205, p.Encrypt);
  maker->SetOptions(&options);
  // Edit takes precedence over Send, and with neither the message is queued.
  maker->SetAfterMake(p.Edit ? amaEdit : p.Send ? amaSend : amaQueue);
  maker->SetTemplate(MakeCmdLineTemplate(p, U, F));
  maker->SetRecipient(p.To);
  maker->_Execute();
}

namespace {

// Stores each one-message file of the masks in one write session of F's
// base, committed once at the end; the lists hear of the stored messages.
// Answers the files stored whole, or none when the commit failed.
// Stores every message file of the masks; Tried counts the files taken.
std::vector<std::u16string> StoreMessageFiles(const TCmdImportParams &P, TMailFolder *F, std::size_t &Tried) {
  std::vector<std::u16string> stored;
  Tried = 0;
  std::vector<TMailMessage *> records;  // a use of each
  bool durable = false;
  {
    // One session spans all files, so a single commit covers them and the base is not reopened per
    // file. The inner block ends it before the after-store services run.
    TFolderSession session(F, TSessionKind::Write, true);
    if (!session) {
      const Exception e(u"The folder's message base cannot be written: " + F->BaseName());
      WriteExLog(u"CmdLine", u"4", &e);
      // The files are still counted when the base cannot be opened, so the caller reports them as
      // missing instead of seeing an import of nothing.
      for (const std::u16string &mask : P.In) Tried += FilesOfMask(mask).size();
      return {};
    }
    for (const std::u16string &mask : P.In) {
      for (const std::u16string &file : FilesOfMask(mask)) {
        ++Tried;
        // The handler sits inside the loop, so one unreadable file is logged and the next is still
        // tried.
        try {
          TDosStream in(file, foRead | foShareAllowRead);
          TMailMessage *M = nullptr;
          const TStoreResult r =
              session->StoreMsg(&in, std::string(), P.Read == 0 ? kStoredMsgReadFlag : 0u, 0, std::u16string(), &M);
          if (M && r.Stored()) {
            M->Folder = F;
            M->BaseIdx = r.Index;
            // The use taken here keeps the record valid past the end of the session; the loop
            // below gives it back after the record has been announced.
            M->IncUse();
            records.push_back(M);
            stored.push_back(file);
          } else if (!r.Stored()) {
            const Exception e(r.Reason);
            WriteExLog(u"CmdLine", u"4", &e);
          }
        } catch (const std::exception &e) {
          WriteExLog(u"CmdLine", u"4", &e);
        }
      }
    }
    durable = !records.empty() && session->Commit();
    if (!records.empty() && !durable) {
      const Exception e(u"The folder's message base cannot be written to the disk: " + session->CommitError());
      WriteExLog(u"CmdLine", u"4", &e);
    }
  }
  for (TMailMessage *M : records) {
    TAfterStore after;
    after.Record = M;
    AfterStoreServices().AfterStore(after);
    M->DecUse();
  }
  // Without a commit no file counts as stored: the caller then deletes none and reports all tried
  // ones. With 5 files of which 4 were stored, a failed commit reports 5 missing, a good one
  // reports 1.
  if (!durable) stored.clear();
  return stored;
}

// An import that left messages out says how many, on the screen and in the log.
void ReportUnfinishedImport(TMailFolder *F, std::size_t Missing, std::size_t Total) {
  if (Missing == 0) return;
  const std::u16string text = UnfinishedImportText(F->FullDisplayName(), Missing, Total);
  const Exception e(text);
  WriteExLog(u"CmdLine", u"4", &e);
  ShowCmdLineError(text);
  SetCmdLineRunExitCode(1);
}

}  // namespace

void ImportFilesToFolder(const TCmdImportParams &P, TMailFolder *F) {
  // A source file goes only once the base holds its messages on the disk.
  if (!P.Unix) {
    // tried minus stored is the number reported, and stored is at the same time the list of files
    // that DEL may remove, so both follow from the same commit.
    std::size_t tried = 0;
    const std::vector<std::u16string> stored = StoreMessageFiles(P, F, tried);
    if (P.Del)
      for (const std::u16string &file : stored) ::unlink(Utf16ToUtf8(file).c_str());
    ReportUnfinishedImport(F, tried - stored.size(), tried);
    return;
  }
  std::vector<std::u16string> toDelete;
  std::size_t total = 0, imported = 0;
  for (const std::u16string &mask : P.In) {
    for (const std::u16string &file : FilesOfMask(mask)) {
      // Both counters start at zero and are filled through references, so what the import had
      // reached before an exception still enters the sums.
      std::int32_t count = 0, found = 0;
      try {
        ImportUnixMailbox(F, file, count, P.Read == 2, &found);
      } catch (const std::exception &e) {
        WriteExLog(u"CmdLine", u"4", &e);
      }
      // Taking the larger count keeps total at or above imported, so the unsigned subtraction
      // below cannot wrap. With 300 found and 120 stored, 180 are reported and the mailbox is
      // kept.
      total += static_cast<std::size_t>(std::max(found, count));
      imported += static_cast<std::size_t>(count);
      // A mailbox goes only when every message of it is in the base.
      if (count > 0 && count >= found && P.Del) toDelete.push_back(file);
    }
  }
  ReportUnfinishedImport(F, total - imported, total);
  // The commit stands between import and deletion: if the base cannot be flushed, the mailboxes
  // stay.
  if (toDelete.empty() || !CommitFolder(F)) return;
  for (const std::u16string &file : toDelete) ::unlink(Utf16ToUtf8(file).c_str());
}

// Works on a header list taken in one read session. Messages are filtered and written inside that
// session, deletions follow after it has ended, and the list is released last because the
// deletions still use its records.
void ExportFolderMessages(const TCmdImportParams &P, TMailFolder *F) {
  TUnixMsgBase base(F);
  if (!base.BeginRead()) return;
  std::vector<TMailMessage *> list;
  base.GetMsgHeaders(list, F);
  const std::int32_t count = static_cast<std::int32_t>(list.size());
  std::int64_t start = P.Start, end = P.End;
  // Positions start at 0 and End is inclusive; negative values count from the end. With 20
  // messages, START=-10 becomes 10 and the end is cut to 19, which exports the last ten.
  if (start < 0) start += count;
  if (end < 0) end += count;
  if (start < 0) start = 0;
  if (end >= count) end = count - 1;
  std::vector<TMailMessage *> exported;
  int mbox = -1;
  int number = 1;
  std::u16string dir;
  std::string lead;
  // An empty range skips the whole block, so no directory or mailbox file is created for it.
  if (start <= end && start < count) {
    if (P.Unix) {
      const std::u16string file = ExpandFileNameW(P.Dir);
      const std::size_t slash = file.rfind(u'/');
      // A slash at position 0 means the file lies in the root directory, so there is no parent to
      // create.
      if (slash != std::u16string::npos && slash > 0) ForceDirectoriesLogged(file.substr(0, slash));
      // The file is opened for reading too, because its tail is examined below. It is not opened
      // in append mode, so the later seek to the end is what keeps existing mail from being
      // overwritten.
      mbox = ::open(Utf16ToUtf8(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (mbox >= 0) {
        struct stat st {};
        if (fstat(mbox, &st) == 0 && st.st_size > 0) {
          if (P.Override) {
            if (::ftruncate(mbox, 0) != 0) WriteExLog(u"CmdLine", u"3");
          } else {
            // A file that other writers left without the empty line at its end gets it first.
            char tail[2] = {0, 0};
            // Looks at the last two bytes to choose the lead: "\n\n" needs nothing, "x\n" needs
            // one newline, and "xy" needs two. A one-byte file is read from offset 0.
            const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
            const ssize_t n = ::pread(mbox, tail, static_cast<std::size_t>(st.st_size - from), from);
            if (n == 2 && tail[0] == '\n' && tail[1] == '\n') lead.clear();
            else if (n >= 1 && tail[n - 1] == '\n') lead = "\n";
            else lead = "\n\n";
          }
        }
        ::lseek(mbox, 0, SEEK_END);
      }
    } else {
      if (!P.Dir.empty()) {
        dir = ExpandFileNameW(P.Dir);
        // WriteNumberedFile joins directory and number without adding a slash, so it must be here.
        if (dir.back() != u'/') dir += u'/';
        ForceDirectoriesLogged(dir);
      }
      number = NextFileNumberInDir(dir, u"*.eml");
    }
    // Taken once, so that a long export measures the age of its messages against the same moment.
    const TDateTime now = FileTimeToDateTime(NowUtcFileTime());
    for (std::int64_t i = start; i <= end; ++i) {
      TMailMessage *R = list[static_cast<std::size_t>(i)];
      if (!R) continue;
      const bool keep = [&] {
        if (P.MaxAge != 2147483647 && now - R->_RcvDateUTC > P.MaxAge) return false;
        return StateMatches(P.Read, !R->Unread()) && StateMatches(P.Replied, R->Replied()) &&
               StateMatches(P.Parked, R->Parked());
      }();
      if (!keep) continue;
      TMemoryStream composed;
      std::uint32_t flags = 0;
      // The list position serves as the message index in the base, so the list must not be
      // filtered or reordered before this call. A message that cannot be composed is left out and
      // so is not deleted either.
      if (!base.ComposeMessageToStream(static_cast<std::int32_t>(i), F->User, nullptr, std::string(),
                                       mcoSaveBCC | mcoIgnoreErrors, flags, composed, true))
        continue;
      bool ok = false;
      if (P.Unix) {
        try {
          ok = mbox >= 0 && WriteMboxMessage(mbox, lead, R, composed.DataString());
          // Only the first written message needs the lead, since each one ends with its own empty
          // line. After a failed write the lead is kept for the next message.
          if (ok) lead.clear();
        } catch (const std::exception &e) {
          WriteExLog(u"CmdLine", u"3", &e);
        }
      } else {
        ok = WriteNumberedFile(dir, number, composed.DataString());
      }
      if (ok && P.Del) exported.push_back(R);
    }
  }
  base.EndRead();
  // With DEL a message goes only once its copy is on the disk and closed.
  bool written = true;
  if (mbox >= 0) {
    // Close runs even when the flush failed, and either failure cancels the deletions. For
    // numbered files mbox stays -1 and written stays true, because WriteNumberedFile has already
    // flushed each one.
    written = ::fsync(mbox) == 0;
    written = (::close(mbox) == 0) && written;
  }
  if (P.Del && written)
    for (TMailMessage *R : exported) DeleteInPlace(F, R);
  if (P.Del) PostToMain(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<LPARAM>(F));
  ReleaseMsgList(&list);
}

void CmdLineImportTask(TxCmdParamType Kind, const std::u16string &Cmd) {
  TRunningImportScope job(kImportExportJob);
  const TCmdImportParams p = ReadCmdImportParams(Kind, Cmd);
  // Tests the parsed kind and not the argument, since the parser can turn /IMPORT with LDIF into
  // the LDIF kind. These jobs need no account, so they leave before the lookup.
  if (p.Kind == cmdLdifImport || p.Kind == cmdLdifExport) {
    PostToMain(WM_CMDLINE_LDIF_JOB, kLdifJobParam, 0,
               std::make_unique<TLdifImpExData>(p.Kind == cmdLdifImport, p.Book, p.Group, p.Mask, p.Dir, p.In, p.Del));
    return;
  }
  TUser *U = nullptr;
  TMailFolder *F = nullptr;
  if (p.HasFolder || p.HasUser) {
    if (p.HasUser) U = LookupUserByName(TrimW(p.User));
    if (U && p.HasFolder) F = FindFolderByPath(p.Folder, U);
    if (!F && p.HasFolder) F = FindFolderByPath(p.Folder, RootUser());
    // Unlike the mail task, this searches the other accounts even when the named account exists
    // but lacks the folder.
    if (!F && p.HasFolder) F = FolderInAnyAccount(p.Folder);
    // An account without a found folder falls back to its inbox; the folders are updated before
    // Inbox is read.
    if (U && !F) {
      U->UpdateFolders();
      F = U->Inbox;
    }
    if (F && !U) U = F->User;
  } else if (p.Kind != cmdCardfile) {
    return;
  }
  if (p.Kind == cmdCardfile) {
    if (U) {
      if (!PasswordFits(U, p.Password)) return;
      if (!U->OKPassword()) U->SetCurGuiPsw(p.Password);
    }
    auto card = std::make_unique<TCmdLineCardFile>();
    card->User = U;
    card->AutoSubmit = p.AutoSubmit;
    card->DelDataFile = p.DelDataFile;
    card->CardFileName = p.Name;
    card->CardFileData = p.Data;
    if (p.AutoSubmit) {
      // The event lives on this stack and the card carries just its handle, so the function must
      // not return before the card is freed. The wait below ensures that.
      TPellamEvent event(false, false);
      card->Event = event.GetHandle();
      // Freeing the object signals the event, also when the post fails.
      PostToMain(WM_CMDLINE_REQUEST, kRequestCardFile, 0, std::move(card));
      event.WaitFor(INFINITE);
    } else {
      PostToMain(WM_CMDLINE_REQUEST, kRequestCardFile, 0, std::move(card));
    }
    return;
  }
  if (!F || !U) return;
  // The folder's own account must be open or take the password.
  if (F->User) U = F->User;
  // U is now the folder's owner, so the password is checked against that account even if the
  // command named another. A mismatch ends the task silently.
  if (!PasswordFits(U, p.Password)) return;
  switch (p.Kind) {
    case cmdImport:
      ImportFilesToFolder(p, F);
      PostToMain(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<LPARAM>(F));
      break;
    case cmdExport: ExportFolderMessages(p, F); break;
    case cmdFocus:
      if (!U->OKPassword()) U->SetCurGuiPsw(p.Password);
      PostToMain(WM_CMDLINE_REQUEST, kRequestSelectFolder, reinterpret_cast<LPARAM>(F));
      break;
    default: break;
  }
}

void InstallCmdLineDataTasks() {
  CmdLineServices().DataTask = [](const std::u16string &Switch, const std::u16string &Cmd) {
    // The switch name is compared without regard to case. A negative kind means the switch is not
    // one of this family, and it is then ignored.
    if (UpperCaseW(Switch) == u"/MAIL") {
      CmdLineMailTask(Cmd);
      return;
    }
    const int kind = DefXTypeOfSwitch(Switch);
    if (kind >= 0) CmdLineImportTask(static_cast<TxCmdParamType>(kind), Cmd);
  };
}

namespace {
// Exists for its side effect: the initialiser runs during static initialisation, so the hook is
// filled without a call from elsewhere.
const bool gInstalled = [] {
  InstallCmdLineDataTasks();
  return true;
}();
}  // namespace
