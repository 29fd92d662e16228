#pragma once
// Automatic message makers: background tasks that make one whole message
// without the editor (a new message, a forward, a reply, a filter-formatted
// copy, a command-line message) and store it where it belongs: in the
// Outbox to be sent at once or later, as a draft, or stored and opened in the
// editor. The made message never sits in a plain temporary file: the output
// stream is a temporary file of the private temporary folder written through
// the message store's stream wrapper.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/small_tasks.h"
#include "foundation/streams.h"
#include "model/folder_base_types.h"
#include "model/message_maker.h"
#include "model/part_savers.h"
#include "model/store_action_keys.h"
#include "msgformat/mail_services.h"

class TUser;
class TMailFolder;
class TMailMessage;
class TAttach;

enum TMsgAutoMakerAction { amaNone = 0, amaSend = 1, amaQueue = 2, amaSendDefault = 3, amaDraft = 4, amaEdit = 5 };

// Values of an automatic maker task.
namespace amv {
constexpr std::int32_t Template = 3001;           // UTF-16
constexpr std::int32_t AfterMake = 3002;
constexpr std::int32_t Recipient = 3003;          // UTF-16
constexpr std::int32_t IncludeOriginal = 3004;
constexpr std::int32_t SkipOriginalAttachments = 3006;
constexpr std::int32_t MarkForwarded = 3007;
constexpr std::int32_t MarkReplied = 3008;
constexpr std::int32_t MakerValue = 3009;         // passed to the maker as option 281
constexpr std::int32_t OriginalAttachMask = 3010;
constexpr std::int32_t TemplateIsHtml = 3011;
constexpr std::int32_t CC = 3012;                 // UTF-16
constexpr std::int32_t BCC = 3013;                // UTF-16
constexpr std::int32_t FlagActionList = 3014;     // a prepared "flag" action on the original
}  // namespace amv

// Message flags the makers store.
namespace amflag {
constexpr std::uint32_t Read = 0x2;
constexpr std::uint32_t Parked = 0x8;
constexpr std::uint32_t Flagged = 0x40;
constexpr std::uint32_t SplitTooLarge = 0x1000;
constexpr std::uint32_t RcptCfmd = 0x2000;
constexpr std::uint32_t Delayed = 0x8000;
}  // namespace amflag

// Window messages to the main window: send a stored message at once
// (W: the account's position in the account list, L: the index), and open a
// stored message in the editor (L: a TMsgEditOpenExisting the receiver frees;
// posted only while the main window exists).
inline constexpr std::uint32_t WM_AUTOMAKER_SEND_NOW = 3038;
inline constexpr std::uint32_t WM_AUTOMAKER_OPEN_EDITOR = 3166;

// The request to open a stored message in the editor.
struct TMsgEditOpenExisting {
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
};

// What the makers need of higher subsystems. The defaults: a task handed to
// the main window runs at once on the caller's thread and is freed; a message
// action runs at once on the caller's thread.
struct TAutoMakerServices {
  std::function<void(std::unique_ptr<TSmallTask>)> AddSmallTaskToMainForm = [](std::unique_ptr<TSmallTask> T) {
    if (T) T->_Execute();
  };
  // Runs a message action through the task executor and waits for it.
  std::function<void(TSmallTask &)> ExecMailAction = [](TSmallTask &A) { A._Execute(); };
};
TAutoMakerServices &AutoMakerServices();

// The built-in forward template of the template language.
std::u16string DefaultForwardTemplate();

class TMsgAutoMaker : public TSmallTask {
public:
  // CreateFromSource: the task owns the source.
  explicit TMsgAutoMaker(std::unique_ptr<TMessageMakerSource> ASource);
  ~TMsgAutoMaker() override;
  const char *ClassName() const override { return "TMsgAutoMaker"; }

  void MainAction() override;

  virtual TMailFolder *GetOutputFolder();
  virtual void SetOutputFolder(TMailFolder *V);
  virtual std::uint32_t StoreFlags();
  // The current UTC time in Unix seconds.
  virtual std::int64_t StoreTime();
  // Option 290, the delay text.
  virtual std::u16string GetDelay();
  virtual void SetDelay(const std::u16string &V);
  virtual std::unique_ptr<TMessageMaker> CreateMaker();
  virtual void FinalAction(TStream &S, TDataContainer *Options, bool Delayed);
  virtual std::unique_ptr<TStream> CreateOutStream();
  virtual void FreeOutStream(std::unique_ptr<TStream> S);

