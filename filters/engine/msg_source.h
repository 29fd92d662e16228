#pragma once
// The message as filters see it: one object that answers questions about a
// message (fields, texts, flags, tags, addresses) and carries out changes on
// it through the keyword actions of its folder. Conditions and actions never
// touch a record, a base or a parsed message themselves.
//
// TMsgMsgSource answers from a message record and reads the stored text only
// when a text is asked for; TRecentOnlyMsgSource closes the base again after
// each read. TContentMsgSource answers from a loaded content, and
// TMemContentMsgSource loads that content from text in memory.
// TBaseMsgSource (msg_source_ops.h) is the source of a filter run.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/date_time.h"
#include "filters/engine/search_body_text.h"

class TMailFolder;
class TMailMessage;
class TMailMessageAction;
class TMemoryStream;
class TMsgContent;
class TStream;
class TFolderBase;
class TUser;

enum TMsgSrcFieldID {
  sfiSender, sfiRecipient, sfiSubject, sfiHeader, sfiBody, sfiMessage, sfiMemo, sfiComment,
  sfiAttachmentNames, sfiTags
};
constexpr int kMsgSrcFieldCount = 10;

enum TMsgAddressMatch { mamSender, mamFirstRcpt, mamAllRcpts, mamSenderFirstRcpt, mamSenderAllRcpts };
enum TFilterMsgFlag { fmfRead, fmfFlagged, fmfAttach, fmfSigned, fmfReplied, fmfParked, fmfForwarded };
enum TMsgVerifySignOption { vsaCorrect, vsaIncorrect, vsaPresent, vsaNotPresent };
enum TMsgFilterPriority { mfpNormal, mfpHigh, mfpLow };
enum TMsgFilterFlag {
  mffRead, mffUnread, mffParked, mffUnparked, mffFlagged, mffUnflagged, mffAttach, mffNoAttach,
  mffToggleRead, mffToggleParked, mffToggleFlagged, mffReplied, mffForwarded
};
// A set of TMsgFilterFlag members, bit N for member N.
using TMsgFilterFlags = std::uint16_t;
constexpr TMsgFilterFlags MsgFilterFlag(TMsgFilterFlag F) { return static_cast<TMsgFilterFlags>(1u << F); }

// Puts the set, clear and toggle flags of a filter run on a message record;
// the toggles start from the marks the message had before the run changed
// them.
void ApplyFilterFlags(TMailMessage &M, TMsgFilterFlags AFlags, bool WasRead, bool WasParked, bool WasFlagged);

// Named string parameters of one message during a run. Names are compared
// with case.
class TParamHolder {
public:
  virtual ~TParamHolder() = default;
  virtual void SetParam(const std::u16string &Name, const std::u16string &Value) = 0;
  virtual std::u16string GetParam(const std::u16string &Name) = 0;
  virtual bool TestParam(const std::u16string &Name, const std::u16string &Value) { return GetParam(Name) == Value; }
};

class TSimpleParamHolder : public TParamHolder {
public:
  void SetParam(const std::u16string &Name, const std::u16string &Value) override { fParams[Name] = Value; }
  std::u16string GetParam(const std::u16string &Name) override;

private:
  std::unordered_map<std::u16string, std::u16string> fParams;
};

// The address book as the address conditions see it: whether an entry for
// the address exists in the books named (all books when none are named) and,
// when Groups is not empty, in a group named by the "+"-separated upper-cased
// Groups. FullName receives the entry's full name.
class IFilterAddressBook {
public:
  virtual ~IFilterAddressBook() = default;
  virtual bool FindEntry(const std::u16string &Addr, const std::vector<std::u16string> &Books,
                         const std::u16string &Groups, std::u16string &FullName) = 0;
  // Adds the address to the books with the "+"-separated groups; the
  // certificates (DER) go to the new entry. False when nothing was added.
  virtual bool AddAddress(const std::u16string &, const std::u16string &, const std::vector<std::string> &) {
    return false;
  }
  // Removes the address: mode 1 the whole entry, 2 from the groups, 3 from
  // the groups and the entry when it is left in none.
  virtual void DeleteAddress(const std::u16string &, const std::u16string &, int) {}
};

