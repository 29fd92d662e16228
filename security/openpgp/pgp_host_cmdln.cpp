/*
 * Runs the command-line PGP program once for each operation and turns its exit code and output
 * file into the host's Boolean answer. An operation that is given a stream saves it to a temporary
 * file, builds an argument vector and calls RunPgpProgram; a result file is then copied into the
 * caller's stream. Decrypting and signing ask for the ID and the pass phrase first, and a
 * cancelled dialog ends them before a program is started. The temporary files vanish at the end of
 * their block, so a result has to be copied before that. An exit code of -1 stands for a program
 * that did not start and was already reported in a box.
 */
#include "security/openpgp/pgp_host_cmdln.h"

#include <cstring>

#include <unistd.h>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "model/account_dialogs.h"
#include "msgformat/address_lists.h"
#include "platform/pipe_runner.h"
#include "platform/utf.h"

namespace {

// A temporary file that is removed when the operation ends, however it ends.
class TTempName {
public:
  // With Keep the file stays, ready for SaveRestToFile; without it only the name is used, and
  // Exists tells later whether the program wrote a result there. An empty name is passed over
  // here, in the destructor and in Exists.
  explicit TTempName(bool Keep) : fName(Utf16ToUtf8(MakeTempFileName())) {
    // The program makes its output file itself.
    if (!Keep && !fName.empty()) ::unlink(fName.c_str());
  }
  ~TTempName() {
    if (!fName.empty()) ::unlink(fName.c_str());
  }
  const std::string &Name() const { return fName; }
  std::u16string NameW() const { return Utf8ToUtf16(fName); }
  bool Exists() const { return !fName.empty() && ::access(fName.c_str(), F_OK) == 0; }

private:
  std::string fName;
};

}  // namespace

std::function<bool(TForm *, std::u16string &, std::u16string &)> &PgpIdAndPasswordDialog() {
  static std::function<bool(TForm *, std::u16string &, std::u16string &)> F = [](TForm *, std::u16string &ID,
                                                                                 std::u16string &Password) {
    // ID goes in as the input box's default and comes back as the answer. A cancel in either box
    // answers false, and Decode and Encode then give up.
    TInputRequest Q;
    Q.Caption = u"Enter ID and password";
    Q.Prompt = u"ID";
    Q.Default = ID;
    std::u16string Answer;
    if (!InputBox(Q, Answer)) return false;
    ID = Answer;
    Password.clear();
    return QueryPassword(u"Enter ID and password", u"OpenPGP Pass Phrase", Password, 255, 0, 0);
  };
  return F;
}

std::u16string TPgpHostCmdLn::ProposedId(const std::u16string &Entry) {
  std::u16string Name, Addr;
  SplitAddressW(Entry, Name, Addr);
  if (!Name.empty() && Name != Addr) return Name + u" <" + Addr + u">";
  return Addr;
}

bool TPgpHostCmdLn::IsPgpMessageStream(TStream *Stream) {
  // Reading starts at the current position, which is put back because the caller saves the same
  // bytes to a file next.
  const std::int64_t Pos = Stream->GetPosition();
  std::vector<std::string> Lines;
  if (!ReadStreamLinesA(Stream, Lines)) Lines = {"?"};
  Stream->SetPosition(Pos);
  // 24 is 8 + 16, bits 3 and 4 of the mask, so a key block alone does not count as a message. The
  // "?" set after a failed read holds no armour prefix and gives false.
  return HasPgpBlockLine(Lines, 24);
}

