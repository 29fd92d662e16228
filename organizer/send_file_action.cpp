/*
 * Turns one firing of the action into a single pass over a folder. Execute claims a program-wide
 * busy mark, takes the list of matching files once, cuts it into batches, and sends each batch
 * through mailing or import and then through PostProcess. That order matters: a file has to stay
 * at its path until it has been mailed or imported, so moving, renaming and deleting come last.
 */
#include "organizer/send_file_action.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>

#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/message_maker.h"
#include "model/model_services.h"
#include "model/url_containers.h"
#include "msgbase/unix_mailbox.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

// Guards gSendFileBusy and is held just long enough to read or change it, not for the whole run.
// SendFileBusy can therefore be called from inside a run without deadlock.
std::mutex gSendFileLock;
bool gSendFileBusy = false;

// Clears the busy mark however a run ends.
struct TSendFileRun {
  ~TSendFileRun() {
    std::lock_guard<std::mutex> g(gSendFileLock);
    gSendFileBusy = false;
  }
};

fs::path PathOf(const std::u16string &S) { return fs::path(Utf16ToUtf8(S)); }
std::u16string TextOf(const fs::path &P) { return Utf8ToUtf16(P.string()); }

bool MatchesAny(const std::u16string &Name, const std::vector<std::u16string> &Masks) {
  return std::any_of(Masks.begin(), Masks.end(), [&](const std::u16string &M) { return MatchesMaskW(Name, M); });
}

// Whether the file can be had for reading and writing with nobody else holding a lock on it.
bool OpenableExclusively(const fs::path &P) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_RDWR makes it fail on a file this
  // process may not write; both count as not openable.
  const int fd = open(P.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // LOCK_NB turns a lock held elsewhere into an immediate refusal, where a plain LOCK_EX would
  // stall the run until the holder let go.
  const bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return ok;
}

// The file as a link the message maker attaches: the percent-escaped absolute path.
std::u16string FileUrl(const std::u16string &Path) {
  std::u16string p = Path;
  while (!p.empty() && p[0] == u'/') p.erase(0, 1);
  return u"file:///" + URLEscapeW(p);
}

// The move's target: an absolute folder as it is; a relative one (with the
// "\" or "/" a Windows-made value may start with) inside the watched folder.
fs::path MoveTarget(const std::u16string &Target, const std::u16string &Watched) {
  std::u16string t = Target;
  std::replace(t.begin(), t.end(), u'\\', u'/');
  // The test reads the untouched Target, not t, whose backslashes are already slashes: /sent is an
  // absolute folder, while \sent counts as relative.
  if (Target[0] == u'/') return PathOf(t);
  while (!t.empty() && t[0] == u'/') t.erase(0, 1);
  // A right side that still began with a slash would replace the left side of this join, hence the
  // stripping above. With /in watched, \sent gives /in/sent.
  return PathOf(Watched) / PathOf(t);
}

// The run's fixed copy of the default template.
constexpr char16_t kDefaultTemplate[] =
    u"Dear %TONAME, %SUBJECT=\"Reminder: %EVENT\"\r\n\r\nThis message was created at %TIME, %DATE\r\n"
    u"by the scheduler. The event description follows: \r\n\r\n%EVENT\r\n";

}  // namespace

