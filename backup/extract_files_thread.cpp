#include "backup/extract_files_thread.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/backup_thread.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "foundation/messages.h"
#include "foundation/sys_errors.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/fd_write_stream.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgExtractInfo = 6572;
constexpr int kMsgSaveFileAs = 6573;
constexpr int kMsgAbortOrSkip = 6574;
constexpr int kMsgOtherName = 6575;
constexpr int kMsgExtFilter = 6576;
constexpr int kMsgNotRegular = 6577;
constexpr int kMsgAllFilesFilter = 633;
constexpr int kMsgErrorWriting = 1159;

// The confirmation flags: "&Abort", "&Skip", "Cancel" with a question mark;
// "&Yes", "&Skip", "Cancel" with a warning.
constexpr std::uint32_t kAbortSkipCancel = 0x29;
constexpr std::uint32_t kYesSkipCancel = 0x3A;
constexpr int kSkipAnswer = IDNO;  // the "&Skip" button's result

// The last numbered name tried before the user is asked.
constexpr int kMaxNumber = 100000;

std::string Os(const std::u16string &S) { return Utf16ToUtf8(S); }

// Whether anything (a dangling link too) holds the path.
bool Taken(const std::u16string &Path) {
  struct stat st;
  return ::lstat(Os(Path).c_str(), &st) == 0;
}

// Whether the message gave the part a file name (the loader makes one up for
// every other part); an attached message counts as a file.
bool NamedInMessage(TAttach &A) {
  return !A.GetAStr(part_item::Name).empty() || !A.GetAStr(part_item::DispositionName).empty() ||
         (A.GetDword(attach_id::TypeHash) == mime_hash::MESSAGE &&
          A.GetDword(attach_id::SubTypeHash) == mime_hash::RFC822);
}

std::u16string FolderOf(const std::u16string &Path) {
  std::u16string Dir, Name, Ext;
  SplitFileNameW(Path, Dir, Name, Ext);
  return Dir;
}

}  // namespace

// ---- names

std::u16string ExtractSaveName(const std::u16string &Name) {
  // Both separators count: a name written elsewhere may use "\".
  std::u16string N = Name;
  std::replace(N.begin(), N.end(), u'\\', u'/');
  return MakeSafeFileName(ExtractSafeFileName(N));
}

void SortExtractMsgs(std::vector<TExtractMsgRef> &Msgs) {
  std::stable_sort(Msgs.begin(), Msgs.end(), [](const TExtractMsgRef &A, const TExtractMsgRef &B) {
    if (A.Folder != B.Folder) return std::less<TMailFolder *>()(A.Folder, B.Folder);
    return A.Index < B.Index;
  });
}

// ---- questions

void TEAExecutor::Execute(const TEAQuestionServices &S) {
  std::u16string Dir, Stem, Ext;
  SplitFileNameW(FName, Dir, Stem, Ext);
  const std::u16string Name = Stem + Ext;
  std::u16string Filter = GetLngString(kMsgAllFilesFilter);
  std::u16string DefaultExt;
  if (Ext.size() > 1) {
    Filter = FormatLngMessage(kMsgExtFilter, {UpperCaseW(Ext.substr(1)), Ext});
    DefaultExt = Ext.substr(1);
  }
  while (true) {
    std::u16string Chosen;
    if (S.SaveDialog && S.SaveDialog(GetLngString(kMsgSaveFileAs), Dir, Name, Filter, DefaultExt, Chosen) &&
        !Chosen.empty()) {
      FName = Chosen;
      DialogResult = kEAUseName;
      return;
    }
    TConfirmationRequest R;
    R.Caption = S.Caption;
    R.Message = FormatLngMessage(kMsgAbortOrSkip, {Name});
    R.Flags = kAbortSkipCancel;
    R.Owner = S.Owner;
    const int Answer = S.Confirm ? S.Confirm(R) : IDABORT;
    if (Answer == IDABORT) {
      DialogResult = kEAAbort;
      return;
    }
    if (Answer == kSkipAnswer) {
      DialogResult = kEASkipFile;
      return;
    }
  }
}