int TPgpHostCmdLn::RunPgpProgram(TForm *, const std::vector<std::string> &Args, const std::string &PassPhrase,
                                 std::string &Output) {
  Output.clear();
  const std::string Path = GetExePath();
  TPipeRunRequest Q;
  Q.Program = Path.empty() ? ExeFileName() : Path;
  Q.Args = Args;
  if (!PassPhrase.empty()) {
    // The program reads its pass phrase from the descriptor PGPPASSFD
    // names: the pass-phrase pipe, descriptor 3 when it is the only one.
    Q.PassPhrase = PassPhrase;
    Q.Env = {"PGPPASSFD=3"};
  }
  std::string Out, Err;
  Q.StdOut = [&](const char *p, std::size_t n) { Out.append(p, n); };
  Q.StdErr = [&](const char *p, std::size_t n) { Err.append(p, n); };
  TPipeRunResult R = RunWithPipes(Q);
  WipeString(Q.PassPhrase);
  // Callers open the output window for other failures but not for -1, since this box has already
  // told the user. An error number of 0 is shown with the text of ENOENT.
  if (!R.Ran) {
    ErrorBox(u"Could not run OpenPGP executable\r\n\r\n" + Utf8ToUtf16(std::strerror(R.Error ? R.Error : ENOENT)));
    return -1;
  }
  Output = Err + "\r\n" + Out;
  return R.ExitCode;
}

// pdoReqSig together with pdoNoOutput runs a check without any pass phrase and shows the program's
// output whether it passes or not. Other combinations, pdoReqSig alone included, ask for ID and
// pass phrase and decrypt. The decode result is left untouched, so no signers are reported through
// it.
bool TPgpHostCmdLn::Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *, TPgpDecodeOptions Options) {
  if (!sIn) return false;
  if (!IsPgpMessageStream(sIn)) {
    ErrorBox((Options & pdoReqSig) ? kNotPgpSigned : kNotPgpMessage);
    return false;
  }
  std::string Output;
  if ((Options & pdoReqSig) && (Options & pdoNoOutput)) {
    TTempName In(true);
    if (!SaveRestToFile(sIn, In.NameW())) return false;
    const int Code = RunPgpProgram(AOwner, {"-t", "+batchmode", In.Name()}, std::string(), Output);
    if (Code == -1) return false;
    ShowPgpOutputA(AOwner, Code == 0 ? u"OpenPGP Signature verified OK" : u"OpenPGP Verification Error", Output);
    return Code == 0;
  }
  std::u16string ID, Password;
  if (!PgpIdAndPasswordDialog()(AOwner, ID, Password)) return false;
  ID = TrimW(ID);
  if (ID.empty()) return false;
  TTempName In(true), Out(false);
  if (!SaveRestToFile(sIn, In.NameW())) return false;
  const std::string Pass = Utf16ToUtf8(TrimW(Password));
  WipeString(Password);
  const int Code = RunPgpProgram(
      AOwner, {"-t", In.Name(), "-u", Utf16ToUtf8(ID), "-o", Out.Name(), "+batchmode"}, Pass, Output);
  if (Code != 0) {
    if (Code != -1) ShowPgpOutputA(AOwner, u"OpenPGP Error", Output);
    return false;
  }
  // Exit code 0 is not enough, the file must exist too. With pdoNoOutput its existence is the
  // answer, and sOut may be null.
  if (!Out.Exists()) return false;
  if (Options & pdoNoOutput) return true;
  return sOut && CopyFileToStream(sOut, Out.NameW());
}