  TMessageMakerSource *Source() const { return fSource.get(); }
  std::u16string Recipient() { return GetWStr(amv::Recipient); }
  void SetRecipient(const std::u16string &V) { SetWStr(amv::Recipient, V); }
  std::u16string Template() { return GetWStr(amv::Template); }
  // Also records whether the template is HTML (3011).
  void SetTemplate(const std::u16string &V);
  TMsgAutoMakerAction AfterMake() { return static_cast<TMsgAutoMakerAction>(GetInt(amv::AfterMake)); }
  void SetAfterMake(TMsgAutoMakerAction V) { SetInt(amv::AfterMake, V); }
  // Its own account, else the source's.
  TUser *User();
  void SetUser(TUser *V) { fUser = V; }
  TDataContainer *Options() { return fOptions.get(); }
  // Replaces the options by a copy of Value.
  void SetOptions(TDataContainer *Value);
  // Makes an empty option container when there is none.
  void CheckOptions();
  // Adds a URL to attach once.
  void AddURL(const std::u16string &AURL);
  void AddURLs(const TStringList &L);
  const TStringList &URLs() const { return fURLs; }
  // An attachment to add as a part (not owned).
  void AddFile(TAttach *A) { fFiles.push_back(A); }
  void ImportAfterMake(TMsgFilterSendOption V);
  // The filter engine's start: a missing recipient where one is needed gives
  // a draft and log event 6 of the filters; WaitForTerminate runs the task at
  // once (the caller frees it), otherwise it is queued and given up.
  static void LaunchFromFilterW(std::unique_ptr<TMsgAutoMaker> Task, const std::u16string &ATemplate,
                                const std::u16string &ARcpt, TMsgFilterSendOption Send, bool NeedRcpt,
                                bool WaitForTerminate);
  // Hands the task to the main window's task runner.
  static void SendToQueue(std::unique_ptr<TMsgAutoMaker> Task);
  // What became of the made message in its folder after the task ran (not
  // stored, with no reason, when there was no folder or nothing was made).
  const TStoreResult &StoreResult() const { return fStored; }

protected:
  std::unique_ptr<TMessageMakerSource> fSource;
  TUser *fUser = nullptr;
  std::vector<TAttach *> fFiles;
  TStringList fURLs;
  std::unique_ptr<TDataContainer> fOptions;
  TMailFolder *fOutputFolder = nullptr;
  TStoreResult fStored;
};

// A command-line message: its own output folder, else the Outbox.
class TCmdLineMailMaker : public TMsgAutoMaker {
public:
  using TMsgAutoMaker::TMsgAutoMaker;
  const char *ClassName() const override { return "TCmdLineMailMaker"; }
};

// A forward to the recipient with the folder's or account's forward template.
class TFwdMsgMaker : public TMsgAutoMaker {
public:
  using TMsgAutoMaker::TMsgAutoMaker;
  const char *ClassName() const override { return "TFwdMsgMaker"; }
  std::unique_ptr<TMessageMaker> CreateMaker() override;
};

// A reply with the template of 3001 as it is.
class TAutoReplyMaker : public TMsgAutoMaker {
public:
  using TMsgAutoMaker::TMsgAutoMaker;
  const char *ClassName() const override { return "TAutoReplyMaker"; }
  std::unique_ptr<TMessageMaker> CreateMaker() override;
};

// A filter-formatted copy stored in a folder (the source's by default).
class TFormattedMaker : public TMsgAutoMaker {
public:
  using TMsgAutoMaker::TMsgAutoMaker;
  const char *ClassName() const override { return "TFormattedMaker"; }
  std::unique_ptr<TMessageMaker> CreateMaker() override;
  TMailFolder *GetOutputFolder() override;
  void SetOutputFolder(TMailFolder *V) override { fFolder = V; }
  std::uint32_t StoreFlags() override;

  bool MarkRead = false;
  bool MarkParked = false;
  bool MarkFlagged = false;
  bool AttachOriginalFiles = false;

protected:
  TMailFolder *fFolder = nullptr;
};

// A read confirmation: the report maker with the receipt settings passed on
// and the task's values 203 to 206 copied into the maker's options.
class TAutoRCRMaker : public TMsgAutoMaker {
public:
  using TMsgAutoMaker::TMsgAutoMaker;
  const char *ClassName() const override { return "TAutoRCRMaker"; }
  std::unique_ptr<TMessageMaker> CreateMaker() override;

  std::uint32_t Status = 0;
  bool AutoCreation = false;
  bool AutoSend = false;
  std::u16string FinalRcpt;
  std::u16string SenderAddr;
  TMDNModifiers Modifiers{};
  std::u16string XModifiers;
  TMsgMakerSMIMEEvent OnSMIMEEncode;
};

// A redirect: the original as it is, with new recipients and a resender,
// written by a part saver instead of a maker.
class TAutoRedirectMaker : public TMsgAutoMaker {
public:
  using TMsgAutoMaker::TMsgAutoMaker;
  const char *ClassName() const override { return "TAutoRedirectMaker"; }
  void MainAction() override;
  virtual std::unique_ptr<TMessagePartSaver> CreateSaver();
};

// A copy of the original without its attachments, stored in a folder.
class TAutoStripAttachmentsMaker : public TAutoRedirectMaker {
public:
  using TAutoRedirectMaker::TAutoRedirectMaker;
  const char *ClassName() const override { return "TAutoStripAttachmentsMaker"; }
  std::unique_ptr<TMessagePartSaver> CreateSaver() override;
  TMailFolder *GetOutputFolder() override { return fFolder; }
  void SetOutputFolder(TMailFolder *V) override { fFolder = V; }
  std::uint32_t StoreFlags() override;

  bool MarkRead = false;
  bool MarkParked = false;
  bool MarkFlagged = false;

protected:
  TMailFolder *fFolder = nullptr;
};
