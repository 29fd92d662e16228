/*
 * Turns the parameter text of a command-line switch into a filled structure, with one reader for
 * mail, one for import and export and one for adding a user. Each walks the pairs from
 * SplitCmdLineParams in order, so a repeated name overwrites its earlier value, while attachments
 * and input files are collected in lists. The Has flags and Marks record that a parameter was
 * given, which tells an empty value from a missing one. Unknown names are skipped, except that the
 * user reader keeps them.
 */
#include "foundation/cmdline_data_params.h"

#include <initializer_list>

#include "foundation/cmdline_tasks.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"

namespace {

// The comparison is exact and the lists are in capitals, so a name matches only if it arrives in
// upper case.
bool Is(const std::u16string &Name, std::initializer_list<const char16_t *> Names) {
  for (const char16_t *n : Names)
    if (Name == n) return true;
  return false;
}

}  // namespace

// The whole trimmed text must be a number: empty text, a lone sign, any other character or a value
// outside 32 bits gives Default. "+12" gives 12, "12x" gives Default.
std::int32_t CmdLineDecimal(const std::u16string &Value, std::int32_t Default) {
  std::u16string t = TrimW(Value);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  if (i >= t.size()) return Default;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return Default;
    v = v * 10 + (t[i] - u'0');
    // Checking after each digit keeps v small enough that a long run of digits cannot overflow 64
    // bits. The limit is one above the largest positive result because "-2147483648" is valid; the
    // same digits without the minus are refused after the loop.
    if (v > 2147483648LL) return Default;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return Default;
  return static_cast<std::int32_t>(v);
}

TCmdMailParams ReadCmdMailParams(const std::u16string &Cmd) {
  TCmdMailParams p;
  for (const TCmdLineParam &i : SplitCmdLineParams(Cmd)) {
    const std::u16string &n = i.Name;
    if (Is(n, {u"FOLDER", u"F"})) {
      // Folder, user, password, subject and recipient are stored just as the splitter delivers
      // them, while file names, text and templates first pass through StripEnclosingQuotes.
      p.Folder = i.Value;
      p.HasFolder = true;
    } else if (Is(n, {u"PASSWORD", u"P"})) {
      p.Password = i.Value;
    } else if (Is(n, {u"USER", u"U"})) {
      p.User = i.Value;
      p.HasUser = true;
    } else if (Is(n, {u"ATTACH", u"A", u"FILE"})) {
      // The quotes have to come off before the file name is expanded. Each occurrence adds one
      // attachment.
      p.Attachments.push_back(ExpandCmdLineFileName(StripEnclosingQuotes(i.Value)));
    } else if (Is(n, {u"TEXT", u"C", u"CONTENTS"})) {
      p.Text = StripEnclosingQuotes(i.Value);
      p.HasText = true;
    } else if (Is(n, {u"TEMPLATE", u"T"})) {
      p.Template = StripEnclosingQuotes(i.Value);
      p.HasTemplate = true;
    } else if (Is(n, {u"INLINETEMPLATE", u"IT"})) {
      p.InlineTemplate = StripEnclosingQuotes(i.Value);
      p.HasInlineTemplate = true;
    } else if (Is(n, {u"SEND", u"N"})) {
      // The presence of the name sets the flag; a value given with it is not looked at. The same
      // holds for the other switches without a value here.
      p.Send = true;
    } else if (Is(n, {u"QUEUE", u"Q"})) {
      p.Queue = true;
    } else if (Is(n, {u"EDIT", u"E"})) {
      p.Edit = true;
    } else if (n.compare(0, 4, u"SUBJ") == 0 || n == u"S") {
      // Any name that begins with SUBJ is accepted, such as SUBJ or SUBJECT. The short form S does
      // not have that beginning and is tested separately.
      p.Subject = i.Value;
      p.HasSubject = true;
    } else if (n == u"TO") {
      p.To = i.Value;
    } else if (n == u"SMIME") {
      p.SMIME = true;
    } else if (n == u"PGP") {
      p.PGP = true;
    } else if (n == u"SIGN") {
      p.Sign = true;
    } else if (n == u"ENCRYPT") {
      p.Encrypt = true;
    }
  }
  return p;
}

int DefXTypeOfSwitch(const std::u16string &Switch) {
  // The switch is matched in any case but with its slash, so "/import" is found and "import" gives
  // -1. A caller has to rule out -1 before using the result as a TxCmdParamType.
  const std::u16string s = UpperCaseW(Switch);
  if (s == u"/IMPORT") return cmdImport;
  if (s == u"/EXPORT") return cmdExport;
  if (s == u"/FOCUS") return cmdFocus;
  if (s == u"/LDIFIMPORT") return cmdLdifImport;
  if (s == u"/LDIFEXPORT") return cmdLdifExport;
  if (s == u"/CARDFILE") return cmdCardfile;
  return -1;
}

