#include "texteditor/spell/spell_centre.h"

#include <gtest/gtest.h>


#include "foundation/data_container.h"
#include "foundation/lists.h"
#include "foundation/name_hashes.h"

namespace {

// A language of a scripted engine: accepts the words of Good, answers
// Undecided for everything else when set, and suggests Sugg with Scores.
struct TScriptLanguage : IWMESpellLanguage {
  std::u16string ID;
  std::vector<std::u16string> Good;
  bool Undecided = false;
  std::vector<std::pair<std::u16string, std::uint16_t>> Sugg;
  int SuggestAnswer = 0;
  int Inits = 0;
  void Initialize() override { ++Inits; }
  void Finalize() override {}
  std::u16string GetID() override { return ID; }
  int SetOptions(std::uint32_t) override { return 0; }
  int IsWordValid(const char16_t *W, int Len) override {
    for (auto &g : Good)
      if (g == std::u16string(W, Len)) return 0;
    return Undecided ? -1 : 1;
  }
  int Suggest(const char16_t *, int, char16_t *Results, int ResultSize, std::uint16_t *Scores,
              int ScoreSize) override {
    int pos = 0, i = 0;
    for (auto &[w, s] : Sugg) {
      if (i >= ScoreSize || pos + static_cast<int>(w.size()) + 2 > ResultSize) break;
      std::copy(w.begin(), w.end(), Results + pos);
      pos += static_cast<int>(w.size());
      Results[pos++] = 0;
      Scores[i++] = s;
    }
    Results[pos] = 0;
    return SuggestAnswer;
  }
};

struct TScriptEngine : IWMESpellEngine {
  std::u16string Name = u"Script";
  std::vector<std::shared_ptr<TScriptLanguage>> Lngs;
  std::uint32_t Options = 7;
  int Depth = 20;
  bool Initialize(const std::u16string &, const std::vector<std::u16string> &) override { return !Lngs.empty(); }
  void Finalize() override {}
  std::u16string GetID() override { return Name; }
  std::u16string GetName() override { return Name; }
  int GetLanguageCount() override { return static_cast<int>(Lngs.size()); }
  int GetLanguageID(int Index, char16_t *Buf, int) override {
    if (Index < 0 || Index >= GetLanguageCount()) return 0;
    const auto &id = Lngs[Index]->ID;
    std::copy(id.begin(), id.end(), Buf);
    Buf[id.size()] = 0;
    return static_cast<int>(id.size());
  }
  IWMESpellLanguagePtr GetLanguage(const std::u16string &ID) override {
    for (auto &l : Lngs)
      if (l->ID == ID) return l;
    return nullptr;
  }
  bool HasLanguage(const std::u16string &ID) override { return GetLanguage(ID) != nullptr; }
  int GetDictionaryCount() override { return 0; }
  IWMEUserDictionaryPtr GetDictionary(int) override { return nullptr; }
  std::uint32_t SupportedOptions() override { return 0xFFFF; }
  std::uint32_t GetOptions() override { return Options; }
  int SetOptions(std::uint32_t O) override {
    Options = O;
    return 0;
  }
  int GetDepth() override { return Depth; }
  int SetDepth(int D) override {
    Depth = D;
    return 0;
  }
};

std::shared_ptr<TScriptLanguage> Lng(std::u16string ID, std::vector<std::u16string> Good = {}) {
  auto l = std::make_shared<TScriptLanguage>();
  l->ID = std::move(ID);
  l->Good = std::move(Good);
  return l;
}

std::shared_ptr<TScriptEngine> Engine(std::vector<std::shared_ptr<TScriptLanguage>> Lngs, std::u16string Name = u"A") {
  auto e = std::make_shared<TScriptEngine>();
  e->Lngs = std::move(Lngs);
  e->Name = std::move(Name);
  return e;
}

std::vector<std::u16string> Words(const std::vector<char16_t> &Buf) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < Buf.size() && Buf[i];) {
    std::u16string w(Buf.data() + i);
    i += w.size() + 1;
    out.push_back(w);
  }
  return out;
}

class SpellCentreTest : public ::testing::Test {
protected:
  void SetUp() override { ClearSpellEngineFactories(); }
  TWMESpellCentre Centre;
};