// The address books that every new message source is given (none until the
// address book registers them; nullptr goes back to none).
IFilterAddressBook *ProgramFilterAddressBook();
void SetProgramFilterAddressBook(IFilterAddressBook *Book);

// The fields whose addresses the address-book operations take.
enum TMsgFilterMailField { mfmfFrom, mfmfReplyTo, mfmfTO, mfmfCC, mfmfBCC };
using TMsgFilterMailFields = std::uint8_t;
// Options of decrypting a filtered message.
enum TMsgSrcDecryptOption {
  msdoMustBeSigned, msdoStore, msdoAdd, msdoDeleteOriginal, msdoOtherFolder, msdoFolderAutoCreate
};
using TMsgSrcDecryptOptions = std::uint8_t;

// A signature of a message with the certificate of its signer.
struct TSignerCertificate {
  std::u16string Signer;  // the signer's address
  bool Verified = false;  // the signature checked out
  std::string Certificate;  // DER
};
class TMsgContent;
// The signatures of a loaded content with their signers' certificates. Runs
// on the main thread. Empty by default (no secure-mail back end).
std::function<std::vector<TSignerCertificate>(TMsgContent &Content)> &SignerCertificatesHook();

class TContentMsgSource;
// The template that expands macros in texts of a filter run; FileNameMode
// asks for values fit to stand in a file name.
class IFilterTemplate {
public:
  virtual ~IFilterTemplate() = default;
  virtual std::u16string Parse(const std::u16string &Text, bool FileNameMode) = 0;
};
// Makes the filter template of a content source (made on first use, kept by
// the source). Empty by default: texts are then used as given.
std::function<std::unique_ptr<IFilterTemplate>(TContentMsgSource &Source)> &FilterTemplateFactory();

class TMsgSource : public TDataContainer {
public:
  TMsgSource();
  ~TMsgSource() override;
  const char *ClassName() const override { return "TMsgSource"; }

  virtual void ClearFields();
  // Runs a message action to its end on this thread; false for nullptr.
  virtual bool ExecuteMsgAction(TMailMessageAction *A, bool FreeOnTerminate);
  // The text of a field id, computed once and cached.
  virtual std::u16string GetTextW(TMsgSrcFieldID AID);
  // GetTextW's text of the field, kept until the fields are cleared (no copy).
  const std::u16string &TextOf(TMsgSrcFieldID AID);
  // Whether GetTextW answers its texts in upper case already.
  virtual bool TextsUpperCased() const { return false; }
  // Whether GetTextW answers the text of AID in upper case already.
  virtual bool TextUpperCased(TMsgSrcFieldID AID) const {
    (void)AID;
    return TextsUpperCased();
  }
  virtual int GetFieldCount(const std::u16string &AField) = 0;
  // The N-th (from 0) occurrence of a header field.
  virtual std::u16string GetFieldW(const std::u16string &AField, int N) = 0;
  virtual std::u16string GetMsgHeaderW() = 0;
  virtual std::u16string GetMsgBodyW() = 0;
  virtual std::u16string GetEntireMsgW() = 0;
  virtual std::u16string GetMemoW() = 0;
  virtual std::u16string GetTagsW() = 0;
  virtual bool MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                              const std::vector<std::u16string> &ABookList, std::u16string &Res) = 0;
  virtual std::int64_t Size() = 0;
  virtual int Age() = 0;
  virtual TDateTime CreationTime() = 0;
  virtual TDateTime ReceivedTime() = 0;
  virtual std::u16string GetFileListW() = 0;
  virtual std::uint32_t Colour() = 0;
  virtual TMsgFilterPriority Priority() = 0;
  virtual bool TestFlag(TFilterMsgFlag AFlag) = 0;
  virtual bool HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) = 0;
  virtual void AddMessageToAction(TMailMessageAction *Action) = 0;
  // The folder's action of the keyword with this message added; nullptr
  // without a source folder or when the folder has none.
  virtual std::unique_ptr<TMailMessageAction> GetMsgAction(const std::u16string &ActionName);
  virtual bool Wipe() = 0;
  // Keyword operations; false when the folder offers no action.
  virtual bool _SetFlags(TMsgFilterFlags AFlags);
  virtual bool _SetColour(std::uint32_t AColour);
  virtual bool _SetMemoW(const std::u16string &AMemoW);
  virtual bool _DeleteFromServer();
  virtual bool SetPriority(TMsgFilterPriority) { return false; }
  virtual std::u16string PreprocessStringW(const std::u16string &Str) = 0;
  virtual bool LoadFullMessage() { return true; }

  virtual void SetParam(const std::u16string &Name, const std::u16string &Value) { fParams->SetParam(Name, Value); }
  std::u16string GetParam(const std::u16string &Name) { return fParams->GetParam(Name); }
  bool TestParam(const std::u16string &Name, const std::u16string &Value) { return fParams->TestParam(Name, Value); }
  // The parameters "Result0", "Result1", ...: what the last successful condition matched.
  std::u16string GetResult(int Idx);
  void SetResult(int Idx, const std::u16string &Value);

  // Whether the slot still holds "not loaded".
  bool FieldLoaded(TMsgSrcFieldID AID) const { return Fields[AID] != NotLoaded(); }
  static const std::u16string &NotLoaded();

  std::u16string Fields[kMsgSrcFieldCount];
  TMailFolder *SourceFolder = nullptr;
  TMailFolder *TargetFolder = nullptr;
  IFilterAddressBook *AddressBook = nullptr;
  // The caller's context (not owned); when it is a string list, its strings
  // join the word lists of the text conditions.
  TObject *fContext = nullptr;
  bool fDeleted = false;

