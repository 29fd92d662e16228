#pragma once
// The message source window as the core sees it. The window itself is Qt's
// (viewer/ui), which fills CreateSrcView; the start-up step of this folder
// routes the "view source" action to it.

#include <functional>
#include <string>

class TMailFolder;

class ISrcViewWindow {
public:
  virtual ~ISrcViewWindow() = default;
  // Loads and colours the file, deciphered when Wrap (a copy written through
  // the store's cipher); deletes it afterwards when DelFile is set.
  virtual void LoadFileW(TMailFolder *F, const std::u16string &FileName, bool DelFile, bool Wrap) = 0;
  virtual void Show() = 0;
};

struct TSrcViewHooks {
  // A new source window owned by the application (it frees itself on
  // closing); nullptr where there are no windows.
  std::function<ISrcViewWindow *()> CreateSrcView = [] { return static_cast<ISrcViewWindow *>(nullptr); };
};
TSrcViewHooks &SrcViewHooks();

// What the "view source" action runs: the file in a new source window, or,
// without windows, the file removed.
void ShowMessageSource(const std::u16string &FileName, TMailFolder *F);
