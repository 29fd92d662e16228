#pragma once
// The process's spell-checking centre over the system's hunspell dictionaries
// (Debian's en_US, installed by scripts/install-deps.sh --test), with a
// temporary working directory for the user dictionaries. A test that needs a
// dictionary that is missing fails in CI and is skipped elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "texteditor/spell/hunspell_engine.h"

inline bool HaveSystemHunspellDictionary(const std::string &Base) {
  return std::filesystem::exists(Utf16ToUtf8(DefaultHunspellFolders().SystemDir) + Base + ".dic");
}

#define NEED_HUNSPELL_DICTIONARY(Base)                                                     \
  do {                                                                                     \
    if (!HaveSystemHunspellDictionary(Base)) {                                             \
      if (fixtures::InCI()) FAIL() << "the hunspell dictionary " Base " is not installed"; \
      GTEST_SKIP() << "the hunspell dictionary " Base " is not installed "                 \
                      "(scripts/install-deps.sh --test)";                                  \
    }                                                                                      \
  } while (0)

// The centre with the hunspell engine over the system's dictionaries only.
class TRealDictionaryCentre {
public:
  TRealDictionaryCentre() : Work("spell-real") {
    SetMainThread();
    ClearSpellEngineFactories();
    DoneSpellCentre();
    InitSpellCentre(nullptr);
    Engine = std::make_shared<TWmeHunspellEngine>(
        THunspellFolders{DefaultHunspellFolders().SystemDir, u"", Utf8ToUtf16(Work.Path() + "/")});
    SpellCentre()->AddEngine(Engine);
  }
  ~TRealDictionaryCentre() { DoneSpellCentre(); }
  TRealDictionaryCentre(const TRealDictionaryCentre &) = delete;
  TRealDictionaryCentre &operator=(const TRealDictionaryCentre &) = delete;

  TTempDir Work;
  std::shared_ptr<TWmeHunspellEngine> Engine;
};