protected:
  // Every collected address must be in the address book (none collected: true).
  bool AddressesKnown(const std::vector<std::u16string> &Addrs, const std::u16string &AGroupList,
                      const std::vector<std::u16string> &ABookList, std::u16string &Res);
  std::unique_ptr<TParamHolder> fParams;
};

// A message record; its stored text is read from the base only when asked.
class TMsgMsgSource : public TMsgSource {
public:
  TMsgMsgSource() = default;
  ~TMsgMsgSource() override;
  const char *ClassName() const override { return "TMsgMsgSource"; }

  virtual bool NeedsRecentBase() { return false; }
  void ClearFields() override;
  // Takes the record (not owned); clears the caches first.
  void SetMsg(TMailMessage *Value);
  TMailMessage *Msg() const { return fMsg; }
  // Takes ABase (owned with AOwnBase) for reading the messages' texts.
  void SetMsgBase(TMailMessage *AMsg, TFolderBase *ABase, bool AOwnBase);
  // Whether a base is open for reading now.
  bool BaseOpen() const { return fBaseOpen; }
  // The stored bytes of the record set, read by the caller (nullptr: none):
  // its texts then come from them instead of from the base, until the next
  // record is set.
  void SetStoredBytes(std::unique_ptr<TMemoryStream> S) { fStored = std::move(S); }

  int GetFieldCount(const std::u16string &AField) override;
  std::u16string GetFieldW(const std::u16string &AField, int N) override;
  std::u16string GetMsgHeaderW() override;
  std::u16string GetMsgBodyW() override;
  std::u16string GetEntireMsgW() override;
  std::u16string GetMemoW() override;
  std::u16string GetTagsW() override;
  bool MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                      const std::vector<std::u16string> &ABookList, std::u16string &Res) override;
  std::int64_t Size() override;
  int Age() override;
  TDateTime CreationTime() override;
  TDateTime ReceivedTime() override;
  std::u16string GetFileListW() override;
  std::uint32_t Colour() override;
  TMsgFilterPriority Priority() override;
  bool TestFlag(TFilterMsgFlag AFlag) override;
  bool HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) override;
  void AddMessageToAction(TMailMessageAction *Action) override;
  bool Wipe() override;
  bool _SetFlags(TMsgFilterFlags AFlags) override;
  bool _SetColour(std::uint32_t AColour) override;
  bool _SetMemoW(const std::u16string &AMemoW) override;
  std::u16string PreprocessStringW(const std::u16string &) override { return {}; }