std::vector<std::u16string> SplitMaskList(const std::u16string &Masks) {
  std::vector<std::u16string> out;
  std::u16string piece;
  auto flush = [&] {
    std::u16string t = TrimW(piece);
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (char16_t c : Masks) {
    if (c == u';' || c == u',')
      flush();
    else
      piece += c;
  }
  flush();
  return out;
}

TFileFinder::TFileFinder(const std::u16string &Folder, bool CheckExclusive, bool Recursive,
                         const std::u16string &ExcludeMasks, const std::u16string &IncludeMasks) {
  const std::vector<std::u16string> include = SplitMaskList(IncludeMasks);
  const std::vector<std::u16string> exclude =
      TrimW(ExcludeMasks).empty() ? std::vector<std::u16string>() : SplitMaskList(ExcludeMasks);
  // With no include mask, or with * or *.* as the single one, the matcher is bypassed, so a name
  // without a dot such as README passes *.* too.
  const bool every = include.empty() || (include.size() == 1 && (include[0] == u"*" || include[0] == u"*.*"));
  std::deque<fs::path> queue{PathOf(Folder)};
  while (!queue.empty()) {
    const fs::path dir = queue.front();
    queue.pop_front();
    // The error-code forms keep an unreadable or vanished folder from throwing: its listing ends
    // early and the walk goes on with the next queued folder.
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry &A, const fs::directory_entry &B) { return A.path() < B.path(); });
    for (const fs::directory_entry &e : entries) {
      // symlink_status describes the link itself, so a link is neither a directory nor a regular
      // file here and drops out below. This also rules out endless walks through links that point
      // back up the tree.
      const fs::file_status st = e.symlink_status(ec);
      if (ec) continue;
      if (fs::is_directory(st)) {
        if (Recursive) queue.push_back(e.path());
        continue;
      }
      if (!fs::is_regular_file(st)) continue;
      const std::u16string name = TextOf(e.path().filename());
      if (!every && !MatchesAny(name, include)) continue;
      if (MatchesAny(name, exclude)) continue;
      // The lock probe comes last because it opens the file; names the masks reject are not
      // opened.
      if (CheckExclusive && !OpenableExclusively(e.path())) continue;
      Files.push_back(TextOf(e.path()));
    }
  }
}

// Probes names on disk and creates nothing, so the result should be used at once. symlink_status
// makes a dangling link count as taken. PostProcess depends on this search because a POSIX rename
// silently replaces an existing target file.
std::u16string FreeFileName(const std::u16string &Folder, const std::u16string &Name) {
  const fs::path base = PathOf(Folder) / PathOf(Name);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(base, ec))) return TextOf(base);
  for (unsigned n = 1;; ++n) {
    fs::path candidate = base;
    candidate += "." + std::to_string(n);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return TextOf(candidate);
  }
}

bool SendFileBusy() {
  std::lock_guard<std::mutex> g(gSendFileLock);
  return gSendFileBusy;
}

void ImportFileIntoFolder(TMailFolder *Folder, const std::u16string &FileName) {
  if (!Folder || !Folder->NeedsBase()) return;
  std::ifstream in(PathOf(FileName), std::ios::binary);
  if (!in) return;
  char head[5] = {};
  in.read(head, sizeof head);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(PathOf(FileName), ec);
  if (!ec && size >= 31 && in.gcount() == 5 && std::string_view(head, 5) == "From ") {
    // A mailbox is split by its reader from the file itself, message by message.
    in.close();
    std::int32_t count = 0;
    ImportUnixMailbox(Folder, FileName, count, false);
    return;
  }
  // Reading a file shorter than five bytes leaves the fail bit set, and seekg does nothing while
  // it is set. Without the clear, such a file would be stored as an empty message.
  in.clear();
  in.seekg(0);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TMemoryStream S(std::move(data));
  (void)SaveMessageInFolder(Folder, S, 0);
}

std::u16string TSendFileAction::GetNameW() const { return GetLngString(2320); }

std::function<bool(TObject *, TSendFileAction &)> &TSendFileAction::EditHook() {
  static std::function<bool(TObject *, TSendFileAction &)> f;
  return f;
}

// Without an installed hook this answers false and opens nothing.
bool TSendFileAction::Edit(TObject *AOwner) { return EditHook() && EditHook()(AOwner, *this); }

std::u16string TSendFileAction::DefaultTemplate() const { return kDefaultTemplate; }