TEST_F(SpellCentreTest, LanguageListsByFirstAppearanceAndConvertsBothWays) {
  Centre.AddEngine(Engine({Lng(u"AM"), Lng(u"GE"), Lng(u"RU")}));
  Centre.AddEngine(Engine({Lng(u"ge"), Lng(u"FR")}, u"B"));
  Centre.AddEngine(Engine({}, u"Empty"));  // offers nothing: left out
  ASSERT_EQ(Centre.EngineCount(), 2);
  ASSERT_EQ(Centre.LanguageCount(), 4);
  EXPECT_EQ(Centre.LanguageCode(3), u"FR");

  EXPECT_EQ(Centre.GetLngIndexes(u"AM GE,RU"), (TWMEIntArray{2, 1, 0}));
  EXPECT_EQ(Centre.GetLngList({2, 1, 0}), u"RU;GE;AM");
  EXPECT_EQ(Centre.GetLngIndexes(u"am;am"), (TWMEIntArray{0, 0}));
  for (const std::u16string none : {u"", u" ,;; ", u"XX", u"A M"}) EXPECT_TRUE(Centre.GetLngIndexes(none).empty());
  EXPECT_EQ(Centre.GetLngList({-1, 99}), u"");
}

TEST_F(SpellCentreTest, ChecksOverItemsAndLanguagesWithItsCodes) {
  auto am = Lng(u"AM", {u"color"});
  auto ge = Lng(u"GE", {u"Farbe"});
  auto am2 = Lng(u"AM", {u"colour"});
  auto undecided = Lng(u"RU");
  undecided->Undecided = true;
  Centre.AddEngine(Engine({am, ge, undecided}));
  Centre.AddEngine(Engine({am2}, u"B"));
  const std::u16string colour = u"colour", farbe = u"Farbe", xyz = u"xyz";
  // One engine language accepting is enough; the languages are started on first use only.
  EXPECT_EQ(am->Inits, 0);
  EXPECT_EQ(Centre.IsWordOK(0, colour.data(), 6), 0);
  EXPECT_EQ(am->Inits, 1);
  EXPECT_EQ(am2->Inits, 1);
  EXPECT_EQ(ge->Inits, 0);
  EXPECT_EQ(Centre.IsWordOK(0, xyz.data(), 3), 1);
  EXPECT_EQ(Centre.IsWordOK(2, xyz.data(), 3), -1);
  EXPECT_EQ(Centre.IsWordOK(7, xyz.data(), 3), 1);
  EXPECT_EQ(Centre.IsWordOKs({}, farbe.data(), 5), 1);
  EXPECT_EQ(Centre.IsWordOKs({0, 1}, farbe.data(), 5), 0);
  EXPECT_EQ(Centre.IsWordOKs({1, 2}, xyz.data(), 3), -1);

  TWMECentreLngItem *item = Centre.LanguageItem(0);
  EXPECT_EQ(item->Count(), 2);
  try {
    item->GetItem(2);
    FAIL() << "no exception";
  } catch (const EListError &e) {
    EXPECT_EQ(e.Message(), u"Index error - 2 (max - 1) ");
  }
}

TEST_F(SpellCentreTest, MergesSuggestionsOfSeveralSources) {
  auto a = Lng(u"AM");
  a->Sugg = {{u"Color", 100}, {u"colon", 900}};
  auto b = Lng(u"AM");
  b->Sugg = {{u"color", 5000}, {u"cooler", 300}};
  auto failing = Lng(u"AM");
  failing->SuggestAnswer = -1;
  failing->Sugg = {{u"garbage", 65535}};
  Centre.AddEngine(Engine({a}));
  Centre.AddEngine(Engine({failing}, u"F"));
  Centre.AddEngine(Engine({b}, u"B"));
  std::vector<char16_t> res(64, u'#');
  std::uint16_t scores[8] = {};
  const std::u16string w = u"colr";
  ASSERT_EQ(Centre.Suggest(0, w.c_str(), -1, res.data(), 64, scores, 8), 0);
  // The first spelling keeps its score; a failing source adds nothing; best first.
  EXPECT_EQ(Words(res), (std::vector<std::u16string>{u"colon", u"cooler", u"Color"}));
  EXPECT_EQ(scores[0], 900);
  EXPECT_EQ(scores[2], 100);

  // Words that do not fit, with their NUL and the final one, are left out.
  std::vector<char16_t> small(14, u'#');
  ASSERT_EQ(Centre.Suggest(0, w.c_str(), -1, small.data(), 14, scores, 8), 0);
  EXPECT_EQ(Words(small), (std::vector<std::u16string>{u"colon", u"cooler"}));
}

