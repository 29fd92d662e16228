#pragma once
// IMAP4rev1 commands as the client sends them, byte for byte. A command hands
// itself out as a sequence of streams (GetNextStream) that the connection
// writes in order; the helpers build message sets, flag lists, search keys,
// the APPEND literal header, and parse number sets a server sends back.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/enum_set.h"
#include "foundation/lists.h"
#include "foundation/streams.h"
#include "platform/object.h"

// ---- Enumerations and sets

enum TImapStatusRfcCommandReplyItem { sciTotal, sciUnread, sciRecent, sciUidNext, sciUIDValidity };
using TImapStatusRfcCommandReplyItems = TEnumSet<TImapStatusRfcCommandReplyItem, std::uint8_t>;

enum TImapFetchAttribute {
  ifaUID, ifaSize, ifaDate, ifaFlags, ifaEnvelope, ifaStructure, ifaRfc822, ifaRfc822Peek, ifaRfc822Header
};
using TImapFetchAttributes = TEnumSet<TImapFetchAttribute, std::uint16_t>;

enum TIMAPStdFlag { isfAnswered, isfFlagged, isfDeleted, isfSeen, isfDraft, isfRecent };
using TIMAPStdFlags = TEnumSet<TIMAPStdFlag, std::uint8_t>;

enum TIMAPFlagAction { isaSet, isaClear, isaAdd, isaSetSilent, isaClearSilent, isaAddSilent };

enum TImapTextKeyKind { tkkBCC, tkkBODY, tkkCC, tkkFROM, tkkHEADER, tkkSUBJECT, tkkTEXT, tkkTO };

// ---- Helpers

// A new memory stream holding the bytes of S, positioned at 0.
std::unique_ptr<TStream> AnsiStringStream(const std::string &S);
// The standard flag words ("\Seen" ...) in enumeration order, joined by blanks.
std::string StdFlagsText(TIMAPStdFlags AFlags);
// The APPEND arguments of one message: blank, AFlags, blank, ADate, blank and
// the literal header "{n}" CR LF ("{n+}" with APlusLiterals). AFlags and ADate
// go in unchanged (the caller adds the parentheses and the quotes).
void AppendMessageArgs(const std::string &AFlags, const std::string &ADate, std::int64_t ALength,
                       std::string &Result, bool APlusLiterals);
// Parses a number set sent by a server ("3:5,9"): ranges expand (either order),
// every number 1 to 4294967295, no "*". False (and AList null) on any bad item
// or when the expansion passes kMaxImapUidSetValues values.
bool ParseImapUidSet(const std::string &S, std::unique_ptr<TDwordList> &AList);
constexpr std::int64_t kMaxImapUidSetValues = 1000000;

// Message record flag bits and their IMAP standard flags (replied 0x04,
// flagged 0x40, deleted 0x01, read 0x02, parked 0x08).
TIMAPStdFlags MsgFlagsToImapStdFlags(std::uint32_t AFlags);
std::uint32_t ImapStdFlagsToMsgFlags(TIMAPStdFlags AStdFlags);
void SplitMsgFlags(std::uint32_t AFlags, std::uint32_t &ARest, std::uint32_t &AImapPart);

// ---- Flag sets and search keys

// Standard flags and keywords (sorted, compared without regard to case).
class TImapFlagSet : public TObject {
public:
  explicit TImapFlagSet(TIMAPStdFlags AStdFlags) : fStdFlags(AStdFlags) {}
  // AUserFlags: keywords as lines (CR LF separated); empty lines are skipped.
  TImapFlagSet(TIMAPStdFlags AStdFlags, const std::string &AUserFlags);
  TImapFlagSet(TIMAPStdFlags AStdFlags, const std::vector<std::string> &AUserFlags);

  TIMAPStdFlags StdFlags() const { return fStdFlags; }
  const std::vector<std::string> &UserFlags() const { return fUserFlags; }
  // Standard flag words, then keywords, joined by blanks.
  std::string GetText() const;
  // Search keys for the flags (negated when Negative). IsList becomes whether
  // the text held a key before the last one added; unchanged when none was.
  std::string SearchText(bool Negative, bool &IsList) const;

private:
  void AddKeyword(const std::string &K);
  TIMAPStdFlags fStdFlags;
  std::vector<std::string> fUserFlags;
};

class TImapSearchKey : public TObject {
public:
  virtual std::string Text() = 0;
  virtual void SetCharset(std::uint32_t) {}
};

