#pragma once
// The parameters of the command-line tasks that carry data: "/MAIL" (a
// message made from parameters), the import family ("/IMPORT", "/EXPORT",
// "/FOCUS", "/CARDFILE", "/LDIFIMPORT", "/LDIFEXPORT") and "/ADD" (an account
// made or changed). Each reader takes the text after the switch, splits it
// with SplitCmdLineParams and reads the items by its keyword table, in table
// order; the tasks that act on them live with the accounts and folders.

#include <cstdint>
#include <string>
#include <vector>

// "/MAIL".
struct TCmdMailParams {
  std::u16string Folder, Password, User, Text, Template, InlineTemplate, Subject, To;
  bool HasFolder = false, HasUser = false, HasText = false, HasTemplate = false, HasInlineTemplate = false,
       HasSubject = false;
  std::vector<std::u16string> Attachments;  // full paths
  bool Send = false, Queue = false, Edit = false;
  bool SMIME = false, PGP = false, Sign = false, Encrypt = false;
};
TCmdMailParams ReadCmdMailParams(const std::u16string &Cmd);

// The kind of work of the import family.
enum TxCmdParamType { cmdImport, cmdExport, cmdFocus, cmdLdifImport, cmdLdifExport, cmdCardfile };
// The kind a switch of the family gives ("/IMPORT" ... "/CARDFILE"); -1 for another.
int DefXTypeOfSwitch(const std::u16string &Switch);

struct TCmdImportParams {
  TxCmdParamType Kind = cmdImport;
  bool AutoSubmit = false, DelDataFile = false;
  std::u16string Name, Data;
  std::u16string Folder, Dir, Password, User, Mask, Book, Group;
  bool HasFolder = false, HasUser = false;
  bool Unix = false, Del = false, Override = false;
  int Read = 0, Replied = 0, Parked = 0;  // 2 asks for the state, 1 for its opposite, 0 for any
  std::int32_t MaxAge = 2147483647, Start = 0, End = 2147483647;
  std::vector<std::u16string> In;
};
TCmdImportParams ReadCmdImportParams(TxCmdParamType Kind, const std::u16string &Cmd);

// "/ADD": the rows that set a "given" mark, in the order they are applied.
enum TAddUserMark {
  aumInServer, aumOutServer, aumInUser, aumOutUser, aumInPassword, aumOutPassword, aumCombined, aumDeferred,
  aumFileDir, aumSmtpAuth, aumNoSmtpAuth, aumTemplate, aumReplyTemplate, aumFwdTemplate, aumKeepDays,
  aumFromAddr, aumFromName, aumReplyName, aumReplyAddr, aumDelTrashServer, aumDelRcv, aumMaxSize, aumPopPort,
  aumSmtpPort, aumImapPort, aumAutoCheck, aumCheckOnActivate, aumMarkCount
};
struct TAddUserParams {
  std::u16string User, Password;
  bool HasUser = false, HasFolder = false, HasPassword = false, Imap = false;
  int ConnRece = -1, ConnSend = -1;  // -1: not given
  std::u16string InServer, OutServer, InUser, OutUser, InPassword, OutPassword, FileDir, Template,
      ReplyTemplate, FwdTemplate, FromAddr, FromName, ReplyName, ReplyAddr;
  std::int32_t KeepDays = -1, MaxSize = -1, PopPort = -1, SmtpPort = -1, ImapPort = -1;
  bool AutoCheck = false, CheckOnActivate = false;
  bool Marks[aumMarkCount] = {};
  // Items that are no keyword, as NAME=VALUE, in order.
  std::vector<std::u16string> Kept;
  bool AnyMark() const;
};
// One leading ":" goes when the text is longer than one character.
TAddUserParams ReadAddUserParams(const std::u16string &Cmd);
// A decimal number, or Default for any other text.
std::int32_t CmdLineDecimal(const std::u16string &Value, std::int32_t Default);
