#pragma once
// Runs the body of a Qt slot of the view frame's widgets: a failure shows
// in an error box (Report) and never leaves the slot.

#include <exception>
#include <functional>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"

template <class F>
void RunFrameSlot(const std::function<void(const std::u16string &)> &Report, F Body) {
  try {
    Body();
  } catch (const EAbort &) {
  } catch (const Exception &E) {
    if (Report) Report(E.Message());
  } catch (const std::exception &E) {
    WriteExLog(u"viewer", u"frame slot", &E);
  }
}