// Flags that must be set and flags that must not; either may be null.
class TISKeyFlags : public TImapSearchKey {
public:
  TISKeyFlags(std::unique_ptr<TImapFlagSet> AFlags, std::unique_ptr<TImapFlagSet> ANotFlags)
      : fFlags(std::move(AFlags)), fNotFlags(std::move(ANotFlags)) {}
  std::string Text() override;

private:
  std::unique_ptr<TImapFlagSet> fFlags;
  std::unique_ptr<TImapFlagSet> fNotFlags;
};

// A text key ("SUBJECT "text""), the text converted with the converter fCharset.
class TISKeyText : public TImapSearchKey {
public:
  TISKeyText(TImapTextKeyKind AKind, std::u16string AText) : fKind(AKind), fText(std::move(AText)) {}
  std::string Text() override;
  void SetCharset(std::uint32_t ACharset) override { fCharset = ACharset; }

protected:
  virtual std::string MiddleText() { return " "; }
  TImapTextKeyKind fKind;
  std::u16string fText;
  std::uint32_t fCharset = 0;
};

// HEADER "field" "text".
class TISKeyHeaderText : public TISKeyText {
public:
  TISKeyHeaderText(std::string AHeader, std::u16string AText)
      : TISKeyText(tkkHEADER, std::move(AText)), fHeader(std::move(AHeader)) {}

protected:
  std::string MiddleText() override;

private:
  std::string fHeader;
};

// ---- Commands

class TImapRfcCommand : public TObject {
public:
  // The next piece to write, positioned at its start; null when delivered.
  virtual std::unique_ptr<TStream> GetNextStream() = 0;
  // The text the protocol trace shows instead of the command's bytes (for
  // secrets); false to trace the bytes as written. Asked once per piece.
  virtual bool TraceRedacted(std::string &) { return false; }
};

class TImapRfcCommandTagged : public TImapRfcCommand {
public:
  std::int32_t TagNumber = 0;

protected:
  // "%5.5d ": the tag and one blank.
  std::string _GetNumberStr() const;
};

// A command written as one line: tag, blank, GetText, CR LF.
class TImapRfcCommandSingle : public TImapRfcCommandTagged {
public:
  std::unique_ptr<TStream> GetNextStream() override;
  virtual std::string GetText() = 0;
  virtual std::unique_ptr<TStream> GetCommandStream();

private:
  bool StreamReturned = false;
};

class TImapRfcCommandSimple : public TImapRfcCommandSingle {
public:
  // An empty text sends NOOP.
  explicit TImapRfcCommandSimple(std::string AText) : fText(AText.empty() ? "NOOP" : std::move(AText)) {}
  std::string GetText() override { return fText; }

private:
  std::string fText;
};

#define PELLAM_IMAP_FIXED_COMMAND(Name, Word)            \
  class Name : public TImapRfcCommandSingle {            \
  public:                                                \
    std::string GetText() override { return Word; }      \
  }
PELLAM_IMAP_FIXED_COMMAND(TImapCapabilityRfcCommand, "CAPABILITY");
PELLAM_IMAP_FIXED_COMMAND(TImapNoopRfcCommand, "NOOP");
PELLAM_IMAP_FIXED_COMMAND(TImapIdleRfcCommand, "IDLE");
PELLAM_IMAP_FIXED_COMMAND(TImapLogoutRfcCommand, "LOGOUT");
PELLAM_IMAP_FIXED_COMMAND(TImapUnselectRfcCommand, "UNSELECT");
PELLAM_IMAP_FIXED_COMMAND(TImapCloseRfcCommand, "CLOSE");
PELLAM_IMAP_FIXED_COMMAND(TImapExpungeRfcCommand, "EXPUNGE");
#undef PELLAM_IMAP_FIXED_COMMAND

// ID with the program's name, version, system and maker.
class TImapIDRfcCommand : public TImapRfcCommandSingle {
public:
  std::string GetText() override;
};

class TImapStatusRfcCommand : public TImapRfcCommandSingle {
public:
  TImapStatusRfcCommand(std::string AFolder, TImapStatusRfcCommandReplyItems AItems)
      : fFolder(std::move(AFolder)), fItems(AItems) {}
  std::string GetText() override;

private:
  std::string fFolder;
  TImapStatusRfcCommandReplyItems fItems;
};

// The command word, a blank and the quoted folder.
class TImapFolderRfcCommand : public TImapRfcCommandSingle {
public:
  explicit TImapFolderRfcCommand(std::string AFolder) : fFolder(std::move(AFolder)) {}
  std::string GetText() override;
  virtual std::string CmdName() = 0;

private:
  std::string fFolder;
};

