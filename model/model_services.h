#pragma once
// What the account, folder and message model needs of the subsystems above
// it (the message base has a seam of its own, model/folder_store.h): the
// network side (the account kinds' protocol handlers, model/protocol_handler.h,
// and Connection Centre tasks), the main window, the plug-in layer and the
// organizer. Each is an abstract class or a table of hooks
// that the owning subsystem fills when it initialises; until then a neutral
// default answers (nothing is run, no task is made, no window exists), and
// tests put small fakes in. The model never includes those subsystems'
// headers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/streams.h"
#include "model/mail_tasks.h"
#include "model/protocol_handler.h"
#include "platform/object.h"

class TUser;
class TMailFolder;
class TMailMessage;

struct TNetworkTaskServices {
  // Hands a task to the Connection Centre.
  std::function<void(TMailConnectionCentreTask *)> AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
  // A task is being freed (called by its destructor): the Connection Centre
  // forgets it wherever it still holds it.
  std::function<void(TMailConnectionCentreTask *)> TaskFreed = [](TMailConnectionCentreTask *) {};
};
TNetworkTaskServices &NetworkTaskServices();

// Main window (subsystem 16). Window messages: 3005 folder changed, 3051
// folder tree changed, 3176 create an online task on the main thread.
inline constexpr std::uint32_t WM_MODEL_FOLDER_CHANGED = 3005;
inline constexpr std::uint32_t WM_MODEL_FOLDER_TREE_CHANGED = 3051;
inline constexpr std::uint32_t WM_MODEL_CREATE_ONLINE_TASK = 3176;

struct TMainWindowServices {
  std::function<bool()> MainWindowExists = [] { return false; };
  std::function<bool()> IsMainThread = [] { return true; };
  // The main window accepted to close.
  std::function<bool()> ProgramClosing = [] { return false; };
  std::function<void(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L)> PostToMainWindow =
      [](std::uint32_t, std::uintptr_t, std::uintptr_t) {};
  // Window message 3176 sent (not posted) from a worker thread: the main
  // window makes the account's online task on the main thread and answers it.
  std::function<TMailConnectionCentreTask *(TUser *)> SendCreateOnlineTask = [](TUser *) {
    return static_cast<TMailConnectionCentreTask *>(nullptr);
  };
  // The message list shows only the messages of one sender (message 3154
  // code 0x12); an empty address shows them all again.
  std::function<void(const std::u16string &Address)> FilterListBySender = [](const std::u16string &) {};
  // The folder the main window shows, or nullptr.
  std::function<TMailFolder *()> CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  // The main window shows the folder (message 3071 code 8).
  std::function<void(TMailFolder *)> ShowFolder = [](TMailFolder *) {};
  // The folder's branch of the folder tree changed (message 3154 code 4).
  std::function<void(TMailFolder *)> FolderBranchChanged = [](TMailFolder *) {};
  // The account's folder objects are made anew from its folder file (a
  // restore brought the file): Replace runs on the main thread, where the
  // windows that show folders let go of the old objects before it and take
  // the new ones after it. Any thread; returns once Replace ran.
  std::function<void(TUser &, const std::function<void()> &Replace)> ReplaceAccountFolders =
      [](TUser &, const std::function<void()> &Replace) { Replace(); };
};
TMainWindowServices &MainWindowServices();
// A ticket for a task posted to the main thread (3071 code 0x29): unique in
// the process, so that the units posting such tasks never take each other's.
std::uintptr_t NewMainThreadTicket();

// Plug-ins (subsystem 23): the interface objects of accounts, folders and
// message records, and the anti-spam setting GlobalJunkFolder.
class IPLXAccount {
public:
  virtual ~IPLXAccount() = default;
};
class IPLXFolder {
public:
  virtual ~IPLXFolder() = default;
};
class IPLXMessage {
public:
  virtual ~IPLXMessage() = default;
};

struct TPluginModelServices {
  std::function<bool()> GlobalJunkFolder = [] { return false; };
  std::function<std::shared_ptr<IPLXAccount>(TUser *)> CreateAccountIntf = [](TUser *) {
    return std::shared_ptr<IPLXAccount>();
  };
  std::function<std::shared_ptr<IPLXFolder>(TMailFolder *)> CreateFolderIntf = [](TMailFolder *) {
    return std::shared_ptr<IPLXFolder>();
  };
  std::function<std::shared_ptr<IPLXMessage>(TMailMessage *)> CreateMessageIntf = [](TMailMessage *) {
    return std::shared_ptr<IPLXMessage>();
  };
};
TPluginModelServices &PluginModelServices();

// Organizer (subsystem 25): the current local time as a 64-bit file time.
// The QR code window: the code of a selected text read as a phone number,
// free text, a link or an e-mail address, the window with no code, and the
// code of the clipboard's text.
enum TQrTextKind : int { qtkPhone = 0, qtkFreeText = 1, qtkURL = 2, qtkEmail = 3 };
struct TQrContact {
  std::u16string VCard, FirstName, LastName, Phone, Organisation, HomePage;
};
struct TModelOrganizerServices {
  std::function<TFileTime()> LocalNowFT = [] { return UtcFileTimeToLocalFileTime(NowUtcFileTime()); };
  std::function<void(TQrTextKind Kind, const std::u16string &Text)> ShowQrForText = [](TQrTextKind,
                                                                                      const std::u16string &) {};
  std::function<void()> ShowQrWindow = [] {};
  std::function<void()> ShowQrFromClipboard = [] {};
  // The code of a contact's card (vCard text), with the values the window's pages are prefilled with.
  std::function<void(const TQrContact &Contact)> ShowQrForContact = [](const TQrContact &) {};
  // The notes pad command of the main window's hot key and its Tools menu:
  // opens the notes pad window, or closes it while it is the active window.
  std::function<void()> ShowSmartPad = [] {};
  // The scheduler command of the list pane: the same window at its planner page.
  std::function<void()> ShowScheduler = [] {};
};
TModelOrganizerServices &ModelOrganizerServices();
