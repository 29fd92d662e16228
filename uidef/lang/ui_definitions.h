#pragma once
// The definitions of the whole interface at start and the user's own
// definition file. The built-in texts (root "plmain.def", program resources)
// are compiled once on the interface-scripts thread; then the user's file
// ("pluser.EEF" in the working directory, through the store cipher) is
// compiled on top of them under its own object scope. The user's changes
// (layouts, layout modifications, toolbar placements, user contexts) are
// written back to that file in the same language.

#include <cstdint>
#include <string>
#include <vector>

// The object scope of the built-in definitions; the user's is kUserConfigScope.
inline constexpr std::uint32_t kBuiltInDefScope = 0x53E8E058;

// Receives the compiler's messages while a compile runs. Mode 0 writes each
// to the exception log under "GUIDEF Compiler"; mode 1 only keeps them.
class TLogger {
public:
  explicit TLogger(int Mode) : FMode(Mode) {}
  void LogProc(const std::string &S);
  void StatusProc(const std::string &S) { FLastStr = S; }
  const std::string &LastStr() const { return FLastStr; }
  const std::string &FirstLogged() const { return FFirst; }
  int LogCount() const { return FCount; }

private:
  int FMode;
  std::string FLastStr;
  std::string FFirst;
  int FCount = 0;
};

// Compiles the built-in definitions and then the user's file, once per
// process. A built-in text that does not compile ends the process with exit
// code 1 after the error box "There were errors while parsing UI
// definitions. Check except.log for details". With a Folder the built-in
// texts are read from files there first (tests).
void CompileUIDefinitions(const std::u16string &Folder = u"");
// The built-in compile alone from Root: from the program's resources, or
// with a non-empty Folder from files there first (tests). The result of
// CompileDefFile.
int CompileBuiltInDefinitions(const std::u16string &Root = u"plmain.def", const std::u16string &Folder = u"");

// Unloads the user's objects and compiles the user's file again. A plain
// "pluser.DEF" left from a plain store is compiled instead of a missing
// "pluser.EEF", which is then written; the plain file is deleted only once
// the new one was written and reads back as written. Answers whether the
// file compiled without messages.
bool LoadUserConfig();

// The user's definition file of the working directory (its name from the
// table of data files).
std::u16string UserUIDefFileName();
// The lines of the user's file from the user-scope objects of the model.
std::vector<std::string> BuildUserUIDefinitionLines();
// Writes the file now: to a file beside it that is flushed and renamed over
// it, so a failed write leaves the old file as it was. False (logged) when
// the write failed.
bool WriteUserUIDefinitions();

// The toolbar theme in use (the user context "theme" until one is applied).
std::u16string CurrentToolbarTheme();
void SetCurrentToolbarTheme(const std::u16string &Theme);
