/*
 * Exercises the plug-in and virus-checker page models against in-memory hosts, with no real
 * modules loaded. Fakes write their name into the host's Live set when built and erase it when
 * destroyed, so a test can see whether an object was freed without touching a pointer that may be
 * stale. The edits collect additions, moves and deletions, and the hosts' own lists change when
 * Store runs. Letting an edit go out of scope without Store stands for Cancel. An edit must not
 * outlive its host, because the fakes it owns refer to the host's Live set.
 */
#include "config/pref_plugin_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// Plug-ins and checkers that note in Live whether they still exist.
class TFakePlugin : public TPrefPlugin {
public:
  TFakePlugin(std::set<std::u16string> &Live, std::u16string N, std::uint32_t C, int S = 0, bool Cfg = false,
              bool SetupOK = true)
      : fLive(Live), fName(std::move(N)), fCapa(C), fStatus(S), fConfig(Cfg), fSetupOK(SetupOK) {
    fLive.insert(fName);
  }
  // Live is keyed by name, not by object: with two fakes of one name, destroying either clears the
  // entry. The Live checks therefore ask about names that have a single instance at that moment.
  ~TFakePlugin() override { fLive.erase(fName); }
  std::u16string Name() override { return fName; }
  std::u16string Version() override { return u"1.0"; }
  int Status() override { return fStatus; }
  std::uint32_t Capa() override { return fCapa; }
  std::u16string DLLPath() override { return u"plugins/" + fName + u".plx"; }
  std::u16string Info() override { return u""; }
  bool ConfigNeeded() override { return fConfig; }
  bool Setup() override { return fSetupOK; }

private:
  std::set<std::u16string> &fLive;
  std::u16string fName;
  std::uint32_t fCapa;
  int fStatus;
  bool fConfig, fSetupOK;
};

class TFakePluginHost : public TPrefPluginHost {
public:
  std::vector<TPrefPlugin *> Plugins() override {
    std::vector<TPrefPlugin *> out;
    for (auto &p : Global) out.push_back(p.get());
    return out;
  }
  // An unknown path gives null, which Add reports as Failed. The path doubles as the plug-in's
  // name, so tests can look it up in Live and in the lists.
  std::unique_ptr<TPrefPlugin> Load(const std::u16string &Path) override {
    const auto it = Files.find(Path);
    if (it == Files.end()) return nullptr;
    const auto &f = it->second;
    return std::make_unique<TFakePlugin>(Live, Path, f.Capa, f.Status, f.Config, f.SetupOK);
  }
  // Deleted carries plain pointers to objects that Global owns, so erasing an entry frees the
  // plug-in. Added hands over ownership.
  void Update(const std::vector<TPrefPlugin *> &Deleted, std::vector<std::unique_ptr<TPrefPlugin>> Added) override {
    for (TPrefPlugin *d : Deleted)
      Global.erase(std::remove_if(Global.begin(), Global.end(), [&](const auto &p) { return p.get() == d; }),
                   Global.end());
    for (auto &a : Added) Global.push_back(std::move(a));
  }
  struct TFile {
    std::uint32_t Capa;
    int Status = 0;
    bool Config = false, SetupOK = true;
  };
  // Has to stay above Global: members are destroyed in reverse order, and the plug-ins in Global
  // still erase their names from Live as they go.
  std::set<std::u16string> Live;
  std::map<std::u16string, TFile> Files;
  std::vector<std::unique_ptr<TPrefPlugin>> Global;
};

std::vector<std::u16string> Names(const std::vector<TPrefPlugin *> &L) {
  std::vector<std::u16string> out;
  for (TPrefPlugin *p : L) out.push_back(p->Name());
  return out;
}

