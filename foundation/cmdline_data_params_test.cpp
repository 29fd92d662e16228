// The keyword tables of the data-carrying command-line tasks.

#include "foundation/cmdline_data_params.h"

#include <gtest/gtest.h>

namespace {

// Item names match without regard to case. "Subjectline" counts as the subject because it begins
// with that keyword, and the two attachment names add to one list in the order given.
TEST(CmdMailParams, KeywordsByTheTableWithTheSubjectPrefixRule) {
  const TCmdMailParams p = ReadCmdMailParams(
      u"U=me;F=Inbox;Subjectline=Hi there;T=\"a.tpl\";IT=inline;E;N;TO=x@y;SIGN;A=/tmp/a;FILE=/tmp/b");
  EXPECT_EQ(p.User, u"me");
  EXPECT_EQ(p.Folder, u"Inbox");
  EXPECT_TRUE(p.HasSubject);
  EXPECT_EQ(p.Subject, u"Hi there");
  EXPECT_EQ(p.Template, u"a.tpl");
  EXPECT_EQ(p.InlineTemplate, u"inline");
  EXPECT_TRUE(p.Edit && p.Send && !p.Queue);
  EXPECT_EQ(p.To, u"x@y");
  EXPECT_TRUE(p.Sign && !p.Encrypt && !p.SMIME && !p.PGP);
  EXPECT_EQ(p.Attachments, (std::vector<std::u16string>{u"/tmp/a", u"/tmp/b"}));
  EXPECT_EQ(ReadCmdMailParams(u"S=short").Subject, u"short");
  // "SUB" is neither the short form "S" nor long enough to begin with "SUBJECT", so the item sets
  // nothing.
  EXPECT_FALSE(ReadCmdMailParams(u"SUB=no").HasSubject);
}

TEST(CmdImportParams, StatesNumbersAndKinds) {
  struct TCase {
    TxCmdParamType Kind;
    std::u16string Cmd;
    TxCmdParamType WantKind;
    int Read, Replied, Parked;
    std::int32_t Start, End, MaxAge;
  };
  // Number texts that do not parse, such as "E=zz" or "S=bad", leave the field at its default.
  // "LDIF" turns an import or export into its LDIF kind but leaves cmdFocus as it is.
  const TCase cases[] = {
      {cmdImport, u"F=x;R;RE;PR", cmdImport, 2, 2, 2, 0, 2147483647, 2147483647},
      {cmdExport, u"F=x;N;NR;UP;S=-10;E=zz;A=3", cmdExport, 1, 1, 1, -10, 2147483647, 3},
      {cmdExport, u"F=x;LDIF;S=bad;END=2;MAXAGE=no", cmdLdifExport, 0, 0, 0, 0, 2, 2147483647},
      {cmdImport, u"LDIF", cmdLdifImport, 0, 0, 0, 0, 2147483647, 2147483647},
      {cmdFocus, u"LDIF", cmdFocus, 0, 0, 0, 0, 2147483647, 2147483647},
  };
  for (const TCase &c : cases) {
    const TCmdImportParams p = ReadCmdImportParams(c.Kind, c.Cmd);
    // Each character is narrowed to one byte, which keeps the text readable because the commands
    // here are plain ASCII.
    SCOPED_TRACE(std::string(c.Cmd.begin(), c.Cmd.end()));
    EXPECT_EQ(p.Kind, c.WantKind);
    EXPECT_EQ(p.Read, c.Read);
    EXPECT_EQ(p.Replied, c.Replied);
    EXPECT_EQ(p.Parked, c.Parked);
    EXPECT_EQ(p.Start, c.Start);
    EXPECT_EQ(p.End, c.End);
    EXPECT_EQ(p.MaxAge, c.MaxAge);
  }
  const TCmdImportParams files = ReadCmdImportParams(cmdImport, u"I=\"/a/*.eml\";INFILE=/b;D=\"/out\";DEL;X;V");
  EXPECT_EQ(files.In, (std::vector<std::u16string>{u"/a/*.eml", u"/b"}));
  EXPECT_EQ(files.Dir, u"/out");
  EXPECT_TRUE(files.Del && files.Unix && files.Override);
}

TEST(AddUserParams, ConnectionModesSetNoMarkAndOtherNamesAreKept) {
  TAddUserParams p = ReadAddUserParams(u":U=New;TLS;IMAP;Signature=x;MAXSIZE=abc;AUTOCHECK=CHECKED;INAUTH=1");
  EXPECT_EQ(p.User, u"New");
  EXPECT_EQ(p.ConnRece, 2);
  EXPECT_TRUE(p.Imap);
  EXPECT_EQ(p.MaxSize, -1);
  // The mark records that the item was given, even though "abc" is no number and MaxSize stays at
  // -1.
  EXPECT_TRUE(p.Marks[aumMaxSize]);
  EXPECT_TRUE(p.AutoCheck && p.Marks[aumAutoCheck]);
  EXPECT_EQ(p.Kept, (std::vector<std::u16string>{u"SIGNATURE=x"}));
  const TAddUserParams modesOnly = ReadAddUserParams(u"U=Old;TLS;SMTPTLS;IMAP;P=pw");
  // Connection modes, "U" and "P" set none of the marks.
  EXPECT_FALSE(modesOnly.AnyMark());
  EXPECT_TRUE(modesOnly.Kept.empty());
  EXPECT_EQ(modesOnly.ConnSend, 2);
}

}  // namespace
