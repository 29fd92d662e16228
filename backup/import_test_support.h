#pragma once
// What the import tests share: a destination that keeps every message it is
// given, and the messages of a fixture's ".expected" file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/mailbox_import.h"
#include "foundation/streams.h"
#include "platform/utf.h"
#include "tests/support/test_files.h"

// Keeps what it is given; refuses the messages whose 0-based numbers are in
// Refuse, and calls AfterStore after each store.
class TCollectingDestination : public TImportDestination {
public:
  bool StoreMessage(TStream &S, std::uint32_t Flags, TDateTime Received) override {
    std::string data(static_cast<std::size_t>(S.GetSize()), '\0');
    S.SetPosition(0);
    S.Read(data.data(), static_cast<std::int64_t>(data.size()));
    const int n = Calls++;
    if (AfterStore) AfterStore(n);
    for (int r : Refuse)
      if (r == n) return false;
    Messages.push_back(std::move(data));
    FlagsSeen.push_back(Flags);
    Dates.push_back(Received);
    return true;
  }
  int Calls = 0;
  std::vector<int> Refuse;
  std::function<void(int)> AfterStore;
  std::vector<std::string> Messages;
  std::vector<std::uint32_t> FlagsSeen;
  std::vector<TDateTime> Dates;
};

// The tree of import folders as text: "name;" for each, its children in
// brackets after a folder that has any.
inline std::string ImportTree(const std::vector<std::unique_ptr<TImportFolder>> &L) {
  std::string out;
  for (const auto &F : L) {
    out += Utf16ToUtf8(F->DisplayName);
    if (!F->Items.empty()) out += "[" + ImportTree(F->Items) + "]";
    out += ";";
  }
  return out;
}

// The messages of an ".expected" file as they stand: each after a line
// "=== <length>".
inline std::vector<std::string> ExpectedMessages(const std::filesystem::path &P) {
  const std::string all = test_files::ReadFile(P.string());
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < all.size()) {
    const std::size_t nl = all.find('\n', i);
    const std::size_t len = std::stoul(all.substr(i + 4, nl - i - 4));
    out.push_back(all.substr(nl + 1, len));
    i = nl + 1 + len;
  }
  return out;
}