protected:
  // Reads the stored message once into the text of the mode (1 header, 2
  // body, 4 entire, 8 attachment names).
  void LoadText(int Mode);
  // LoadText's work on the message's stored bytes.
  void LoadTextFrom(int Mode, TMemoryStream &Stored);
  void CloseBase();

  bool fBaseOpen = false;
  TMailMessage *fMsg = nullptr;
  std::u16string fHeaderW, fTextW, fAllW, fFilesW;
  bool fLoaded[4] = {false, false, false, false};
  TFolderBase *fMsgBase = nullptr;
  bool fOwnBase = false;
  TMailFolder *fBaseFolder = nullptr;  // the folder of an owned base
  // Reads the body text of messages of common shapes without the loader;
  // made on first use and kept from message to message.
  std::unique_ptr<TSearchBodyReader> fBodyReader;
  std::unique_ptr<TMemoryStream> fStored;  // SetStoredBytes
};

// Closes the base after each read, so that scanning many messages holds no base open.
class TRecentOnlyMsgSource : public TMsgMsgSource {
public:
  const char *ClassName() const override { return "TRecentOnlyMsgSource"; }
  bool NeedsRecentBase() override { return true; }
};

// A record source over one open base for searches: the texts of the record
// come from the record itself, optionally upper-cased for a search that
// ignores case. The base is the caller's and stays open across messages.
class TMsgBaseMsgSource : public TMsgMsgSource {
public:
  TMsgBaseMsgSource(TFolderBase *ABase, bool AIgnoreCase, bool AForceDecryption);
  const char *ClassName() const override { return "TMsgBaseMsgSource"; }
  // Takes the record, read through the source's base.
  void SetMessage(TMailMessage *AMsg) { SetMsgBase(AMsg, fBase, false); }
  std::u16string GetTextW(TMsgSrcFieldID AID) override;
  bool TextsUpperCased() const override { return fIgnoreCase; }
  bool TextUpperCased(TMsgSrcFieldID AID) const override { return fIgnoreCase && !(fBodyKeepsCase && AID == sfiBody); }
  // Answers the body as it stands even when ignoring case, for a searcher
  // whose compares fold the body's characters as they go.
  void SetBodyKeepsCase(bool Value) { fBodyKeepsCase = Value; }

private:
  TFolderBase *fBase;
  bool fIgnoreCase;
  bool fBodyKeepsCase = false;
  bool fForceDecryption;
};

// Holds the loaded content of the message a content source answers from.
class TFltMsgContentHolder {
public:
  virtual ~TFltMsgContentHolder();
  // The stored form of the message; nullptr when there is none.
  virtual TStream *GetMessageStream() = 0;
  bool HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf);
  TMsgContent *Content() const { return fContent.get(); }

protected:
  std::unique_ptr<TMsgContent> fContent;
};

// The content of a message of a folder's base, read by index.
class TFMBaseContentHolder : public TFltMsgContentHolder {
public:
  TFMBaseContentHolder(TMailFolder *AFolder, std::int32_t APosIndex);
  TStream *GetMessageStream() override;

private:
  TMailFolder *fFolder;
  std::int32_t fBasePosIndex;
  std::unique_ptr<TMemoryStream> fTmpStream;
};

// The content of a message in a stream.
class TFMStreamContentHolder : public TFltMsgContentHolder {
public:
  TFMStreamContentHolder(TStream *AData, bool AOwnStream, TUser *AUser, TMailFolder *AFolder);
  ~TFMStreamContentHolder() override;
  TStream *GetMessageStream() override { return fData; }

private:
  TStream *fData;
  bool fOwnStream;
};

// Answers from a loaded content.
class TContentMsgSource : public TMsgSource {
public:
  TContentMsgSource();
  ~TContentMsgSource() override;
  const char *ClassName() const override { return "TContentMsgSource"; }

  TMsgContent *Content() const;
  TFltMsgContentHolder *ContentHolder() const { return fContentHolder.get(); }
  virtual bool NeedFullContent() { return true; }