TTPropertyArray TSendFileAction::PropertyIndex() {
  TTPropertyArray p = TNewMsgAction::PropertyIndex();
  const TTPropertyArray more = {
      PropertyRecord(u"SearchDir", sfav::SearchDir, 0),
      PropertyRecord(u"SearchDirW", sfav::SearchDirW, dvtWideString),
      PropertyRecord(u"SubDir", sfav::SubDir, dvtBoolean),
      PropertyRecord(u"FileMask", sfav::FileMask, 0),
      PropertyRecord(u"FileMaskW", sfav::FileMaskW, dvtWideString),
      PropertyRecord(u"UseFileMask", sfav::UseFileMask, dvtBoolean),
      PropertyRecord(u"ExcludeFileMask", sfav::ExcludeFileMask, 0),
      PropertyRecord(u"ExcludeFileMaskW", sfav::ExcludeFileMaskW, dvtWideString),
      PropertyRecord(u"UseExcludeFileMask", sfav::UseExcludeFileMask, dvtBoolean),
      PropertyRecord(u"RenameFile", sfav::RenameFile, dvtBoolean),
      PropertyRecord(u"NameRenameFile", sfav::NameRenameFile, 0),
      PropertyRecord(u"NameRenameFileW", sfav::NameRenameFileW, dvtWideString),
      PropertyRecord(u"MoveFile", sfav::MoveFile, dvtBoolean),
      PropertyRecord(u"DirMoveFile", sfav::DirMoveFile, 0),
      PropertyRecord(u"DirMoveFileW", sfav::DirMoveFileW, dvtWideString),
      PropertyRecord(u"AutoCreateDir", sfav::AutoCreateDir, dvtBoolean),
      PropertyRecord(u"KillFile", sfav::KillFile, dvtBoolean),
      PropertyRecord(u"SeparateSendFile", sfav::SeparateSendFile, dvtBoolean),
      PropertyRecord(u"NotFoundStopNextAction", sfav::NotFoundStopNextAction, dvtBoolean),
      PropertyRecord(u"FoundStopNextAction", sfav::FoundStopNextAction, dvtBoolean),
      PropertyRecord(u"ConnectIfNeed", sfav::ConnectIfNeed, dvtBoolean),
      PropertyRecord(u"Import", sfav::Import, dvtBoolean),
      PropertyRecord(u"ImportFolder", sfav::ImportFolder, dvtWideString),
      PropertyRecord(u"CheckExclusive", sfav::CheckExclusive, dvtBoolean),
      PropertyRecord(u"DisconnectAfter", sfav::DisconnectAfter, dvtBoolean),
      PropertyRecord(u"DoNothing", sfav::DoNothing, dvtBoolean),
  };
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

std::u16string TSendFileAction::BackedText(std::int32_t WIdx, std::int32_t AIdx) {
  std::u16string w = GetWStr(WIdx);
  return w.empty() ? GetWStr(AIdx) : w;
}

// Both twins are written because an empty UTF-16 value makes BackedText fall back to the 8-bit
// one: clearing just WIdx would bring the old AIdx text back.
void TSendFileAction::SetBackedText(std::int32_t WIdx, std::int32_t AIdx, const std::u16string &S) {
  SetWStr(WIdx, S);
  SetWStr(AIdx, S);
}

TFileFinder TSendFileAction::GetFileList() {
  const std::u16string include =
      GetBool(sfav::UseFileMask) ? BackedText(sfav::FileMaskW, sfav::FileMask) : std::u16string(u"*");
  const std::u16string exclude =
      GetBool(sfav::UseExcludeFileMask) ? BackedText(sfav::ExcludeFileMaskW, sfav::ExcludeFileMask) : u"";
  return TFileFinder(BackedText(sfav::SearchDirW, sfav::SearchDir), GetBool(sfav::CheckExclusive),
                     GetBool(sfav::SubDir), exclude, include);
}

// Hands the whole batch to one message maker. When ChooseActionTemplate returns false it sets
// EndRun and makes nothing; Execute then leaves before PostProcess, so this batch and the later
// ones keep their files in place.
void TSendFileAction::MailBatch(TUser *U, const std::vector<std::u16string> &Batch, bool &EndRun) {
  std::u16string tpl;
  if (!ChooseActionTemplate(*this, TemplateWIdx(), *U, tpl)) {
    EndRun = true;
    return;
  }
  if (tpl.empty()) tpl = DefaultTemplate();
  TMsgAutoMaker maker(std::make_unique<TMsgMakerEmptySource>(U, nullptr));
  maker.SetUser(U);
  if (GetBool(nmav::AttachLinks)) {
    TStringList links;
    links.SetText(GetWStr(taLinkDocs));
    maker.AddURLs(links);
  }
  for (const std::u16string &file : Batch) maker.AddURL(FileUrl(file));
  maker.SetTemplate(tpl);
  MakeMessages(maker);
}

// Applies at most one outcome to a batch, in the order move, rename, delete. Moving wins when it
// is switched on with a target, and adds the extension itself if renaming is on too. KillFile is
// reached only when neither of the others applies.
void TSendFileAction::PostProcess(const std::vector<std::u16string> &Batch) {
  const std::u16string ext = BackedText(sfav::NameRenameFileW, sfav::NameRenameFile);
  const std::u16string target = BackedText(sfav::DirMoveFileW, sfav::DirMoveFile);
  const bool addExt = GetBool(sfav::RenameFile) && !ext.empty();
  std::error_code ec;
  // A failed move, rename or deletion leaves the file where it was: the next run finds it again.
  if (GetBool(sfav::MoveFile) && !target.empty()) {
    const fs::path dir = MoveTarget(target, BackedText(sfav::SearchDirW, sfav::SearchDir));
    for (const std::u16string &file : Batch) {
      if (!ForceDirectoriesLogged(TextOf(dir))) continue;
      std::u16string name = TextOf(PathOf(file).filename());
      if (addExt) name += u"." + ext;
      fs::rename(PathOf(file), PathOf(FreeFileName(TextOf(dir), name)), ec);
    }
  } else if (addExt) {
    for (const std::u16string &file : Batch) {
      const fs::path p = PathOf(file);
      fs::rename(p, PathOf(FreeFileName(TextOf(p.parent_path()), TextOf(p.filename()) + u"." + ext)), ec);
    }
  } else if (GetBool(sfav::KillFile)) {
    for (const std::u16string &file : Batch) fs::remove(PathOf(file), ec);
  }
}

void TSendFileAction::Execute(bool &Stop) {
  {
    // The check and the claim share one lock, so two events firing together can't both pass. The
    // one that finds the mark set returns with Stop as it was.
    std::lock_guard<std::mutex> g(gSendFileLock);
    if (gSendFileBusy) return;
    gSendFileBusy = true;
  }
  // Has to come after the claim: a refused call must not clear the mark of the run in progress.
  // From here on the destructor clears it on every return.
  TSendFileRun run;
  if (BackedText(sfav::SearchDirW, sfav::SearchDir).empty()) return;
  const std::vector<std::u16string> files = GetFileList().Files;
  if (files.empty()) {
    if (GetBool(sfav::NotFoundStopNextAction)) Stop = true;
    return;
  }
  // Files 1, 2, 3 sent separately become batches in the order 3, 2, 1. An import is one batch
  // whatever SeparateSendFile says.
  std::vector<std::vector<std::u16string>> batches;
  if (!GetBool(sfav::Import) && GetBool(sfav::SeparateSendFile))
    for (auto it = files.rbegin(); it != files.rend(); ++it) batches.push_back({*it});
  else
    batches.push_back(files);
  TMailFolder *importFolder = nullptr;
  bool importLooked = false;
  for (const std::vector<std::u16string> &batch : batches) {
    TUser *U = ActionAccount(GetWStr(nmav::User));
    if (!GetBool(sfav::DoNothing)) {
      if (GetBool(sfav::Import)) {
        if (!importLooked) {
          importLooked = true;
          if (TUser *root = RootUser()) importFolder = root->FindUniqueFolder(GetWStr(sfav::ImportFolder));
        }
        if (importFolder) {
          for (const std::u16string &file : batch) ImportFileIntoFolder(importFolder, file);
          MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<std::uintptr_t>(importFolder));
        }
      } else if (U) {
        bool endRun = false;
        MailBatch(U, batch, endRun);
        if (endRun) return;
      }
    }
    // Runs with DoNothing too, which switches off just the mailing and importing.
    PostProcess(batch);
  }
  // Stop is raised in this method but never cleared, so a true passed in by the caller survives.
  if (GetBool(sfav::FoundStopNextAction)) Stop = true;
}
