#include "model/folder_store.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/model_test_support.h"

namespace {

// A base that logs its sessions and its change of flags, each of which
// answers as the case says.
class TFlagsBase : public TFakeFolderBase {
public:
  TFlagsBase(std::vector<std::string> &ALog, bool AOpen, bool ACanWrite, bool AChangesOK, std::uint32_t AOld,
             bool AThrows)
      : TFakeFolderBase(nullptr, nullptr), fLog(ALog), fOpen(AOpen), fCanWrite(ACanWrite), fChangesOK(AChangesOK),
        fOld(AOld), fThrows(AThrows) {}
  bool IsOpen() override { return fOpen; }
  bool BeginWrite() override {
    fLog.push_back("begin");
    return fCanWrite;
  }
  void EndWrite() override { fLog.push_back("end"); }
  void BeginChanges() override { fLog.push_back("changes"); }
  bool EndChanges() override {
    fLog.push_back("changes end");
    return fChangesOK;
  }
  std::uint32_t SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t On, std::uint32_t Off) override {
    fLog.push_back("set " + std::to_string(Index) + " " + std::to_string(On) + " " + std::to_string(Off));
    if (fThrows) throw std::runtime_error("the index cannot be written");
    return fOld;
  }
  TFolderEntry Entry(std::int32_t Idx) override {
    fLog.push_back("entry " + std::to_string(Idx));
    TFolderEntry e;
    e.UserFlags = 0x30;
    return e;
  }

private:
  std::vector<std::string> &fLog;
  bool fOpen, fCanWrite, fChangesOK;
  std::uint32_t fOld;
  bool fThrows;
};

// One message's flags changed through a base's default: in the caller's
// session when one is open, else in a write session of its own that hands
// the change over and ends also when the change throws; the old flags and
// the message's tags when the change was made, 0xFFFFFFFF and the tags
// untouched when it was not.
TEST(FolderStoreDefaults, OneMessagesFlagsChangeInASessionOfTheirOwnWhenNoneIsOpen) {
  constexpr std::uint32_t kFailed = 0xFFFFFFFFu;
  const std::string set = "set 2 1 4";
  const struct {
    const char *Name;
    bool Open, CanWrite, ChangesOK;
    std::uint32_t Old;
    bool Throws;
    std::uint32_t Answer;
    std::uint64_t Tags;
    std::vector<std::string> Log;
  } cases[] = {
      {"changed", false, true, true, 5, false, 5, 0x30,
       {"begin", "changes", set, "changes end", "entry 2", "end"}},
      {"in the caller's session", true, true, true, 5, false, 5, 0x30, {set, "entry 2"}},
      {"not changed in the caller's session", true, true, true, kFailed, false, kFailed, 7, {set}},
      {"the base cannot be written", false, false, true, 5, false, kFailed, 7, {"begin"}},
      {"not changed", false, true, true, kFailed, false, kFailed, 7, {"begin", "changes", set, "changes end", "end"}},
      {"not handed over", false, true, false, 5, false, kFailed, 7, {"begin", "changes", set, "changes end", "end"}},
      {"the change throws", false, true, true, 5, true, 0, 7, {"begin", "changes", set, "end"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> log;
    TFlagsBase base(log, c.Open, c.CanWrite, c.ChangesOK, c.Old, c.Throws);
    std::uint64_t tags = 7;
    if (c.Throws) {
      EXPECT_THROW(base.SetOneMsgFlags(2, 9, 1, 4, tags), std::runtime_error);
    } else {
      EXPECT_EQ(base.SetOneMsgFlags(2, 9, 1, 4, tags), c.Answer);
    }
    EXPECT_EQ(tags, c.Tags);
    EXPECT_EQ(log, c.Log);
  }
}

}  // namespace
