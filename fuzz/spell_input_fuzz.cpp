// Feeds arbitrary text to the spell checker's input: the background word walk
// of a requester over the hunspell engine with the system's dictionaries (in
// the languages the first byte chooses), and the same bytes as a user
// dictionary file imported into the engine's user dictionary, exported again
// and imported from the export. Every misspelled word reported must lie
// inside its string, in order and without overlapping the one before; an
// export read back holds no more entries than the dictionary it came from.
// The user dictionary is emptied after each input, so that no input depends
// on the ones before it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/message_loop.h"
#include "platform/utf.h"
#include "texteditor/spell/hunspell_engine.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/spell/spell_thread.h"
#include "texteditor/spell/user_dic_files.h"

namespace {

class TFuzzRequester : public TWMESpellRequester {
public:
  void GotString(int, const TWMESpellWords &) override {}
};

struct TSetUp {
  std::shared_ptr<TWmeHunspellEngine> Engine;
  IWMEUserDictionaryPtr UserDic;
  std::string Dir;
  TWMEIntArray Languages;
};

TSetUp &SetUp() {
  static TSetUp *S = [] {
    auto *s = new TSetUp;
    // The fuzz runner points the temporary folder at a tmpfs where there is one.
    std::error_code ec;
    s->Dir = (std::filesystem::temp_directory_path() / ("pellam-spell-fuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(s->Dir, ec);
    SetMainThread();
    ClearSpellEngineFactories();
    InitSpellCentre(nullptr);
    s->Engine = std::make_shared<TWmeHunspellEngine>(
        THunspellFolders{DefaultHunspellFolders().SystemDir, u"", Utf8ToUtf16(s->Dir + "/")});
    SpellCentre()->AddEngine(s->Engine);
    for (int i = 0; i < SpellCentre()->LanguageCount() && s->Languages.size() < 3; ++i) s->Languages.push_back(i);
    for (int i = 0; i < s->Engine->GetDictionaryCount() && !s->UserDic; ++i) s->UserDic = s->Engine->GetDictionary(i);
    return s;
  }();
  return *S;
}

// The text of the input: UTF-8, or UTF-16 code units (lone surrogates too).
std::u16string TextOf(const std::uint8_t *Data, std::size_t Size, bool Wide) {
  if (!Wide) return Utf8ToUtf16(std::string(reinterpret_cast<const char *>(Data), Size));
  std::u16string t;
  for (std::size_t i = 0; i + 1 < Size; i += 2) t.push_back(static_cast<char16_t>(Data[i] | (Data[i + 1] << 8)));
  return t;
}

void CheckWalk(const std::u16string &Text, const TWMEIntArray &Languages) {
  TFuzzRequester r;
  r.SetLanguages(Languages);
  TWMESpellReport report;
  report.Add(&r, 1, Text);
  std::int64_t end = 0;
  for (const TWMESpellWord &w : report.fWords) {
    // Offsets from 0; a word starts where the one before ended or later.
    if (w.Start < 0 || w.Len == 0 || w.Start < end) __builtin_trap();
    end = static_cast<std::int64_t>(w.Start) + w.Len;
    if (end > static_cast<std::int64_t>(Text.size())) __builtin_trap();
  }
  if (report.Count() != 1) __builtin_trap();
}

void Empty(IWMEUserDictionary &Dic) {
  Dic.BeginUpdate();
  for (int n = Dic.GetWordCount(); n > 0; n = Dic.GetWordCount()) {
    char16_t word[512] = {}, replace[512] = {};
    int wordSize = 511, replaceSize = 511, action = 0;
    if (Dic.GetWord(n - 1, word, wordSize, action, replace, replaceSize) != 0) break;
    word[std::min(std::max(wordSize, 0), 511)] = 0;
    const int before = Dic.GetWordCount();
    Dic.DeleteWord(word);
    if (Dic.GetWordCount() >= before) break;  // an entry that cannot be named again
  }
  Dic.EndUpdate();
}

void CheckUserDictionary(TSetUp &S, const std::uint8_t *Data, std::size_t Size, int CodePage) {
  if (!S.UserDic) return;
  IWMEUserDictionary &dic = *S.UserDic;
  const std::string in = S.Dir + "/in.txt", out = S.Dir + "/out.txt";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
  }
  if (!ImportUserDictionary(dic, Utf8ToUtf16(in), CodePage)) __builtin_trap();
  const int imported = dic.GetWordCount();
  if (!ExportUserDictionary(dic, Utf8ToUtf16(out), CodePage)) __builtin_trap();
  Empty(dic);
  const int left = dic.GetWordCount();
  if (!ImportUserDictionary(dic, Utf8ToUtf16(out), CodePage)) __builtin_trap();
  if (dic.GetWordCount() - left > imported) __builtin_trap();
  Empty(dic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 1) return 0;
  TSetUp &S = SetUp();
  const unsigned mode = Data[0];
  static const int kCodePages[] = {0, 1252, 1251, 1250, 1253, 932, 65001, 28591};
  TWMEIntArray languages;
  if (mode & 1) languages = S.Languages;
  else if ((mode & 2) && !S.Languages.empty()) languages = {S.Languages.back()};
  CheckWalk(TextOf(Data + 1, Size - 1, (mode & 4) != 0), languages);
  CheckUserDictionary(S, Data + 1, Size - 1, kCodePages[(mode >> 3) % 8]);
  return 0;
}
