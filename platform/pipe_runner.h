#pragma once
// Runs a program with pipes: the program is started from an argument vector
// (never through a shell) with its standard input, output and error on pipes
// and, when asked, a pass-phrase pipe to read from and a status pipe to write
// to. These are the only descriptors the program gets. All pipes are served
// at once from the calling thread, so a program that writes much while it
// still reads never stalls.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Descriptor placeholders of an argument: every character 1 becomes the
// number of the pass-phrase descriptor, every character 2 that of the status
// descriptor (as the program sees them).
constexpr char kPassPhraseFdPlaceholder = '\001';
constexpr char kStatusFdPlaceholder = '\002';

struct TPipeRunRequest {
  // The program: a path, or a bare name looked up on the search path.
  std::string Program;
  // The arguments after the program's name (placeholders replaced).
  std::vector<std::string> Args;
  // Entries "NAME=value" that replace or add to the inherited environment.
  std::vector<std::string> Env;
  // Fills Buffer with up to Size bytes of standard input; 0 at the end. Empty: no input.
  std::function<std::size_t(char *Buffer, std::size_t Size)> StdIn;
  // Receive what the program writes; empty: read and dropped.
  std::function<void(const char *Data, std::size_t Size)> StdOut, StdErr, Status;
  // Written to the pass-phrase pipe (exactly these bytes, no line end); an
  // empty pass phrase makes no pipe.
  std::string PassPhrase;
  // Whether the program gets a status pipe.
  bool WantStatus = false;
};

struct TPipeRunResult {
  // The program ran and ended (ExitCode holds its code, 128 + signal when killed).
  bool Ran = false;
  int ExitCode = -1;
  // The system error when it could not be started (errno), else 0.
  int Error = 0;
  // The arguments as passed, the placeholders replaced.
  std::vector<std::string> Args;
};

// Runs the program to its end.
TPipeRunResult RunWithPipes(const TPipeRunRequest &Request);

// The full path of an executable named without a folder, through $PATH;
// empty when not found. A name with a "/" is answered when it is an
// executable file, never searched.
std::string SearchExeOnPath(const std::string &Name);

// Splits a command line by the shell's quoting rules (blanks separate,
// single quotes keep everything, double quotes keep all but backslash
// escapes of \ " $ `, a backslash outside quotes keeps the next character)
// without expanding anything. False on an unclosed quote.
bool SplitCommandLine(const std::string &Line, std::vector<std::string> &Args);