#define PELLAM_IMAP_FOLDER_COMMAND(Name, Word)                 \
  class Name : public TImapFolderRfcCommand {                  \
  public:                                                      \
    using TImapFolderRfcCommand::TImapFolderRfcCommand;        \
    std::string CmdName() override { return Word; }            \
  }
PELLAM_IMAP_FOLDER_COMMAND(TImapSelectRfcCommand, "SELECT");
PELLAM_IMAP_FOLDER_COMMAND(TImapCreateRfcCommand, "CREATE");
PELLAM_IMAP_FOLDER_COMMAND(TImapDeleteRfcCommand, "DELETE");
PELLAM_IMAP_FOLDER_COMMAND(TImapSubscribeRfcCommand, "SUBSCRIBE");
PELLAM_IMAP_FOLDER_COMMAND(TImapUnsubscribeCommand, "UNSUBSCRIBE");
#undef PELLAM_IMAP_FOLDER_COMMAND

class TImapRenameRfcCommand : public TImapRfcCommandSingle {
public:
  TImapRenameRfcCommand(std::string AFolder, std::string ANewName)
      : fFolder(std::move(AFolder)), fNewName(std::move(ANewName)) {}
  std::string GetText() override;

private:
  std::string fFolder;
  std::string fNewName;
};

class TImapListRfcCommand : public TImapRfcCommandSingle {
public:
  TImapListRfcCommand(std::string ARefName, std::string AFolder)
      : fRefName(std::move(ARefName)), fFolder(std::move(AFolder)) {}
  std::string GetText() override;
  virtual std::string CmdName() { return "LIST"; }

private:
  std::string fRefName;
  std::string fFolder;
};

class TImapLsubRfcCommand : public TImapListRfcCommand {
public:
  using TImapListRfcCommand::TImapListRfcCommand;
  std::string CmdName() override { return "LSUB"; }
};

class TImapLoginRfcCommand : public TImapRfcCommandSingle {
public:
  TImapLoginRfcCommand(std::string AUserName, std::string APassword)
      : fUserName(std::move(AUserName)), fPassword(std::move(APassword)) {}
  std::string GetText() override;
  // The tag, LOGIN and the user name; "***" for the password.
  bool TraceRedacted(std::string &Text) override;

private:
  std::string fUserName;
  std::string fPassword;
};

class TImapAuthRfcCommand : public TImapRfcCommandSingle {
public:
  explicit TImapAuthRfcCommand(std::string AMechanism) : fMechanism(std::move(AMechanism)) {}
  std::string GetText() override { return "AUTHENTICATE " + fMechanism; }

private:
  std::string fMechanism;
};

// A command on a message set: the text as given, or a sorted, duplicate-free
// list of numbers written as runs.
class TImapMsgSetAbstractRfcCommand : public TImapRfcCommandSingle {
public:
  explicit TImapMsgSetAbstractRfcCommand(std::string ASet) : fSetStr(std::move(ASet)) {}
  // "%d" when AStart equals AEnd, else "%d:%d" in the order given.
  TImapMsgSetAbstractRfcCommand(std::uint32_t AStart, std::uint32_t AEnd);
  explicit TImapMsgSetAbstractRfcCommand(const std::vector<std::uint32_t> &ASet);
  explicit TImapMsgSetAbstractRfcCommand(const TDwordList &ASet);
  // The set text; "1:*" for an empty list.
  std::string ListText() const;

private:
  std::string fSetStr;
  std::vector<std::uint32_t> fList;
};

class TImapAbstractFetchRfcCommand : public TImapMsgSetAbstractRfcCommand {
public:
  template <class S>
  TImapAbstractFetchRfcCommand(const S &ASet, TImapFetchAttributes AAttrs)
      : TImapMsgSetAbstractRfcCommand(ASet), fAttrs(AAttrs) {}
  TImapAbstractFetchRfcCommand(std::uint32_t AStart, std::uint32_t AEnd, TImapFetchAttributes AAttrs)
      : TImapMsgSetAbstractRfcCommand(AStart, AEnd), fAttrs(AAttrs) {}
  std::string GetText() override;
  virtual bool IsUID() = 0;
  // Adds "BODY[APart]" ("BODY.PEEK[APart]" when Peek).
  void AddBodyPart(bool Peek, const std::string &APart);

private:
  std::vector<std::string> fBodyParts;
  TImapFetchAttributes fAttrs;
};

