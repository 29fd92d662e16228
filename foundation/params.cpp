#include "foundation/params.h"

#include <mutex>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "foundation/cmdline_tasks.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {
std::mutex gLock;
std::vector<std::u16string> &Params() {
  static std::vector<std::u16string> params;
  return params;
}

std::u16string FoldCase(std::u16string_view s) {
  std::u16string out(s.size() * 2 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                            reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()),
                            U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::u16string(s);
  out.resize(static_cast<std::size_t>(n));
  return out;
}
}  // namespace

void SetCommandLineParams(const std::vector<std::u16string> &params) {
  std::lock_guard<std::mutex> guard(gLock);
  Params() = params;
}

int ParamCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return static_cast<int>(Params().size());
}

std::u16string ParamStr(int index) {
  if (index == 0) return Utf8ToUtf16(GetProgramFileName());
  std::lock_guard<std::mutex> guard(gLock);
  if (index < 1 || index > static_cast<int>(Params().size())) return std::u16string();
  return Params()[static_cast<std::size_t>(index - 1)];
}

int FindParamStartingWith(const std::u16string &Prefix) {
  std::u16string prefix = FoldCase(Prefix);
  int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    std::u16string param = FoldCase(ParamStr(i));
    if (param.compare(0, prefix.size(), prefix) == 0 && param.size() >= prefix.size()) return i;
  }
  return 0;
}

TInfoSwitch FindInfoSwitch(const std::vector<std::string> &Args) {
  for (const auto &a : Args) {
    if (a == "--help" || a == "-h") return TInfoSwitch::Help;
    if (a == "--version") return TInfoSwitch::Version;
  }
  return TInfoSwitch::None;
}

std::string CommandLineHelpText() {
  return "Usage: pellam [SWITCH]... [COMMAND]... [FILE]...\n"
         "A desktop e-mail client.\n"
         "\n"
         "  -h, --help              show this text and end\n"
         "      --version           show the version and end\n"
         "      --workdir=FOLDER    keep the mail, the settings of the accounts and the\n"
         "                          key token's files in FOLDER\n"
         "\n"
         "Switches of the start:\n"
         "  /LOGIN U=NAME;PFD=N     log on as NAME without the logon dialog, the password\n"
         "                          read from descriptor N (0: standard input), never\n"
         "                          shown to other users\n"
         "  /LOGIN U=NAME;P=PASSWORD the same with the password on the command line,\n"
         "                          where other users of the machine can read it while\n"
         "                          the program starts: use PFD= instead\n"
         "  /LNG=N                  use the interface language number N\n"
         "  /STARTUP_TIMING_LOG     write each step of the start to ex_log.txt\n"
         "  /Reg:NAME               run as a separate instance named NAME\n"
         "  /DELAY[:MS]             wait MS milliseconds (1000 without a number) first\n"
         "  /LOGIPRESOLVER          log the work of the host-name resolver\n"
         "  /NO_GETADDRINFO         resolve host names without the system's resolver\n"
         "  /NOIKEYPOLL             do not poll the key token for its removal\n"
         "  /POP3FORCETOP           fetch POP3 headers with TOP\n"
         "  /DISABLE_NTLM_SELF_TEST leave out the NTLM self-test of the start\n"
         "  /REMOVE_ALL_PLUGINS     remove every plug-in, then start again\n"
         "  /DEDUPIGNOREMSGID       find duplicate messages without their Message-ID\n"
         "  /DEDUPIGNORETOMSGID     find duplicate messages by sender, date and subject\n"
         "  /TESTASLR               log where the program, a library and the stack lie\n"
         "  /RTBK:FILE              restore the backup archive FILE before the main\n"
         "                          window opens\n"
         "\n"
         "Commands, one a parameter (quote a command with blanks); when Pellam runs\n"
         "already, they go to that instance:\n" +
         CmdLineSwitchesHelpText() +
         "Other parameters are files to open.\n"
         "\n"
         "The working directory is $XDG_DATA_HOME/pellam (~/.local/share/pellam), or\n"
         "MAIL/ beside the program when that folder exists; the setting \"Working\n"
         "Directory\" of global.ini and --workdir= take its place. Without a display,\n"
         "set QT_QPA_PLATFORM=offscreen.\n";
}

std::string ProgramVersionLine() { return std::string("Pellam ") + PELLAM_VERSION_TEXT + "\n"; }