TEST(PrefPlugins, AddingOnTheAntiSpamPageFollowsTheCapabilityAndTheAnswer) {
  TFakePluginHost host;
  host.Files = {{u"spam", {kPlxcAntiSpam}},
                {u"macro", {1u << 1}},
                {u"broken", {kPlxcAntiSpam, 5}},
                {u"unset", {kPlxcAntiSpam, 0, true, false}}};
  TPluginsEdit e(host);
  // Counts the calls of the question, so that a case can demand that it was not asked at all.
  int asked = 0;
  auto yes = [&] { return ++asked, true; };
  auto no = [&] { return ++asked, false; };
  struct {
    const char16_t *File;
    bool AntiSpamPage;
    bool Answer;
    TPluginAdd Result;
    int Asked;
  } cases[] = {{u"spam", true, true, TPluginAdd::Added, 0},          {u"macro", true, false, TPluginAdd::Declined, 1},
               {u"macro", true, true, TPluginAdd::AddedAsRegular, 1}, {u"macro", false, false, TPluginAdd::Added, 0},
               {u"broken", true, true, TPluginAdd::Failed, 0},       {u"unset", false, true, TPluginAdd::SetupFailed, 0},
               {u"missing", false, true, TPluginAdd::Failed, 0}};
  for (const auto &c : cases) {
    asked = 0;
    // The two lambdas have different types, so both branches are wrapped to give the conditional
    // operator one common type.
    const std::function<bool()> answer = c.Answer ? std::function<bool()>(yes) : std::function<bool()>(no);
    EXPECT_EQ(e.Add(c.File, c.AntiSpamPage, answer), c.Result);
    EXPECT_EQ(asked, c.Asked);
  }
  // Three of the seven cases were accepted, macro twice, so the same file may be listed more than
  // once.
  EXPECT_EQ(Names(e.Listed()), (std::vector<std::u16string>{u"spam", u"macro", u"macro"}));
  EXPECT_EQ(Names(e.AntiSpamListed()), std::vector<std::u16string>{u"spam"});
  EXPECT_EQ(host.Live.count(u"broken"), 0u);  // refused ones are freed
  EXPECT_EQ(host.Live.count(u"unset"), 0u);
  EXPECT_TRUE(host.Global.empty());  // nothing before OK
  e.Store();
  EXPECT_EQ(host.Global.size(), 3u);
}

TEST(PrefPlugins, DeletingAnAddedPluginFreesItAndCancelDropsTheRest) {
  TFakePluginHost host;
  host.Files = {{u"one", {kPlxcAntiSpam}}, {u"two", {0}}};
  host.Global.push_back(std::make_unique<TFakePlugin>(host.Live, u"installed", kPlxcAntiSpam));
  {
    TPluginsEdit e(host);
    ASSERT_EQ(e.Add(u"one", false, nullptr), TPluginAdd::Added);
    ASSERT_EQ(e.Add(u"two", false, nullptr), TPluginAdd::Added);
    // Installed plug-ins come first, then the added ones in order: index 0 is "installed", 1 is
    // "one", 2 is "two".
    TPrefPlugin *one = e.Listed()[1];
    // A plug-in added in this edit belongs to the edit, so deleting it frees it at once and leaves
    // nothing for the host to remove.
    e.Delete(one);
    EXPECT_EQ(host.Live.count(u"one"), 0u);
    EXPECT_EQ(e.DeletedCount(), 0u);
    // The host still owns this one. The edit merely counts it as deleted, which is why it survives
    // the Cancel below.
    e.Delete(host.Global[0].get());
    EXPECT_EQ(e.DeletedCount(), 1u);
    EXPECT_EQ(Names(e.Listed()), std::vector<std::u16string>{u"two"});
    // Cancel: the edit goes without Store.
  }
  EXPECT_EQ(host.Live.count(u"two"), 0u);
  ASSERT_EQ(host.Global.size(), 1u);
  EXPECT_EQ(host.Global[0]->Name(), u"installed");
}

TEST(PrefPlugins, TextsOfTheLists) {
  EXPECT_EQ(PluginStatusText(0), u"OK");
  EXPECT_EQ(PluginStatusText(12), u"Error (12)");
  EXPECT_EQ(PluginScopeText(0), u"");
  // Names are joined with a comma and a space, while an empty mask gives an empty text.
  EXPECT_EQ(PluginScopeText(kPlxcAntiSpam | (1u << 2) | (1u << 7) | (1u << 9)),
            u"Anti-spam, Filter extension, Scheduler action");
  struct {
    const char16_t *Info;
    TPluginInfoShow Show;
  } cases[] = {{u"<SELFDISPLAY>", TPluginInfoShow::None},     {u"  <selfdisplay>\r\n", TPluginInfoShow::None},
               {u"<html><b>x</b></html>", TPluginInfoShow::Html}, {u"About <HtMl>", TPluginInfoShow::Html},
               {u"Plain words", TPluginInfoShow::Plain},      {u"<b>bold</b>", TPluginInfoShow::Plain},
               {u"<htm", TPluginInfoShow::Plain}};
  for (const auto &c : cases) EXPECT_EQ(PluginInfoShow(c.Info), c.Show);
}