void TEAErrorExecutor::Execute(const TEAQuestionServices &S) {
  TConfirmationRequest R;
  R.Caption = S.Caption;
  R.Message = ErrorStr + u"\r\n\r\n" + GetLngString(kMsgOtherName);
  R.Flags = kYesSkipCancel;
  R.Owner = S.Owner;
  const int Answer = S.Confirm ? S.Confirm(R) : IDCANCEL;
  if (Answer == IDYES)
    TEAExecutor::Execute(S);
  else if (Answer == kSkipAnswer)
    DialogResult = kEASkipFile;
  else
    DialogResult = kEAAbort;
}

// ---- the worker

struct TExtractFilesThread::TBaseCache {
  TMailFolder *Folder = nullptr;
  std::unique_ptr<TFolderBase> MB;
};

TExtractFilesThread::TExtractFilesThread(std::shared_ptr<TEAInformer> Info, TExtractAttachMode Mode,
                                         const std::u16string &Dir, std::vector<TExtractMsgRef> Msgs,
                                         std::shared_ptr<TPellamEvent> Stop)
    : fInfo(std::move(Info)), fMode(Mode), fDir(Dir), fMsgs(std::move(Msgs)), fStop(std::move(Stop)),
      fBase(std::make_unique<TBaseCache>()) {}

TExtractFilesThread::~TExtractFilesThread() { WaitFor(); }

void TExtractFilesThread::Start() { fThread = std::thread([this] { Execute(); }); }

void TExtractFilesThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

std::unique_ptr<TMsgContent> TExtractFilesThread::Load(TMailFolder *Folder, std::int32_t Index) {
  if (Loader) return Loader(Folder, Index);
  if (!Folder) return nullptr;
  TMsgContentLoader L;
  // A message the folder keeps in a file of its own is read from there.
  const std::u16string OwnFile = FolderStore().MsgFileName(Folder, Index);
  if (!OwnFile.empty()) return L.LoadFromFileW(OwnFile);
  if (fBase->Folder != Folder) {
    fBase->MB = FolderStore().CreateBase(Folder);
    fBase->Folder = Folder;
  }
  if (!fBase->MB) return nullptr;
  std::unique_ptr<TMsgContent> C = L.LoadFromMsgBaseByIndex(fBase->MB.get(), Index);
  if (C) {
    C->User = Folder->User;
    C->Folder = Folder;
  }
  return C;
}

bool TExtractFilesThread::WritePart(TAttach &A, const std::u16string &Path, bool Replace, std::u16string &Error) {
  const std::string P = Os(Path);
  bool Created = true;
  int Fd = ::open(P.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Fd < 0 && errno == EEXIST && Replace) {
    // Only a regular file is replaced: a link is not followed, and a pipe or
    // device is not waited on.
    Created = false;
    Fd = ::open(P.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if ((Fd < 0 && errno == ELOOP) || (Fd >= 0 && (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)))) {
      if (Fd >= 0) ::close(Fd);
      Error = FormatLngMessage(kMsgNotRegular, {Path});
      return false;
    }
    if (Fd >= 0 && ::ftruncate(Fd, 0) != 0) {
      Error = FormatLngMessage(kMsgErrorWriting, {Path}) + u"\r\n" +
              GetWin32ErrorText(static_cast<std::uint32_t>(errno));
      ::close(Fd);
      return false;
    }
  }
  if (Fd < 0) {
    Error = FormatLngMessage(kMsgErrorWriting, {Path}) + u"\r\n" +
            GetWin32ErrorText(static_cast<std::uint32_t>(errno));
    return false;
  }
  std::u16string SysText;
  bool Ok;
  {
    TFdWriteStream S(Fd, false, [&](const std::u16string &T) { SysText = T; });
    Ok = A.WriteToStream(S);
    Ok = S.Flush() && Ok && !S.Failed();
  }
  if (Ok && ::close(Fd) != 0) {
    SysText = GetWin32ErrorText(static_cast<std::uint32_t>(errno));
    Ok = false;
  } else if (!Ok) {
    ::close(Fd);
  }
  if (Ok) return true;
  // A file made for this part and left half written goes again.
  if (Created) ::unlink(P.c_str());
  Error = FormatLngMessage(kMsgErrorWriting, {Path});
  if (!SysText.empty()) Error += u"\r\n" + SysText;
  return false;
}