TCmdImportParams ReadCmdImportParams(TxCmdParamType Kind, const std::u16string &Cmd) {
  TCmdImportParams p;
  p.Kind = Kind;
  // Short names do not mean the same as in the mail reader: there N is SEND, E is EDIT, A is
  // ATTACH and S is the subject, while here they are UNREAD, END, MAXAGE and START.
  for (const TCmdLineParam &i : SplitCmdLineParams(Cmd)) {
    const std::u16string &n = i.Name;
    // Read, Replied and Parked get 2 from the positive name and 1 from the negative one, and the
    // later of two opposites wins. A malformed number counts as 2147483647 for MaxAge and End and
    // as 0 for Start.
    if (n == u"AUTOSUBMIT") p.AutoSubmit = true;
    else if (n == u"NAME") p.Name = i.Value;
    else if (n == u"DATA") p.Data = i.Value;
    else if (n == u"DELDATAFILE") p.DelDataFile = true;
    else if (Is(n, {u"FOLDER", u"F"})) {
      p.Folder = i.Value;
      p.HasFolder = true;
    } else if (Is(n, {u"DIR", u"D", u"OUT", u"O"})) p.Dir = StripEnclosingQuotes(i.Value);
    else if (Is(n, {u"PASSWORD", u"P"})) p.Password = i.Value;
    else if (Is(n, {u"USER", u"U"})) {
      p.User = i.Value;
      p.HasUser = true;
    } else if (n == u"LDIF") {
      // LDIF turns a plain import or export into its LDIF form and leaves other kinds alone. The
      // Kind in the result can therefore differ from the argument.
      if (p.Kind == cmdImport) p.Kind = cmdLdifImport;
      else if (p.Kind == cmdExport) p.Kind = cmdLdifExport;
    } else if (Is(n, {u"UNIX", u"X"})) p.Unix = true;
    else if (Is(n, {u"READ", u"R"})) p.Read = 2;
    else if (Is(n, {u"UNREAD", u"N"})) p.Read = 1;
    else if (Is(n, {u"REPLIED", u"RE"})) p.Replied = 2;
    else if (Is(n, {u"UNREPLIED", u"NR"})) p.Replied = 1;
    else if (Is(n, {u"PARKED", u"PR"})) p.Parked = 2;
    else if (Is(n, {u"UNPARKED", u"UP"})) p.Parked = 1;
    else if (Is(n, {u"MAXAGE", u"AGE", u"A"})) p.MaxAge = CmdLineDecimal(i.Value, 2147483647);
    else if (Is(n, {u"START", u"S"})) p.Start = CmdLineDecimal(i.Value, 0);
    else if (Is(n, {u"END", u"E"})) p.End = CmdLineDecimal(i.Value, 2147483647);
    else if (Is(n, {u"IN", u"I", u"FILE", u"INFILE"})) p.In.push_back(StripEnclosingQuotes(i.Value));
    else if (Is(n, {u"DEL", u"DELETE", u"W"})) p.Del = true;
    else if (Is(n, {u"MASK", u"M"})) p.Mask = i.Value;
    else if (Is(n, {u"AB", u"B", u"BOOK", u"ADDRBOOK", u"ADDRESSBOOK"})) p.Book = i.Value;
    else if (Is(n, {u"G", u"AG", u"GROUP"})) p.Group = i.Value;
    else if (Is(n, {u"OVERRIDE", u"V"})) p.Override = true;
  }
  return p;
}

// User, folder, password, connection types, IMAP and kept parameters set no mark, so a command
// with only those gives false.
bool TAddUserParams::AnyMark() const {
  for (bool m : Marks)
    if (m) return true;
  return false;
}

