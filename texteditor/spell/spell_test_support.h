#pragma once
// A spell-checking centre for the tests of background checking: the hunspell
// engine over two small dictionaries made in a temporary folder, xx_YY and
// zz_QQ, as the process's centre.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/message_pump.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "texteditor/spell/hunspell_engine.h"
#include "texteditor/spell/spell_thread.h"

class TTestSpellCentre {
public:
  TTestSpellCentre() : fDir("spell") {
    SetMainThread();
    Write("Speller/xx_YY.aff", "SET UTF-8\n");
    Write("Speller/xx_YY.dic", "6\ngood\nwords\nmail\nsee\nline\nhere\n");
    Write("Speller/zz_QQ.aff", "SET UTF-8\n");
    Write("Speller/zz_QQ.dic", "1\nonlyzz\n");
    ClearSpellEngineFactories();
    DoneSpellCentre();
    InitSpellCentre(nullptr);
    SpellCentre()->AddEngine(
        std::make_shared<TWmeHunspellEngine>(THunspellFolders{u"", u"", Utf8ToUtf16(fDir.Path() + "/")}));
    XX = SpellCentre()->FindLanguage(u"xx_YY");
    ZZ = SpellCentre()->FindLanguage(u"zz_QQ");
  }
  ~TTestSpellCentre() { DoneSpellCentre(); }
  int XX = -1, ZZ = -1;

private:
  void Write(const std::string &Name, const std::string &Text) {
    std::filesystem::create_directories(std::filesystem::path(fDir / Name).parent_path());
    test_files::WriteFile(fDir / Name, Text);
  }
  TTempDir fDir;
};

// Keeps what the centre delivers; Gate, when set, holds the spell thread
// inside the first string it checks until Open.
class TRecorder : public TWMESpellRequester {
public:
  std::map<int, TWMESpellWords> Got;
  std::atomic<bool> *Freed = nullptr;  // set by whichever thread frees it
  bool Gate = false;
  ~TRecorder() override {
    if (Freed) *Freed = true;
  }
  void GotString(int ID, const TWMESpellWords &Words) override { Got[ID] = Words; }
  void CheckString(TWMESpellReport &R, int ID, const std::u16string &S) override {
    if (Gate) {
      std::unique_lock<std::mutex> lock(fMutex);
      fEntered = true;
      fCond.notify_all();
      fCond.wait(lock, [this] { return fOpen; });
    }
    TWMESpellRequester::CheckString(R, ID, S);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(fMutex);
    fCond.wait(lock, [this] { return fEntered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(fMutex);
    fOpen = true;
    fCond.notify_all();
  }

private:
  std::mutex fMutex;
  std::condition_variable fCond;
  bool fEntered = false, fOpen = false;
};