class TFakeChecker : public TPrefAVChecker {
public:
  TFakeChecker(std::set<std::u16string> &Live, std::u16string N, bool Cfg = false, bool OK = true)
      : fLive(Live), fName(std::move(N)), fConfig(Cfg), fSetupOK(OK) {
    fLive.insert(fName);
  }
  ~TFakeChecker() override { fLive.erase(fName); }
  std::u16string Name() override { return fName; }
  std::u16string Version() override { return u"2b"; }
  bool Status() override { return true; }
  std::u16string DLLPath() override { return fName + u".pav"; }
  bool ConfigNeeded() override { return fConfig; }
  bool Setup() override { return fSetupOK; }

private:
  std::set<std::u16string> &fLive;
  std::u16string fName;
  bool fConfig, fSetupOK;
};

class TFakeAVHost : public TPrefAVHost {
public:
  TFakeAVHost() {
    for (const char16_t *n : {u"first", u"second", u"third"}) Owned.push_back(std::make_unique<TFakeChecker>(Live, n));
    for (auto &c : Owned) List.push_back(c.get());
  }
  std::vector<TPrefAVChecker *> Checkers() override { return List; }
  std::unique_ptr<TPrefAVChecker> Initialize(const std::u16string &Path) override {
    // Each checker made here would fail its Setup, but only "needs-setup" asks for configuration.
    // That "fourth" is still accepted shows that Add ignores Setup when none is needed.
    return std::make_unique<TFakeChecker>(Live, Path, Path == u"needs-setup", false);
  }
  void Replace(const std::vector<TPrefAVChecker *> &Order, std::vector<std::unique_ptr<TPrefAVChecker>> Added,
               const std::vector<TPrefAVChecker *> &Deleted) override {
    // Order already holds pointers to the added checkers. Moving their unique_ptrs into Owned
    // keeps the addresses, so List stays valid.
    List = Order;
    for (auto &a : Added) Owned.push_back(std::move(a));
    for (TPrefAVChecker *d : Deleted)
      Owned.erase(std::remove_if(Owned.begin(), Owned.end(), [&](const auto &o) { return o.get() == d; }),
                  Owned.end());
    Keys.clear();
    // Runs last, when List names just the surviving checkers, since the key is read from the
    // objects themselves.
    for (TPrefAVChecker *c : List) Keys.push_back(AVCheckerKey(*c));
  }
  std::set<std::u16string> Live;
  std::vector<std::unique_ptr<TPrefAVChecker>> Owned;
  std::vector<TPrefAVChecker *> List;
  std::vector<std::u16string> Keys;
};

TEST(PrefAntiVirus, MovesStopAtTheEndsAndCancelKeepsDeletedCheckers) {
  TFakeAVHost host;
  {
    TAVCheckersEdit e(host);
    // Moving the first entry up or the last one down must leave the order as it was.
    e.Move(0, -1);
    e.Move(2, +1);
    EXPECT_EQ(e.Checker(0)->Name(), u"first");
    EXPECT_EQ(e.Checker(2)->Name(), u"third");
    e.Delete(0);
    EXPECT_EQ(e.Count(), 2);
    // Cancel.
  }
  EXPECT_EQ(host.List.size(), 3u);
  EXPECT_EQ(host.Live.count(u"first"), 1u);

  TAVCheckersEdit e(host);
  EXPECT_FALSE(e.Add(u"needs-setup"));
  EXPECT_EQ(host.Live.count(u"needs-setup"), 0u);
  EXPECT_TRUE(e.Add(u"fourth"));
  // The list goes from first, second, third, fourth to first, second, fourth, third; deleting
  // index 0 then leaves second, fourth, third. The keys are name, dot and version in capitals, as
  // in "SECOND.2B".
  e.Move(3, -1);
  e.Delete(0);
  e.Store();
  EXPECT_EQ(host.Keys, (std::vector<std::u16string>{u"SECOND.2B", u"FOURTH.2B", u"THIRD.2B"}));
  EXPECT_EQ(host.Live.count(u"first"), 0u);
  EXPECT_EQ(host.Live.count(u"fourth"), 1u);
}

}  // namespace