TAddUserParams ReadAddUserParams(const std::u16string &Cmd) {
  TAddUserParams p;
  std::u16string text = Cmd;
  // One leading colon is dropped, but a text that is just ":" stays as it is.
  if (text.size() > 1 && text[0] == u':') text.erase(0, 1);
  // Keywords are known by their case-insensitive name hash.
  auto in = [](std::uint32_t H, std::initializer_list<const char16_t *> Names) {
    for (const char16_t *n : Names)
      if (H == Crc32OfTextCI(n)) return true;
    return false;
  };
  auto text16 = [&p](std::u16string &Field, TAddUserMark Mark, const std::u16string &V) {
    // The mark is set even for an empty value, so an empty text counts as given.
    Field = V;
    p.Marks[Mark] = true;
  };
  auto number = [&p](std::int32_t &Field, TAddUserMark Mark, const std::u16string &V) {
    // A malformed number is stored as -1 and still marked, so the mark alone does not promise a
    // usable value.
    Field = CmdLineDecimal(V, -1);
    p.Marks[Mark] = true;
  };
  for (const TCmdLineParam &i : SplitCmdLineParams(text)) {
    // The hash is computed once per parameter and then compared with the keywords of each branch
    // in turn.
    const std::uint32_t h = Crc32OfTextCI(i.Name);
    const std::u16string &v = i.Value;
    if (in(h, {u"USER", u"ACCOUNT", u"U"})) {
      p.User = v;
      p.HasUser = true;
    } else if (in(h, {u"FOLDER", u"F"})) p.HasFolder = true;
    else if (in(h, {u"IN", u"INSERVER", u"INSRV", u"MAILSERVER"})) text16(p.InServer, aumInServer, v);
    else if (in(h, {u"OUT", u"OUTSERVER", u"OUTSRV"})) text16(p.OutServer, aumOutServer, v);
    else if (in(h, {u"REGULAR"})) p.ConnRece = 0;
    else if (in(h, {u"STARTTLS", u"POPSTARTTLS", u"IMAPSTARTTLS", u"RECEIVESTARTTLS"})) p.ConnRece = 1;
    else if (in(h, {u"TLS", u"POPTLS", u"IMAPTLS", u"RECEIVETLS", u"RECETLS"})) p.ConnRece = 2;
    else if (in(h, {u"SMTPREGULAR", u"OUTREGULAR"})) p.ConnSend = 0;
    else if (in(h, {u"SMTPSTARTTLS", u"SENDSTARTTLS"})) p.ConnSend = 1;
    else if (in(h, {u"SMTPTLS", u"SENDTLS"})) p.ConnSend = 2;
    else if (in(h, {u"INUSER"})) text16(p.InUser, aumInUser, v);
    else if (in(h, {u"OUTUSER"})) text16(p.OutUser, aumOutUser, v);
    else if (in(h, {u"PASSWORD", u"PWD", u"P"})) {
      // This general password has its own flag instead of a mark and is kept apart from the
      // separate incoming and outgoing ones.
      p.Password = v;
      p.HasPassword = true;
    } else if (in(h, {u"INPASSWORD", u"INPWD"})) text16(p.InPassword, aumInPassword, v);
    else if (in(h, {u"OUTPASSWORD", u"OUTPWD"})) text16(p.OutPassword, aumOutPassword, v);
    else if (in(h, {u"COMBINED"})) p.Marks[aumCombined] = true;
    else if (in(h, {u"DEFERRED"})) p.Marks[aumDeferred] = true;
    else if (in(h, {u"IMAP", u"IMAP4"})) p.Imap = true;
    else if (in(h, {u"FILEDIR", u"FILEDIRECTORY"})) text16(p.FileDir, aumFileDir, v);
    else if (in(h, {u"SMTPAUTH"})) p.Marks[aumSmtpAuth] = true;
    else if (in(h, {u"NOSMTPAUTH"})) p.Marks[aumNoSmtpAuth] = true;
    else if (in(h, {u"INAUTH", u"OUTAUTH"})) {
    } else if (in(h, {u"TEMPLATE", u"TPL", u"NEWTPL", u"T"})) text16(p.Template, aumTemplate, v);
    else if (in(h, {u"REPLYTEMPLATE", u"REPLYTPL"})) text16(p.ReplyTemplate, aumReplyTemplate, v);
    else if (in(h, {u"FWDTEMPLATE", u"FWDTPL", u"FORWARDTEMPLATE", u"FORWARDTPL"}))
      text16(p.FwdTemplate, aumFwdTemplate, v);
    else if (in(h, {u"KEEPDAYS"})) number(p.KeepDays, aumKeepDays, v);
    else if (in(h, {u"FROMADDR", u"FROMADDRESS"})) text16(p.FromAddr, aumFromAddr, v);
    else if (in(h, {u"FROMNAME"})) text16(p.FromName, aumFromName, v);
    else if (in(h, {u"REPLYNAME"})) text16(p.ReplyName, aumReplyName, v);
    else if (in(h, {u"REPLYADDR", u"REPLYADDRESS"})) text16(p.ReplyAddr, aumReplyAddr, v);
    else if (in(h, {u"DELTRASHSERVER"})) p.Marks[aumDelTrashServer] = true;
    else if (in(h, {u"DELRCV", u"DELRECEIVED", u"DELETERECEIVED"})) p.Marks[aumDelRcv] = true;
    else if (in(h, {u"MAXSIZE", u"SIZELIMIT", u"LIMITSIZE"})) number(p.MaxSize, aumMaxSize, v);
    else if (in(h, {u"POPPORT", u"PORTPOP"})) number(p.PopPort, aumPopPort, v);
    else if (in(h, {u"SMTPPORT", u"PORTSMTP"})) number(p.SmtpPort, aumSmtpPort, v);
    else if (in(h, {u"IMAPPORT", u"PORTIMAP"})) number(p.ImapPort, aumImapPort, v);
    else if (in(h, {u"AUTOCHECK"})) {
      // Together with the mark, a switch that was explicitly turned off can be told from one that
      // was not mentioned.
      p.AutoCheck = ParseCmdLineBool(v, false);
      p.Marks[aumAutoCheck] = true;
    } else if (in(h, {u"CHECKONACTIVATE"})) {
      p.CheckOnActivate = ParseCmdLineBool(v, false);
      p.Marks[aumCheckOnActivate] = true;
    } else {
      // Unrecognized parameters are put together again in their original order as name, equals
      // sign and value, so one with an empty value ends in "=".
      p.Kept.push_back(i.Name + u"=" + v);
    }
  }
  return p;
}
