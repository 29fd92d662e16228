/*
 * Turns a list's selection into files when a drag's target asks for them, and turns a drag back
 * into a selection when it is dropped. FillFiles composes each message through a descriptor stream
 * and enters a finished file twice, in the source's list for the target and in the clean-up task
 * for deletion. The task goes to the delayed runner only when it has files; otherwise it runs at
 * once. The dropper needs no files: it reaches the list itself through the drag's data component.
 */
#include "msglist/model/ml_drag_drop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "widgets/delayed_tasks.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// A write-only stream over a file descriptor it owns.
class TFdWriteStream : public TStream {
public:
  explicit TFdWriteStream(int AFd) : fFd(AFd) {}
  ~TFdWriteStream() override { Close(); }
  std::int64_t Read(void *, std::int64_t) override { return 0; }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    const char *p = static_cast<const char *>(Buffer);
    std::int64_t done = 0;
    // A write may take only part of the data: of 10 bytes, 6 may go first and the next round sends
    // the other 4. An interrupted call is repeated, and a zero result counts as failure so that
    // the loop ends.
    while (done < Count) {
      const ssize_t n = ::write(fFd, p + done, static_cast<std::size_t>(Count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fFailed = true;
        break;
      }
      done += n;
    }
    return done;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return static_cast<std::int64_t>(::lseek(fFd, static_cast<off_t>(Offset), whence));
  }
  // Closes the file; false when a write or the close failed.
  bool Close() {
    if (fFd < 0) return !fFailed;
    if (::close(fFd) != 0) fFailed = true;
    // Makes a second Close harmless: FillFiles closes the stream itself and the destructor calls
    // Close again.
    fFd = -1;
    return !fFailed;
  }

private:
  int fFd;
  bool fFailed = false;
};

// The longest name part kept of a subject (the file system allows 255 bytes).
constexpr std::size_t kMaxNameChars = 120;

}  // namespace

void TMsgDropCleanupTask::MainAction() {
  for (auto it = Files.rbegin(); it != Files.rend(); ++it) ::unlink(it->c_str());
  Files.clear();
  // rmdir removes only an empty folder, so the files must go first.
  if (!Dir.empty()) ::rmdir(Dir.c_str());
  Dir.clear();
}

std::u16string MsgDragFileName(TMailMessage *M, std::vector<std::u16string> &Used) {
  std::u16string base = M ? ExtractSafeFileName(StripReplyPrefix(M->SubjW())) : std::u16string();
  if (base.size() > kMaxNameChars) base.resize(kMaxNameChars);
  auto used = [&](const std::u16string &Name) {
    const std::u16string low = LowerCaseW(Name);
    for (const std::u16string &u : Used)
      if (LowerCaseW(u) == low) return true;
    return false;
  };
  // For the subjects "S", "s", "S" the third finds "S.eml" taken, then "S(1).eml" taken by
  // "s(1).eml", and becomes "S(2).eml".
  std::u16string name = base + u".eml";
  for (int n = 1; used(name); ++n) name = base + u"(" + Utf8ToUtf16(std::to_string(n)) + u").eml";
  Used.push_back(name);
  return name;
}

TXTMsgListDropSource::TXTMsgListDropSource(TClock AClock) : fClock(std::move(AClock)) {
  if (!fClock) fClock = [] { return static_cast<std::int64_t>(GetTickCount64()); };
  Dragtypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove) | DragTypeBit(dtLink);
}

void TXTMsgListDropSource::FillFiles() {
  auto *list = dynamic_cast<IMsgListSelectionSource *>(DataComponent());
  if (!list) return;
  const std::vector<TMailMessage *> msgs = list->GetSelectedMessages();
  if (msgs.empty()) return;
  // A folder of the drag's own, not guessable, inside the private folder;
  // without it nothing is written (the shared temporary folder is no place
  // for the user's mail).
  const std::string temp = GetPrivateTempDir();
  if (temp.empty()) return;
  std::string pattern = temp + (temp.back() == '/' ? "" : "/") + "pellam-drag-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on pattern holds the real path of a folder
  // open to its owner alone.
  if (!::mkdtemp(pattern.data())) return;
  auto task = std::make_unique<TMsgDropCleanupTask>();
  task->Dir = pattern;
  std::vector<std::u16string> names;
  TMailFolder *open = nullptr;
  TFolderSession base;
  try {
    for (TMailMessage *m : msgs) {
      if (!m || !m->Folder || !m->Folder->NeedsBase()) continue;
      if (m->Folder != open) {
        // Gives up the old session before the next is opened; the assignment below alone would
        // hold both for a moment.
        base = TFolderSession();
        open = m->Folder;
        base = TFolderSession(open, TSessionKind::Read);
      }
      if (!base) continue;
      // The name is used up even when the message fails later: after a failed "S" the next one is
      // still "S(1).eml".
      const std::string path = pattern + "/" + Utf16ToUtf8(MsgDragFileName(m, names));
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      TFdWriteStream out(fd);
      std::uint32_t flags = 0;
      bool ok = false;
      try {
        ok = base->ComposeMessageToStream(m->BaseIdx, m->Folder->User, nullptr, std::string(), 0, flags, out);
      } catch (...) {
        out.Close();
        ::unlink(path.c_str());
        throw;
      }
      // Close stands first so that it runs whatever ok says, and an error reported only at closing
      // also discards the file.
      if (out.Close() && ok) {
        files.push_back(Utf8ToUtf16(path));
        task->Files.push_back(path);
      } else {
        ::unlink(path.c_str());
      }
    }
  } catch (const std::exception &E) {
    // An exception ends the whole loop, but files finished before it are still offered and cleaned
    // up.
    WriteExLog(u"ml_drag_drop", u"TXTMsgListDropSource.FillFiles", &E);
  } catch (...) {
    WriteExLog(u"ml_drag_drop", u"TXTMsgListDropSource.FillFiles", nullptr);
  }
  base = TFolderSession();
  // Nothing written: the empty folder goes now rather than in five minutes
  // (a target may ask again and again while the pointer moves).
  if (task->Files.empty()) {
    task->MainAction();
    return;
  }
  task->ExecTime = fClock() + kKeepFilesMs;
  HandToDelayedRunner(std::move(task));
}

IMsgListSelectionSource *TXTMsgListDropper::Source() {
  IDragData *data = fTarget ? fTarget->DataObject() : nullptr;
  if (!data) return nullptr;
  std::uint32_t pid = 0;
  return dynamic_cast<IMsgListSelectionSource *>(GetDataComponent(*data, pid));
}

bool TXTMsgListDropper::HasValidFormats() { return Source() != nullptr; }

bool TXTMsgListDropper::Dropped() {
  // Cleared first, so a refused drop leaves no messages of an earlier one; OnData runs only once
  // the new ones are in place.
  fMsgs.clear();
  IMsgListSelectionSource *src = Source();
  if (!src) return false;
  fMsgs = src->GetSelectedMessages();
  if (OnData) OnData(this);
  return true;
}
