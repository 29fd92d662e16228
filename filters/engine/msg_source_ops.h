#pragma once
// The source of a filter run: a message of a folder's base, answered from its
// record first and from its loaded content second, and the operations filter
// actions perform on it (flags, colour, memo, deletion, export to a file,
// external programs).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/msg_source.h"
#include "foundation/exceptions.h"
#include "msgbase/msgbase_errors.h"
#include "model/folder_base_types.h"

// A decrypted message could not be stored.
PELLAM_EXCEPTION_CLASS(EMsgBaseWriteErrorW, EMsgBaseError);

enum TMsgFilterExportOption {
  feoKludges, feoOverwriteExist, feoIncrementExist, feoFmtText, feoFmtRFC822, feoFmtUnix, feoFmtRFC1866
};
using TMsgFilterExportOptions = std::uint8_t;
enum TMsgFilterSaveOption { fsvMarkRead, fsvDelSource, fsvNoAttach, fsvOriginal, fsvAutoFolder, fsvPark, fsvFlag };
using TMsgFilterSaveOptions = std::uint8_t;
enum TMsgFilterExtractExistMode { eemIncrement, eemOverwrite, eemIgnore, eemAppend };
enum TMsgFilterExternalOption { feoRunHidden, feoWait, feoImportResult, feoAutoFolder, feoStdIn };
using TMsgFilterExternalOptions = std::uint8_t;
enum TMsgFilterForwardOption { ffoMIME, ffoKludges, ffoNoAttach };
using TMsgFilterForwardOptions = std::uint8_t;
template <class E>
constexpr std::uint8_t OptBit(E Member) {
  return static_cast<std::uint8_t>(1u << Member);
}

// A file name made from expanded text: one path component, with separators,
// control characters and the names "." and ".." replaced, so that the text
// cannot reach another folder.
std::u16string CleanPathComponent(const std::u16string &Name);

// Writes the held message to the file in the form the options ask for (raw,
// mbox, form data or text through the template); false when nothing could
// be written.
bool ExportHeldMessage(TFltMsgContentHolder &Holder, const std::u16string &OrigFNameW,
                       TMsgFilterExportOptions Options, const std::u16string &ATemplateW);

// A command line cut into arguments at blanks; double quotes group blanks
// into one argument and are dropped. No shell ever sees the line.
std::vector<std::u16string> SplitCommandLine(const std::u16string &CmdLine);

// What the account keeps for its automatic replies.
class IAutoReplyAccount {
public:
  virtual ~IAutoReplyAccount() = default;
  virtual bool IsOwnAddress(const std::u16string &Addr) = 0;
  // When the filter last answered the sender automatically; 0 when never.
  virtual TDateTime LastReply(const std::u16string &Sender, const std::u16string &Filter) = 0;
  virtual void SetLastReply(const std::u16string &Sender, const std::u16string &Filter, TDateTime When) = 0;
};

// A message to be made from the filtered one: the template, the recipient
// and the header fields the new message must carry.
struct TFilterMakeRequest {
  enum TKind { mkReply, mkReadConfirmation, mkFormattedCopy, mkNew, mkForward, mkRedirect } Kind = mkReply;
  std::u16string Template;
  std::u16string Recipient;
  std::vector<std::pair<std::string, std::string>> Headers;
  int Send = 0;
  // A formatted copy: its folder and save options.
  TMailFolder *Folder = nullptr;
  std::uint8_t SaveOptions = 0;
  // A forward: how the original goes along; a redirect: whether its
  // attachments stay.
  TMsgFilterForwardOptions ForwardOptions = 0;
  bool Attachments = true;
};

// A print request of a filter: the message by folder and index and the
// print template.
struct TWMMsgPrint {
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  std::u16string Template;
};
// Hands a print request to the message viewer's printing on the main
// window. Empty by default (no viewer): nothing is printed.
std::function<void(const TWMMsgPrint &Request)> &FilterPrintHook();

// The header fields of a stored message's header, unfolded, by upper-cased
// name (each occurrence one value, trimmed).
std::vector<std::pair<std::string, std::string>> ParseHeaderFields(const std::string &Raw);
// The bare address of a field value ("Name <a@b>" gives "a@b"), lower-cased.
std::string BareAddress(const std::string &Value);

class TBaseMsgSource : public TContentMsgSource {
public:
  // AMessage (may be nil) is copied; the source holds one use of the copy.
  explicit TBaseMsgSource(TMailMessage *AMessage = nullptr);
  ~TBaseMsgSource() override;
  const char *ClassName() const override { return "TBaseMsgSource"; }

  // Takes the message at Pos of the folder's base.
  void SetData(TMailFolder *Folder, std::int32_t Pos);
  // Makes a new content holder for the message at Pos.
  void PrepareFrom(TMailFolder *Folder, std::int32_t Pos);
  bool Initialized() const { return fInitialized; }
  TMailMessage *Msg() const { return fMsg; }
  TMsgMsgSource *RecordSource() const { return fMsgSource.get(); }
  bool NeedFullContent() override { return false; }
  // Brings the whole text of a message held on the server into the base
  // (the folder's "load" action) and takes the message again. True at once
  // for a local message; false when the folder cannot load.
  bool LoadFullMessage() override;

