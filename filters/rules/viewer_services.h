#pragma once
// What the filter actions use of the message viewer and its printing: the
// global print settings with their print template. The viewer fills the
// hook when it starts; without it there are no global print settings.

#include <functional>
#include <string>

class TMsgPrintControl {
public:
  virtual ~TMsgPrintControl() = default;
  std::u16string TemplateW;
};

// Answers the global print settings; nullptr when there are none.
std::function<TMsgPrintControl *()> &GlobalPrintControlHook();
TMsgPrintControl *GlobalPrintControl();
