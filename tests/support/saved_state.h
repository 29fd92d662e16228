// Process-wide state that a test changes, given back as it was when the test
// ends: a test binary runs all its tests in one process, in any order.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// A copy of Ref taken now (a hook table, a settings record); Restore and the
// destructor assign it back. As a member of a fixture it is taken before
// SetUp; TearDown restores it, so that a test that runs TearDown and SetUp
// again between its cases starts each case from the same state.
template <class T>
class TSavedState {
public:
  explicit TSavedState(T &Ref) : fRef(Ref), fSaved(Ref) {}
  ~TSavedState() { Restore(); }
  void Restore() { fRef = fSaved; }
  TSavedState(const TSavedState &) = delete;
  TSavedState &operator=(const TSavedState &) = delete;

private:
  T &fRef;
  T fSaved;
};

// An environment variable as it was: set again, or unset when it was unset.
class TSavedEnv {
public:
  explicit TSavedEnv(const char *Name) : fName(Name) {
    if (const char *v = std::getenv(Name)) fSaved = v;
  }
  ~TSavedEnv() {
    if (fSaved) setenv(fName.c_str(), fSaved->c_str(), 1);
    else unsetenv(fName.c_str());
  }
  TSavedEnv(const TSavedEnv &) = delete;
  TSavedEnv &operator=(const TSavedEnv &) = delete;

private:
  std::string fName;
  std::optional<std::string> fSaved;
};