bool TPgpHostCmdLn::Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                           const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options, const TPgpAddressList *) {
  const bool Sign = (Options & peoSign) != 0, Encrypt = (Options & peoEncrypt) != 0;
  if (!Sign && !Encrypt) return false;
  std::string Output;
  if (Sign) {
    std::string List;
    // With a signature the recipients are rewritten by ProposedId, one a line; the run that only
    // encrypts, further down, lists them as they came.
    if (Encrypt && RecipientEmails)
      for (const std::string &R : *RecipientEmails) List += Utf16ToUtf8(ProposedId(DecodeUtf8OrAnsi(R))) + "\r\n";
    // The first sender is just a proposal: what the dialog returns is the ID given to "-u".
    std::u16string ID = SenderEmails && !SenderEmails->empty() ? ProposedId(DecodeUtf8OrAnsi(SenderEmails->front()))
                                                                : std::u16string();
    std::u16string Password;
    if (!PgpIdAndPasswordDialog()(AOwner, ID, Password)) return false;
    ID = TrimW(ID);
    if (ID.empty()) return false;
    TTempName In(true), Out(false), ListFile(true);
    if (!SaveRestToFile(sIn, In.NameW())) return false;
    if (Encrypt) {
      TMemoryStream L(List);
      if (!SaveRestToFile(&L, ListFile.NameW())) {
        WriteExLog(u"pgptop", u"3");
        return false;
      }
    }
    // Signing and encrypting runs "-sea in -@ list -t -u ID -o out +batchmode"; signing alone
    // starts with "-sa" and has no list.
    std::vector<std::string> Args = {Encrypt ? "-sea" : "-sa", In.Name()};
    if (Encrypt) {
      Args.emplace_back("-@");
      Args.push_back(ListFile.Name());
    }
    for (const std::string &A : {std::string("-t"), std::string("-u"), Utf16ToUtf8(ID), std::string("-o"), Out.Name(),
                                 std::string("+batchmode")})
      Args.push_back(A);
    const std::string Pass = Utf16ToUtf8(TrimW(Password));
    WipeString(Password);
    const int Code = RunPgpProgram(AOwner, Args, Pass, Output);
    if (Code == 0 && Out.Exists()) return sOut && CopyFileToStream(sOut, Out.NameW());
    // Exit code 0 without an output file also ends here and shows the window, whereas encrypting
    // alone then answers false silently.
    if (Code != -1) ShowPgpOutputA(AOwner, u"OpenPGP Error", Output);
    return false;
  }
  TTempName In(true), Out(false), ListFile(true);
  if (!SaveRestToFile(sIn, In.NameW())) return false;
  std::string List;
  if (RecipientEmails)
    for (const std::string &R : *RecipientEmails) List += R + "\r\n";
  TMemoryStream L(List);
  if (!SaveRestToFile(&L, ListFile.NameW())) {
    WriteExLog(u"pgptop", u"4");
    return false;
  }
  const int Code =
      RunPgpProgram(AOwner, {"-t", "-ea", In.Name(), "-@", ListFile.Name(), "-o", Out.Name(), "+batchmode"},
                    std::string(), Output);
  if (Code != 0) {
    if (Code != -1) ShowPgpOutputA(AOwner, u"OpenPGP Error", Output);
    return false;
  }
  if (!Out.Exists()) return false;
  if (sOut && CopyFileToStream(sOut, Out.NameW())) return true;
  WriteExLog(u"pgptop", u"5");
  return false;
}

bool TPgpHostCmdLn::AddKeys(TStream *sIn, TForm *AOwner) {
  TTempName In(true);
  if (!sIn || !SaveRestToFile(sIn, In.NameW())) return false;
  std::string Output;
  const int Code = RunPgpProgram(AOwner, {"-t", "-ka", In.Name(), "+batchmode"}, std::string(), Output);
  if (Code == -1) return false;
  ShowPgpOutputA(AOwner, Code == 0 ? u"OpenPGP Public Keys Imported OK" : u"OpenPGP Error", Output);
  return Code == 0;
}

std::string TPgpHostCmdLn::ArmoredPubkeyA(TForm *AOwner, const std::string &AID) {
  const std::string UserId = Utf16ToUtf8(ProposedId(DecodeUtf8OrAnsi(AID)));
  // Base only lends a unique stem. Its destructor removes that name but not the ".asc" file the
  // program writes, which is why the method ends with an unlink of its own.
  TTempName Base(false);
  const std::string OutName = Base.Name() + ".asc";
  std::string Output;
  const int Code = RunPgpProgram(AOwner, {"-t", "-kxa", UserId, OutName, "+batchmode"}, std::string(), Output);
  std::string Key;
  if (Code != 0) {
    if (Code != -1) ShowPgpOutputA(AOwner, u"OpenPGP Error", Output);
  } else {
    TMemoryStream M;
    if (CopyFileToStream(&M, Utf8ToUtf16(OutName))) Key = M.DataString();
  }
  ::unlink(OutName.c_str());
  return Key;
}
