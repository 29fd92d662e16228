#pragma once
// What the filter actions use of the message viewer and its printing: the
// print template of the global print settings (model GlobalPrintControl).
// The viewer knows which of the print values holds the template and fills
// the hook when it starts; without it there is no global print template.

#include <functional>
#include <string>

// Puts the global print template into Template; false when there are no
// global print settings.
std::function<bool(std::u16string &Template)> &GlobalPrintTemplateHook();
bool GlobalPrintTemplateW(std::u16string &Template);