TEAAnswer TExtractFilesThread::Ask(std::shared_ptr<TEAExecutor> E) {
  TEAAnswer A = fInfo->Send(kEAQuestion, 0, std::move(E));
  if (A.Result == kEAUseName) fDir = FolderOf(A.FName);
  return A;
}

void TExtractFilesThread::Execute() {
  auto Stopped = [this] { return fStop && fStop->WaitFor(0); };
  std::int64_t Found = 0;
  for (std::size_t i = 0; i < fMsgs.size() && !Stopped(); ++i) {
    fInfo->SetStatusInt(kEAMsgIndex, static_cast<std::int64_t>(i));
    std::unique_ptr<TMsgContent> C;
    try {
      C = Load(fMsgs[i].Folder, fMsgs[i].Index);
    } catch (const std::exception &) {
      C.reset();
    }
    if (!C) continue;
    fInfo->SetStatusStr(kEAMsgInfo, FormatLngMessage(kMsgExtractInfo, {C->GetStdFieldW(74), C->GetStdFieldW(1)}));
    for (int p = 0; p < C->PartCount() && !Stopped(); ++p) {
      TAttach *A = C->GetPart(p);
      if (!A || !NamedInMessage(*A) || A->GetFileNameW().empty()) continue;
      ++Found;
      const std::u16string Name = ExtractSaveName(A->GetFileNameW());
      std::u16string Path = AppendPathW(fDir, Name);
      fInfo->SetStatusStr(kEAFilePath, Path);
      bool AskName = fMode == aemPromptAny || (fMode == aemPromptExist && Taken(Path));
      bool Replace = false;
      if (!AskName && Taken(Path)) {
        if (fMode == aemSkip) continue;
        if (fMode == aemOverwrite) {
          Replace = true;
        } else {
          // aemIncrement: the first free numbered name, else the user's choice.
          AskName = true;
          for (int n = 1; n <= kMaxNumber; ++n) {
            const std::u16string Candidate = NumberedFileName(fDir, Name, n);
            if (!Taken(Candidate)) {
              Path = Candidate;
              AskName = false;
              break;
            }
          }
        }
      }
      if (AskName) {
        auto E = std::make_shared<TEAExecutor>();
        E->FName = Path;
        const TEAAnswer Answer = Ask(E);
        if (Answer.Result == kEAAbort) {
          fInfo->Post(kEAFinished, -1, 0);
          return;
        }
        if (Answer.Result == kEASkipFile) continue;
        Path = Answer.FName;
        Replace = true;  // the user chose this path
      }
      std::u16string Error;
      while (!WritePart(*A, Path, Replace, Error)) {
        auto E = std::make_shared<TEAErrorExecutor>();
        E->FName = Path;
        E->ErrorStr = Error;
        const TEAAnswer Answer = Ask(E);
        if (Answer.Result == kEAAbort) {
          fInfo->Post(kEAFinished, -1, 0);
          return;
        }
        if (Answer.Result == kEASkipFile) break;
        Path = Answer.FName;
        Replace = true;
      }
    }
  }
  fInfo->SetStatusInt(kEAMsgIndex, static_cast<std::int64_t>(fMsgs.size()));
  if (fStop)
    fStop->WaitFor(FinishDelayMs);
  fInfo->Post(kEAFinished, static_cast<std::int32_t>(std::min<std::int64_t>(Found, INT32_MAX)), 0);
}
