#pragma once
// Spelling for the template editor: the languages that can be checked, a
// word check and suggestions. The editor reaches the speller through
// TplSpeller(); the default one is hunspell with the dictionaries installed
// on the system (the folders of $DICPATH first, then the system's own).

#include <memory>
#include <string>
#include <vector>

class ITplSpeller {
public:
  virtual ~ITplSpeller() = default;
  // The language codes with a dictionary ("en_US"), sorted.
  virtual std::vector<std::u16string> Languages() = 0;
  // True when Word is spelt right in one of the languages (unknown languages are passed over).
  virtual bool Check(const std::u16string &Word, const std::vector<std::u16string> &Langs) = 0;
  // Up to Max suggestions for Word over the languages, without duplicates.
  virtual std::vector<std::u16string> Suggest(const std::u16string &Word, const std::vector<std::u16string> &Langs,
                                              int Max) = 0;
};

// Words longer than this are not checked (they are no words of a language).
inline constexpr std::size_t kMaxSpellWordLength = 100;

class THunspellSpeller : public ITplSpeller {
public:
  // Dictionaries from Dirs; empty: $DICPATH, then the system's dictionary folders.
  explicit THunspellSpeller(std::vector<std::string> Dirs = {});
  ~THunspellSpeller() override;
  std::vector<std::u16string> Languages() override;
  bool Check(const std::u16string &Word, const std::vector<std::u16string> &Langs) override;
  std::vector<std::u16string> Suggest(const std::u16string &Word, const std::vector<std::u16string> &Langs,
                                      int Max) override;

private:
  struct TDict;
  TDict *Dict(const std::u16string &Lang);
  std::vector<std::string> fDirs;
  std::vector<std::unique_ptr<TDict>> fDicts;
};

// The speller of the template editors; SetTplSpeller(nullptr) restores the hunspell one.
ITplSpeller &TplSpeller();
void SetTplSpeller(std::shared_ptr<ITplSpeller> S);

// Splits "en_US, de_DE" into its trimmed, non-empty names.
std::vector<std::u16string> SplitSpellLanguages(const std::u16string &Names);