class TImapUidFetchRfcCommand : public TImapAbstractFetchRfcCommand {
public:
  using TImapAbstractFetchRfcCommand::TImapAbstractFetchRfcCommand;
  bool IsUID() override { return true; }
};

class TImapUidCopyRfcCommand : public TImapMsgSetAbstractRfcCommand {
public:
  TImapUidCopyRfcCommand(const std::vector<std::uint32_t> &ASet, std::string AFolder)
      : TImapMsgSetAbstractRfcCommand(ASet), fFolder(std::move(AFolder)) {}
  std::string GetText() override;

private:
  std::string fFolder;
};

class TImapUidSetFlagsRfcCommand : public TImapMsgSetAbstractRfcCommand {
public:
  template <class S>
  TImapUidSetFlagsRfcCommand(TIMAPFlagAction AMode, std::unique_ptr<TImapFlagSet> AFlags, const S &ASet)
      : TImapMsgSetAbstractRfcCommand(ASet), fFlags(std::move(AFlags)), fMode(AMode) {}
  std::string GetText() override;

private:
  std::unique_ptr<TImapFlagSet> fFlags;
  TIMAPFlagAction fMode;
};

class TImapUidSearchRfcCommand : public TImapMsgSetAbstractRfcCommand {
public:
  // ACharset: a converter index of the charset registry (0: none).
  TImapUidSearchRfcCommand(std::string ASet, std::uint32_t ACharset, std::unique_ptr<TImapSearchKey> AKey)
      : TImapMsgSetAbstractRfcCommand(std::move(ASet)), fKey(std::move(AKey)), fCharset(ACharset) {}
  std::string GetText() override;

private:
  std::unique_ptr<TImapSearchKey> fKey;
  std::uint32_t fCharset;
};

// A command written in several pieces: the tag and a prefix, then the streams
// added, in order.
class TImapRfcCommandMulti : public TImapRfcCommandTagged {
public:
  std::unique_ptr<TStream> GetNextStream() override;
  void AddStream(std::unique_ptr<TStream> AStream) { FStreams.push_back(std::move(AStream)); }
  void AddCrLf() { AddStream(AnsiStringStream("\r\n")); }

protected:
  std::string sPrefix;

private:
  std::vector<std::unique_ptr<TStream>> FStreams;
  std::size_t fNext = 0;
};

// APPEND "folder", then per message AddAppendMessage (and with LITERAL+ the
// message and AddCrLf).
class TImapAppendRfcCommand : public TImapRfcCommandMulti {
public:
  TImapAppendRfcCommand(const std::string &AFolder, bool APlusLiterals);
  void AddAppendMessage(const std::string &AFlags, const std::string &ADate, std::int64_t AMessageLength);

private:
  bool FPlusLiterals;
};

// Untagged answer to a continuation request: the text once.
class TImapRfcCommandContinuationString : public TImapRfcCommand {
public:
  explicit TImapRfcCommandContinuationString(std::string AString) : FString(std::move(AString)) {}
  std::unique_ptr<TStream> GetNextStream() override;
  // Answers to continuation requests carry authentication tokens: "***".
  bool TraceRedacted(std::string &Text) override {
    Text = "***";
    return true;
  }

private:
  std::string FString;
  bool fDone = false;
};

// DONE CR LF, which ends an IDLE.
class TImapDoneIdleRfcCommand : public TImapRfcCommandContinuationString {
public:
  TImapDoneIdleRfcCommand() : TImapRfcCommandContinuationString("DONE\r\n") {}
  bool TraceRedacted(std::string &) override { return false; }
};

// Untagged answer to a continuation request: a stream, then a text. With
// AFreeStream the stream itself is handed out (and owned by the writer);
// otherwise a window over it, so that the caller's stream survives.
class TImapRfcCommandContinuationStreamAndString : public TImapRfcCommand {
public:
  TImapRfcCommandContinuationStreamAndString(TStream *AStream, std::string AString, bool AFreeStream)
      : FStream(AStream), FString(std::move(AString)), FFreeStream(AFreeStream) {}
  ~TImapRfcCommandContinuationStreamAndString() override;
  TImapRfcCommandContinuationStreamAndString(const TImapRfcCommandContinuationStreamAndString &) = delete;
  TImapRfcCommandContinuationStreamAndString &operator=(const TImapRfcCommandContinuationStreamAndString &) = delete;
  std::unique_ptr<TStream> GetNextStream() override;

private:
  TStream *FStream;
  std::string FString;
  bool FFreeStream;
  bool fStringDone = false;
};
