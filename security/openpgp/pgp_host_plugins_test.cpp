/*
 * Tests both plug-in hosts without any real library, by putting a loader of fake export tables in
 * PgpPluginLoader. A test fills Present with the file names that may load and Plugin with the
 * exports of the plug-in, then runs CheckAvail and the calls behind it. The fakes are plain
 * functions, so they report through globals, while the fixture records each load attempt in Loads.
 */
#include "security/openpgp/pgp_host_plugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// A fake library table: the exports a test names, and the loads it saw.
struct TFakeLibrary : TPgpPluginLibrary {
  std::map<std::string, void *> Exports;
  void *Export(const std::string &Name) override {
    auto it = Exports.find(Name);
    return it == Exports.end() ? nullptr : it->second;
  }
};

int gInitCalls = 0, gFreed = 0, gDecodeSize = 0;
std::string gEncodeSeen;
// The comma operator counts the call and then yields 0, the code for success.
std::int32_t FakeInit() { return ++gInitCalls, 0; }
std::int32_t FakeFinish() { return 0; }
void FakeFree(char *p) {
  ++gFreed;
  // Matches the new char[] of the fake encode and decode, which stand for the library's own
  // allocator.
  delete[] p;
}
std::int32_t FakeDecode60(HWND, const char *, std::int32_t, char **Result, std::int32_t *Size, std::int32_t *Flag) {
  // Answers an error unless the host passed its flag in as -1, so a changed start value makes the
  // decode checks fail.
  if (*Flag != -1) return 5;
  if (gDecodeSize == 0) {
    *Result = nullptr;
    *Size = 0;
    return 0;
  }
  *Result = new char[gDecodeSize];
  std::memset(*Result, 'p', static_cast<std::size_t>(gDecodeSize));
  *Size = gDecodeSize;
  return 0;
}
std::int32_t FakeEncode60(HWND, const char *const *Rcpts, std::int32_t Count, std::int32_t Encrypt, std::int32_t Sign,
                          const char *Source, std::int32_t Size, char **Result, std::int32_t *ResultSize,
                          std::int32_t Zero) {
  // Records count, first recipient if there is one, encrypt, sign, text and the closing argument,
  // separated by spaces, so that one comparison covers the argument order.
  gEncodeSeen = std::to_string(Count) + (Count ? std::string(" ") + Rcpts[0] : "") + " " + std::to_string(Encrypt) +
                " " + std::to_string(Sign) + " " + std::string(Source, static_cast<std::size_t>(Size)) + " " +
                std::to_string(Zero);
  *Result = new char[3]{'a', 'r', 'm'};
  *ResultSize = 3;
  return 0;
}

class PgpPluginHosts : public ::testing::Test {
protected:
  void SetUp() override {
    // The library map outlives a single test; without this, names loaded earlier would be skipped
    // and missing from Loads.
    UnloadPgpLibraries();
    gInitCalls = gFreed = gDecodeSize = 0;
    PgpPluginLoader() = [this](const std::string &Name) -> std::unique_ptr<TPgpPluginLibrary> {
      // Logged before the Present test, so failed attempts are counted too.
      Loads.push_back(Name);
      if (!Present.count(Name)) return nullptr;
      auto L = std::make_unique<TFakeLibrary>();
      // Only names with this prefix get the exports, and they get a copy: Plugin must be filled
      // before CheckAvail loads the library.
      if (Name.rfind("PELLAMPGP", 0) == 0) L->Exports = Plugin;
      return L;
    };
  }
  void TearDown() override {
    UnloadPgpLibraries();
    // The loader from SetUp captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    PgpPluginLoader() = [](const std::string &) -> std::unique_ptr<TPgpPluginLibrary> { return nullptr; };
  }
  std::set<std::string> Present;
  std::map<std::string, void *> Plugin;
  std::vector<std::string> Loads;
};

TEST_F(PgpPluginHosts, WithoutTheLibrariesTheHostsAreUnavailable) {
  PgpPluginLoader() = [](const std::string &) -> std::unique_ptr<TPgpPluginLibrary> { return nullptr; };
  TPGPHostV553 A;
  TPGPHostV60 B;
  EXPECT_FALSE(A.CheckAvail());
  EXPECT_FALSE(B.CheckAvail());
}

