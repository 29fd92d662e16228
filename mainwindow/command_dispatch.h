#pragma once
// The main window's command dispatch: each command of its collection comes
// in as the changed property and is carried out by the action registered
// for its name hash. A command that arrives while another one is being
// carried out (a value the window assigns itself on the way) is not
// dispatched again; an action's exception becomes an error box and never
// leaves the dispatcher. Main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "uidef/model/click_mapper.h"
#include "uidef/model/properties.h"

class TMainCommandDispatcher {
public:
  using TAction = std::function<void(TProperty &)>;
  // The action of a command, by its name; the first registration of a name holds.
  void On(std::u16string_view Name, TAction Action);
  void On(std::initializer_list<std::u16string_view> Names, const TAction &Action);
  // Carries out the command of the property; an identifier without an action does nothing.
  void Dispatch(TProperty &Property);
  // Shows an action's exception (its message) in an error box of the main window.
  std::function<void(const std::u16string &)> OnError = [](const std::u16string &) {};

private:
  TClickMapper fMapper;
  std::atomic<int> InAssignProp{-1};
};

// "NextFolderTab": the tab after Current (Previous: before it) among Count
// tabs, wrapping at both ends; -1 when there are none.
int NextTabIndex(int Current, int Count, bool Previous);
