/*
 * Checks words and finds suggestions with hunspell, using dictionaries found by language name in a
 * list of folders. Check and Suggest get each dictionary through Dict, which opens it at first use
 * and keeps it, or keeps the failure, for the life of the speller. Words are converted to the
 * dictionary's encoding on the way in, and suggestions are converted back. The editors share one
 * speller, held in a slot that TplSpeller fills on demand and SetTplSpeller replaces.
 */
#include "templates/ui/tpl_spelling.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdlib>

// One entry for each language asked for. An entry without H records that the language has no
// dictionary, so the folders are not searched again for every word.
struct THunspellSpeller::TDict {
  std::u16string Lang;
  std::unique_ptr<Hunspell> H;  // nullptr when the dictionary could not be opened
  bool Utf8 = true;
};

namespace {

std::vector<std::string> DefaultDirs() {
  std::vector<std::string> Dirs;
  if (const char *P = std::getenv("DICPATH"))
    for (const QString &D : QString::fromLocal8Bit(P).split(QLatin1Char(':'), Qt::SkipEmptyParts))
      Dirs.push_back(D.toStdString());
  Dirs.push_back("/usr/share/hunspell");
  Dirs.push_back("/usr/share/myspell");
  return Dirs;
}

}  // namespace

THunspellSpeller::THunspellSpeller(std::vector<std::string> Dirs)
    : fDirs(Dirs.empty() ? DefaultDirs() : std::move(Dirs)) {}

// Defined here because the unique_ptrs in fDicts need the complete TDict, which the header only
// declares.
THunspellSpeller::~THunspellSpeller() = default;

std::vector<std::u16string> THunspellSpeller::Languages() {
  std::vector<std::u16string> L;
  for (const std::string &D : fDirs) {
    const QDir Dir(QString::fromStdString(D));
    // completeBaseName cuts only the last suffix, so "a.b.aff" gives the code "a.b" and needs
    // "a.b.dic" beside it.
    for (const QFileInfo &F : Dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files)) {
      if (!Dir.exists(F.completeBaseName() + QStringLiteral(".dic"))) continue;
      const std::u16string Code = F.completeBaseName().toStdU16String();
      // The same language may be installed in several folders and is listed once.
      if (std::find(L.begin(), L.end(), Code) == L.end()) L.push_back(Code);
    }
  }
  std::sort(L.begin(), L.end());
  return L;
}

THunspellSpeller::TDict *THunspellSpeller::Dict(const std::u16string &Lang) {
  // A known language is answered from the cache, failures included. A dictionary installed after a
  // failed lookup is therefore not seen by this object.
  for (auto &D : fDicts)
    if (D->Lang == Lang) return D->H ? D.get() : nullptr;
  auto D = std::make_unique<TDict>();
  D->Lang = Lang;
  const QString Name = QString::fromStdU16String(Lang);
  // A language name is a file name inside the dictionary folders, never a path.
  const bool Plain = !Name.isEmpty() && !Name.contains(QLatin1Char('/')) && !Name.startsWith(QLatin1Char('.'));
  for (const std::string &Dir : fDirs) {
    if (!Plain) break;
    const QString Base = QString::fromStdString(Dir) + QLatin1Char('/') + Name;
    // Both files are needed. The first folder that has the pair wins, so the order of fDirs
    // decides between duplicates.
    if (!QFileInfo::exists(Base + QStringLiteral(".aff")) || !QFileInfo::exists(Base + QStringLiteral(".dic")))
      continue;
    D->H = std::make_unique<Hunspell>((Base + QStringLiteral(".aff")).toLocal8Bit().constData(),
                                      (Base + QStringLiteral(".dic")).toLocal8Bit().constData());
    const QString Enc = QString::fromStdString(D->H->get_dict_encoding()).toUpper();
    D->Utf8 = Enc.isEmpty() || Enc == QStringLiteral("UTF-8");
    break;
  }
  // The entry is stored even without a dictionary. The vector holds unique_ptrs, so a TDict
  // pointer handed out earlier stays valid when the vector grows.
  fDicts.push_back(std::move(D));
  return fDicts.back()->H ? fDicts.back().get() : nullptr;
}

namespace {

// The word in the dictionary's encoding (UTF-8 or Latin-1; other 8-bit
// dictionaries are read as Latin-1, which keeps ASCII words right).
std::string Encode(const std::u16string &W, bool Utf8) {
  const QString Q = QString::fromStdU16String(W);
  return Utf8 ? Q.toStdString() : Q.toLatin1().toStdString();
}

std::u16string Decode(const std::string &S, bool Utf8) {
  return (Utf8 ? QString::fromStdString(S) : QString::fromLatin1(S.data(), static_cast<qsizetype>(S.size())))
      .toStdU16String();
}

}  // namespace

// One language that knows the word is enough. Any records whether a dictionary was found at all:
// with only "xx_XX" it stays false and the word passes, but with "xx_XX" and "en_US" a word
// unknown to English is rejected.
bool THunspellSpeller::Check(const std::u16string &Word, const std::vector<std::u16string> &Langs) {
  if (Word.empty() || Word.size() > kMaxSpellWordLength) return true;
  bool Any = false;
  for (const std::u16string &L : Langs) {
    TDict *D = Dict(L);
    if (!D) continue;
    Any = true;
    if (D->H->spell(Encode(Word, D->Utf8))) return true;
  }
  return !Any;
}

std::vector<std::u16string> THunspellSpeller::Suggest(const std::u16string &Word,
                                                      const std::vector<std::u16string> &Langs, int Max) {
  std::vector<std::u16string> Out;
  if (Word.empty() || Word.size() > kMaxSpellWordLength) return Out;
  for (const std::u16string &L : Langs) {
    TDict *D = Dict(L);
    if (!D) continue;
    for (const std::string &S : D->H->suggest(Encode(Word, D->Utf8))) {
      // The limit is tested before each addition, so Max 0 gives an empty list. Languages are
      // asked in order, and the first ones can use up all the places.
      if (static_cast<int>(Out.size()) >= Max) return Out;
      std::u16string W = Decode(S, D->Utf8);
      if (std::find(Out.begin(), Out.end(), W) == Out.end()) Out.push_back(std::move(W));
    }
  }
  return Out;
}

namespace {
std::shared_ptr<ITplSpeller> &SpellerSlot() {
  static std::shared_ptr<ITplSpeller> S;
  return S;
}
}  // namespace

ITplSpeller &TplSpeller() {
  // The slot is a reference, so the default made here stays for later calls. The returned
  // reference may dangle once SetTplSpeller replaces the speller, so callers should ask again
  // instead of keeping it.
  auto &S = SpellerSlot();
  if (!S) S = std::make_shared<THunspellSpeller>();
  return *S;
}

void SetTplSpeller(std::shared_ptr<ITplSpeller> S) { SpellerSlot() = std::move(S); }

std::vector<std::u16string> SplitSpellLanguages(const std::u16string &Names) {
  std::vector<std::u16string> L;
  // For " en_US ,, de_DE " the empty middle part is skipped and the others are trimmed. A part of
  // blanks only survives the split and is dropped by the test after the trim.
  for (const QString &N : QString::fromStdU16String(Names).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString T = N.trimmed();
    if (!T.isEmpty()) L.push_back(T.toStdU16String());
  }
  return L;
}