TEST_F(PgpPluginHosts, Pgp60LibrariesChooseTheirPluginAndLoadOnce) {
  Present = {"PGP_SDK.dll", "PGPsdkNL.dll", "PGP60cl.dll", "pgp60sc.dll", "PELLAMPGP60.DLL"};
  TPGPHostV60 H;
  EXPECT_TRUE(H.CheckAvail());
  // The plug-in comes last because the host asks for it after all the product libraries.
  EXPECT_EQ(Loads.back(), "PELLAMPGP60.DLL");
  EXPECT_EQ(std::count(Loads.begin(), Loads.end(), "PELLAMPGP65.DLL"), 0);
  // A failed check leaves what it loaded; a later one does not load it again.
  UnloadPgpLibraries();
  // With this one file, the first check loads it and stops at "PGPsdkNL.dll", then fails on
  // "PGPSDK.dll". The second check finds it in the map, so the count below stays 1.
  Present = {"PGP_SDK.dll"};
  Loads.clear();
  TPGPHostV60 Again;
  EXPECT_FALSE(Again.CheckAvail());
  EXPECT_FALSE(Again.CheckAvail());
  EXPECT_EQ(std::count(Loads.begin(), Loads.end(), "PGP_SDK.dll"), 1);
}

TEST_F(PgpPluginHosts, InitOnceMissingExportsAndTheBufferAdapters) {
  Present = {"PGP_SDK.dll", "PGPsdkNL.dll", "PGP60cl.dll", "pgp60sc.dll", "PELLAMPGP60.DLL"};
  Plugin = {{"pgp60_init", reinterpret_cast<void *>(&FakeInit)},
            {"pgp60_finish", reinterpret_cast<void *>(&FakeFinish)},
            {"pgp60_decode", reinterpret_cast<void *>(&FakeDecode60)},
            {"pgp60_encode", reinterpret_cast<void *>(&FakeEncode60)},
            {"pgp60_c_free", reinterpret_cast<void *>(&FakeFree)}};
  TPGPHostV60 H;
  ASSERT_TRUE(H.CheckAvail());
  EXPECT_TRUE(H.Init());
  EXPECT_TRUE(H.Init());
  // The second Init answers from the Initialised flag without calling the export.
  EXPECT_EQ(gInitCalls, 1);
  // No "pgp60_add_key", "pgp60_config" or "pgp60_launch_keys": -1, false.
  EXPECT_EQ(H.pgpAddKey(nullptr, "key"), -1);
  EXPECT_FALSE(H.Config(nullptr));
  EXPECT_FALSE(H.KeyMgr(nullptr));
  // A decode answering 0 with size 0: no buffer, nothing written, true.
  TMemoryStream In("-----BEGIN PGP MESSAGE-----\r\n"), Out;
  EXPECT_TRUE(H.Decode(&In, &Out, nullptr, nullptr, 0));
  EXPECT_EQ(Out.GetSize(), 0);
  // The result pointer was null, so the free export was not called.
  EXPECT_EQ(gFreed, 0);
  gDecodeSize = 4;
  TMemoryStream In2("-----BEGIN PGP MESSAGE-----\r\n"), Out2;
  EXPECT_TRUE(H.Decode(&In2, &Out2, nullptr, nullptr, 0));
  EXPECT_EQ(Out2.DataString(), "pppp");
  EXPECT_EQ(gFreed, 1);  // the library's buffer went back to the library
  TMemoryStream Text("body"), Armour;
  const TPgpAddressList To = {"bob@example.org"};
  EXPECT_TRUE(H.Encode(&Text, &Armour, nullptr, nullptr, &To, peoEncrypt, nullptr));
  // Encrypting without signing shows as -1 followed by 0: true is passed as -1, false as 0.
  EXPECT_EQ(gEncodeSeen, "1 bob@example.org -1 0 body 0");
  EXPECT_EQ(Armour.DataString(), "arm");
}

}  // namespace
