#pragma once
// The stack of open definition sources: the text being read and the texts
// that included it. An included text is read in place of its "include"
// statement; a NUL byte or the end of a text returns to the including one.
// A name already open further down is refused ("Circular reference is not
// allowed!"), and so is a source whose text cannot be had; reading then goes
// on after the refused "include" statement.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uidef/lang/def_scanner.h"

class TDefSources : public IDefCharSource {
public:
  // Load gives the text of a name (UTF-8), or nothing when it cannot be opened.
  using TLoader = std::function<std::optional<std::string>(const std::string &Name)>;
  TDefSources(TLoader Load, std::function<void(const std::string &)> Report);

  // Opens Name on top of the stack; false (reported) when it is open already
  // or cannot be had.
  bool Open(const std::string &Name);
  void PopAll();
  int Depth() const { return static_cast<int>(FStack.size()); }
  // The name of the source being read (empty when none).
  std::string CurrentName() const { return FStack.empty() ? std::string() : FStack.back().Name; }
  int FailedCount() const { return FFailed; }
  void Reset();

  int NextChar() override;
  int &Line() override { return FLine; }

private:
  struct TRecord {
    std::string Name;
    std::string Text;
    std::size_t Index = 0;
    int SavedLine = 1;
  };
  TLoader FLoad;
  std::function<void(const std::string &)> FReport;
  std::vector<TRecord> FStack;
  int FLine = 1;
  int FFailed = 0;
};