  int GetFieldCount(const std::u16string &AField) override;
  std::u16string GetFieldW(const std::u16string &AField, int N) override;
  std::u16string GetEntireMsgW() override { return fMsgSource->GetEntireMsgW(); }
  std::u16string GetMemoW() override;
  bool MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                      const std::vector<std::u16string> &ABookList, std::u16string &Res) override;
  std::int64_t Size() override { return fMsgSource->Size(); }
  int Age() override { return fMsgSource->Age(); }
  TDateTime CreationTime() override { return fMsgSource->CreationTime(); }
  TDateTime ReceivedTime() override { return fMsgSource->ReceivedTime(); }
  std::uint32_t Colour() override;
  TMsgFilterPriority Priority() override;
  bool TestFlag(TFilterMsgFlag AFlag) override;
  void AddMessageToAction(TMailMessageAction *Action) override;
  // Stores Value with its macros expanded.
  void SetParam(const std::u16string &Name, const std::u16string &Value) override;

  bool _SetFlags(TMsgFilterFlags AFlags) override;
  bool _SetColour(std::uint32_t AColour) override;
  bool _SetMemoW(const std::u16string &AMemoW) override;
  bool _DeleteFromServer() override;
  bool Wipe() override;
  // Sets the record's priority and runs the folder's "set.Priority" action.
  bool SetPriority(TMsgFilterPriority APriority) override;
  // Asks the viewer to print the message with the template.
  bool PrintW(const std::u16string &ATemplate);
  // Writes the signature of the message's content in the format to the file
  // AFile names (macros expanded per path component).
  bool MakeExportSignatureWex(const std::u16string &AFile, std::int32_t AFormat);

  // Exports the message to AFile (macros expanded per path component).
  bool MakeExportW(const std::u16string &ATemplate, const std::u16string &AFile, TMsgFilterExportOptions AOptions);
  // Runs a program on the message: "%1" in the command line stands for a
  // temporary file with the message; with feoWait and feoImportResult its
  // output is stored as a new message of AFolder (or the message's folder)
  // and OnImported is called with it.
  bool RunExternal(const std::u16string &ACmdLine, const std::u16string &AFolder, TMsgFilterExternalOptions AOptions);

  // An automatic reply, unless the message is automatic itself, comes from
  // a list, a mailer daemon or this account, or the sender had one from
  // this filter within the last seven days.
  bool MakeReplyW(const std::u16string &ATemplate, int Send);
  // A read confirmation, only to a Disposition-Notification-To that equals
  // the Return-Path.
  bool MakeRCRW(const std::u16string &ATemplate, int Send);
  // A new message, a forward of this one and a redirect of it to ARcpt.
  bool MakeNewW(const std::u16string &ARcpt, const std::u16string &ATemplate, int Send);
  bool MakeForwardW(const std::u16string &ARcpt, const std::u16string &ATemplate, TMsgFilterForwardOptions AOptions,
                    int Send);
  bool MakeRedirectW(const std::u16string &ARcpt, bool Attachments, int Send);

  // Stores the message in the folder that AFolder names: a copy or a move,
  // or with a template or fsvNoAttach a formatted copy. Nothing is done for
  // the message's own folder without a template; a parked message is never
  // moved away. True when the folder was found.
  bool SaveFilteredW(const std::u16string &ATemplate, const std::u16string &AFolder, TMsgFilterSaveOptions AOptions);

  // Saves the parts with file names (those matching one of the ","- or
  // ";"-separated masks when AMask is given) into the folder ADir, each
  // under a safe single name inside it. DirMode 1 takes the nearest existing
  // parent of a missing folder, 2 the folder AltDir. Answers false always,
  // so that the filter goes on.
  bool ExtractFilesW(const std::u16string &ADir, const std::u16string &AMask, TMsgFilterExtractExistMode ExistMode,
                     int DirMode, const std::u16string &AltDir);

  IAutoReplyAccount *ReplyAccount = nullptr;
  std::u16string CurFilterName;
  // Hands a message to be made to the message makers.
  std::function<bool(TBaseMsgSource &Source, const TFilterMakeRequest &Request)> LaunchMaker;
  // The folder of an expanded folder text; nullptr when there is none.
  std::function<TMailFolder *(const std::u16string &FolderText)> FindFolder;
  // Runs the incoming filters on a message the source stored.
  std::function<void(TMailFolder *Folder, std::int32_t Index)> OnImported;

protected:
  // Stores the decrypted message in the source folder, or in DestFolder
  // with msdoOtherFolder or msdoFolderAutoCreate, and takes it as the
  // content; with msdoDeleteOriginal the encrypted one is deleted and the
  // stored record becomes the source's message. Raises EMsgBaseWriteErrorW
  // when it cannot be stored.
  void StoreDecrypted(TStream &Data, TMsgSrcDecryptOptions AOptions, const std::u16string &DestFolder) override;

private:
  // The folder an expanded folder text names (through FindFolder, else the
  // root account); when there is none and AutoCreate is set it is made
  // below the message's folder. Still none: logs event 142 (AutoCreate) or
  // 143 with the text.
  TMailFolder *FolderFor(const std::u16string &FolderText, bool AutoCreate);
  // Posts an event of the filters to the account's protocol log.
  void LogEvent(int Id, int Type, std::vector<std::u16string> Args);
  // Runs the action to its end; an error of it logs the message text of
  // the number.
  void RunLogged(std::unique_ptr<TMailMessageAction> A, int ErrorMessage);
  // A path with macros expanded in each component on its own, each cleaned.
  std::u16string ExpandPath(const std::u16string &Path);
  void TakeRecord(TMailMessage *M);
  void ReleaseMsg();

  TMailMessage *fMsg = nullptr;
  bool fMsgFirst = false;
  bool fInitialized = false;
  std::uint32_t fOrigFlags = 0;
  bool fWasParked = false;
  std::unique_ptr<TMsgMsgSource> fMsgSource;
  TMsgCopyActionRec fNewCopyRec;
};