TEST_F(SpellCentreTest, OneAnsweringSourceLeavesItsBuffer) {
  auto a = Lng(u"AM");
  a->Sugg = {{u"b", 1}, {u"a", 2}};
  Centre.AddEngine(Engine({a}));
  std::vector<char16_t> res(16, u'#');
  std::uint16_t scores[4] = {};
  ASSERT_EQ(Centre.Suggest(TWMEIntArray{0}, u"x", -1, res.data(), 16, scores, 4), 0);
  EXPECT_EQ(Words(res), (std::vector<std::u16string>{u"b", u"a"}));  // not re-sorted
  EXPECT_EQ(res[5], u'#');
  // No language, and every source failing.
  ASSERT_EQ(Centre.Suggest(TWMEIntArray{}, u"x", -1, res.data(), 16, scores, 4), 0);
  EXPECT_EQ(res[0], 0);
  a->SuggestAnswer = -1;
  EXPECT_EQ(Centre.Suggest(TWMEIntArray{0, 0}, u"x", -1, res.data(), 16, scores, 4), -1);
}

TEST_F(SpellCentreTest, GetSpellSuggestionsPutsLaterEqualScoresFirst) {
  ClearSpellEngineFactories();
  InitSpellCentre(nullptr);
  auto a = Lng(u"AM");
  a->Sugg = {{u"zero", 100}, {u"one", 300}, {u"two", 300}};
  SpellCentre()->AddEngine(Engine({a}));
  TStringList out;
  out.Add(u"kept");
  GetSpellSuggestions(u"x", u"AM", out);
  GetSpellSuggestions(u"", u"AM", out);
  GetSpellSuggestions(u"x", u"XX", out);
  ASSERT_EQ(out.Count(), 4);
  EXPECT_EQ(out.Get(1), u"two");
  EXPECT_EQ(out.Get(2), u"one");
  EXPECT_EQ(out.Get(3), u"zero");
  DoneSpellCentre();
}

TEST_F(SpellCentreTest, StoredOptionsParseOrKeepTheDefaults) {
  auto e = Engine({Lng(u"AM")});
  Centre.AddEngine(e);
  const auto key = static_cast<std::int32_t>(Crc32OfAnsi("A"));
  struct {
    const char *Value;
    std::uint32_t Options;
    int Depth;
  } cases[] = {{"1024;50", 1024, 50}, {"1024", 7, 20}, {"x;50", 7, 20}, {"12;5x", 7, 20}, {";", 7, 20}};
  for (const auto &c : cases) {
    e->Options = 7;
    e->Depth = 20;
    TDataContainer store;
    store.SetAStr(key, c.Value);
    Centre.LoadOptions(&store);
    EXPECT_EQ(e->Options, c.Options) << c.Value;
    EXPECT_EQ(e->Depth, c.Depth) << c.Value;
  }
  e->Options = 0x4001;
  e->Depth = 100;
  TDataContainer store;
  Centre.SaveOptions(&store);
  EXPECT_EQ(store.GetAStr(key), "16385;100");
}

TEST(SpellCentreHelpers, ScoresAndNames) {
  EXPECT_EQ(ScaleToScore(5, 10, 20), 0);
  EXPECT_EQ(ScaleToScore(20, 10, 20), 65535);
  EXPECT_EQ(ScaleToScore(15, 10, 20), 32768);
  EXPECT_EQ(GetSpellLanguageName(u"GN"), u"German (New)");
  EXPECT_EQ(GetSpellLanguageName(u"xx_YY"), u"xx_YY");
}

}  // namespace
