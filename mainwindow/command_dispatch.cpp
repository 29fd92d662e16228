#include "mainwindow/command_dispatch.h"

#include <exception>

#include "foundation/exceptions.h"
#include "mainwindow/main_form.h"
#include "platform/utf.h"

void TMainCommandDispatcher::On(std::u16string_view Name, TAction Action) {
  fMapper.RegisterClickProc(CommandId(Name), [Action = std::move(Action)](void *Sender) {
    Action(*static_cast<TProperty *>(Sender));
  });
}

void TMainCommandDispatcher::On(std::initializer_list<std::u16string_view> Names, const TAction &Action) {
  for (std::u16string_view n : Names) On(n, Action);
}

void TMainCommandDispatcher::Dispatch(TProperty &Property) {
  if (++InAssignProp == 0) {
    try {
      fMapper.HandleId(Property.Id(), &Property);
    } catch (const Exception &e) {
      OnError(e.Message());
    } catch (const std::exception &e) {
      OnError(Utf8ToUtf16(e.what()));
    } catch (...) {
      OnError(u"Unknown error");
    }
  }
  --InAssignProp;
}

int NextTabIndex(int Current, int Count, bool Previous) {
  if (Count <= 0) return -1;
  if (Current < 0 || Current >= Count) return Previous ? Count - 1 : 0;
  return Previous ? (Current + Count - 1) % Count : (Current + 1) % Count;
}