  int GetFieldCount(const std::u16string &AField) override;
  std::u16string GetFieldW(const std::u16string &AField, int N) override;
  std::u16string GetMsgHeaderW() override;
  std::u16string GetMsgBodyW() override;
  std::u16string GetEntireMsgW() override { return {}; }
  std::u16string GetMemoW() override { return {}; }
  std::u16string GetTagsW() override;
  bool MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                      const std::vector<std::u16string> &ABookList, std::u16string &Res) override;
  std::int64_t Size() override;
  int Age() override;
  TDateTime CreationTime() override;
  TDateTime ReceivedTime() override;
  std::u16string GetFileListW() override;
  // Whether a part's file name matches the mask (case ignored).
  bool HasFileW(const std::u16string &AMaskW);
  std::uint32_t Colour() override { return 0; }
  TMsgFilterPriority Priority() override;
  bool TestFlag(TFilterMsgFlag) override { return false; }
  bool HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) override;
  void AddMessageToAction(TMailMessageAction *) override {}
  bool Wipe() override { return false; }
  // Whether the content's signature is correct, incorrect, present or not
  // present; checked on the main thread.
  bool VerifySign(TMsgVerifySignOption Option);
  // Puts the addresses of the chosen fields and of AdditionalAddrs (","-
  // separated) into the address book with the groups. The first entry from
  // From or Reply-To also receives the certificates of the signatures that
  // verified and whose signer is that address. True always.
  bool AddToBook(TMsgFilterMailFields AFields, const std::u16string &AGroups, const std::u16string &AdditionalAddrs);
  // Removes those addresses: the whole entry with Completely, else from the
  // groups (and the entry when left in none with GroupComplete).
  bool DelFromBook(TMsgFilterMailFields AFields, const std::u16string &AGroups, bool Completely, bool GroupComplete,
                   const std::u16string &AdditionalAddrs);
  // Replaces the content by its decrypted form (decrypted on the main
  // thread). Raises EMS_NotEncrypted for a message that is not encrypted;
  // with msdoMustBeSigned EMSInvalidSignature or EMSNoSignature unless the
  // message carries a valid signature. With msdoStore the decrypted message
  // is handed to StoreDecrypted (a source without a base stores nothing).
  virtual bool Decrypt(TMsgSrcDecryptOptions AOptions, const std::u16string &DestFolder);
  // Str with its macros expanded through the filter template.
  std::u16string PreprocessStringW(const std::u16string &Str) override;
  // The same for file names: the values are made fit for a file name.
  std::u16string PreprocessFileNameW(const std::u16string &Str);

  TUser *fUser = nullptr;

protected:
  // The addresses of the chosen fields, then the additional ones; each with
  // whether it came from From or Reply-To.
  std::vector<std::pair<std::u16string, bool>> BookAddresses(TMsgFilterMailFields AFields,
                                                             const std::u16string &AdditionalAddrs);
  // Stores the decrypted message (the stream at 0) as msdoStore asks.
  virtual void StoreDecrypted(TStream &, TMsgSrcDecryptOptions, const std::u16string &) {}
  void SetHolder(std::unique_ptr<TFltMsgContentHolder> H);
  void DropTemplate() { fTemplate.reset(); }
  IFilterTemplate *PrepareTemplate();

  std::unique_ptr<TFltMsgContentHolder> fContentHolder;
  std::unique_ptr<IFilterTemplate> fTemplate;
  std::int64_t fSize = 0;
  bool fAddrsDone = false;
  std::u16string SenderAddrs, RecipientAddrs;
};

// A content source over message text in memory; it changes nothing.
class TMemContentMsgSource : public TContentMsgSource {
public:
  const char *ClassName() const override { return "TMemContentMsgSource"; }
  void SetData(const std::string &Data);
  // Reads the stream (not owned), which must outlive the source.
  void SetData(TStream *Data);
  bool _SetFlags(TMsgFilterFlags) override { return false; }
  bool _SetColour(std::uint32_t) override { return false; }
  bool _SetMemoW(const std::u16string &) override { return false; }
  bool _DeleteFromServer() override { return false; }
};
