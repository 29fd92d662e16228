#include "backup/import_thread.h"

#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "foundation/text_utils.h"

// ---- TImportAnswer

void TImportAnswer::Answer(TMailFolder *F) {
  {
    std::lock_guard<std::mutex> g(fLock);
    if (fAnswered) return;
    fAnswered = true;
    fFolder = F;
  }
  fCV.notify_all();
}

TMailFolder *TImportAnswer::Wait() {
  std::unique_lock<std::mutex> g(fLock);
  fCV.wait(g, [this] { return fAnswered; });
  return fFolder;
}

// ---- FindOrCreateFolderByPath

TMailFolder *FindOrCreateFolderByPath(TUser *User, const std::u16string &Path,
                                      const std::function<TMailFolder *(TUser *)> &SelectFolder) {
  std::u16string path = TrimW(Path);
  TUser *U = User;
  if (path.rfind(u"\\\\", 0) == 0) {
    const std::size_t sep = path.find(u'\\', 2);
    const std::u16string name =
        UpperCaseW(TrimW(path.substr(2, sep == std::u16string::npos ? std::u16string::npos : sep - 2)));
    U = LookupUserByName(name);
    if (!U) return SelectFolder ? SelectFolder(User) : nullptr;
    path = sep == std::u16string::npos ? std::u16string() : path.substr(sep + 1);
  } else if (!path.empty() && path[0] == u'\\') {
    path.erase(0, 1);
  }
  if (!U) return nullptr;
  if (path.empty()) return U->Inbox;
  return MakeFolderBranch(path, 0, U, U->Folders, false);
}

// ---- TConvertThread

TConvertThread::TConvertThread(std::vector<std::unique_ptr<TImportFolder>> ABoxes, HWND AWnd, TUser *AUser,
                               TImportDestinationMaker AMaker)
    : fBoxes(std::move(ABoxes)), fWnd(AWnd), fUser(AUser), fMaker(std::move(AMaker)) {}

TConvertThread::~TConvertThread() {
  Stop();
  Join();
}

void TConvertThread::Start() { fThread = std::thread([this] { Execute(); }); }

void TConvertThread::Stop() {
  fStop = true;
  std::lock_guard<std::mutex> g(fWaitLock);
  if (fWaiting) fWaiting->Answer(nullptr);
}

void TConvertThread::Join() {
  if (fThread.joinable()) fThread.join();
}

TMailFolder *TConvertThread::GetImportDestination(const TImportFolder &Box) {
  std::u16string path = Box.FullName;
  if (!path.empty() && path[0] == u'\\') path.erase(0, 1);
  if (fUser && fUser->Folders && !path.empty())
    if (TMailFolder *F = fUser->Folders->FindSubfolder(path)) return F;
  auto answer = std::make_shared<TImportAnswer>();
  {
    std::lock_guard<std::mutex> g(fWaitLock);
    if (fStop) return nullptr;
    fWaiting = answer;
  }
  // A question that cannot be posted is answered (with no folder) as the queue frees it.
  PostMessage(fWnd, WM_IMPORTNOTIFY, incGetFolder, 0, std::make_unique<TMsgGetFolder>(Box.FullName, answer));
  TMailFolder *F = answer->Wait();
  {
    std::lock_guard<std::mutex> g(fWaitLock);
    fWaiting.reset();
  }
  // The folder tree shows the new folders: the destination and its owners.
  for (TMailFolder *O = F; O; O = O->Owner)
    MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<std::uintptr_t>(O));
  return F;
}

void TConvertThread::Execute() {
  TImportCounts counts;
  PostMessage(fWnd, WM_IMPORTNOTIFY, incBoxCount, static_cast<LPARAM>(fBoxes.size()));
  const TImportProgressNotify progress = [this](std::int32_t Total, std::int32_t Current) {
    if (Current == 0) PostMessage(fWnd, WM_IMPORTNOTIFY, incTotal, Total);
    PostMessage(fWnd, WM_IMPORTNOTIFY, incCurrent, Current);
  };
  for (std::size_t i = 0; i < fBoxes.size() && !fStop; ++i) {
    TImportFolder &Box = *fBoxes[i];
    TMailFolder *F = GetImportDestination(Box);
    if (fStop) break;
    if (!F) {
      ++counts.SkippedBoxes;
    } else {
      PostMessage(fWnd, WM_IMPORTNOTIFY, incBoxName, 0, std::make_unique<TImportBoxName>(Box.DisplayName));
      std::unique_ptr<TImportDestination> D = fMaker(F);
      if (!Box.Convert(*D, fStop, progress, counts)) ++counts.UnreadableBoxes;
      // The folder's base is committed and closed before its lists read it again.
      D.reset();
      MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<std::uintptr_t>(F));
    }
    PostMessage(fWnd, WM_IMPORTNOTIFY, incBoxDone, static_cast<LPARAM>(i));
  }
  PostMessage(fWnd, WM_IMPORTNOTIFY, incFinished, 0, std::make_unique<TImportFinished>(counts));
}
