#pragma once
// The fixtures of the address search tests in testdata/addrbook/search/:
// people.tsv read into a book (one contact a line; NUMBER=VALUE, handle=VALUE and
// email=VALUE fields separated by tabs).

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "addrbook/addr_search_thread.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "platform/utf.h"

// The contacts of a fixture of that folder, one callback each.
template <class F>
void ReadSearchFixture(const std::string &Name, F &&Each) {
  std::ifstream in(std::string(PELLAM_SOURCE_DIR) + "/testdata/addrbook/search/" + Name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    TAddressItem t;
    std::size_t at = 0;
    while (at <= line.size()) {
      const std::size_t tab = line.find('\t', at);
      const std::string field = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
      const std::size_t eq = field.find('=');
      const std::string key = field.substr(0, eq);
      const std::u16string value = Utf8ToUtf16(field.substr(eq + 1));
      if (key == "handle")
        t.SetHandle(value);
      else if (key == "email")
        t.AddEmail(value);
      else
        t.SetIdxAttr(std::stoi(key), value);
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    Each(t);
  }
}

inline void LoadSearchPeople(TAddressBook &Book) {
  ReadSearchFixture("people.tsv", [&](TAddressItem &T) { Book.Add(&T); });
}

// A store of another program, recorded: outside_store.tsv. Its search
// reports "Reading store..." and each contact that satisfies the criteria;
// with a gate it first waits until the gate opens or the search is stopped.
struct TOutsideGate {
  std::atomic<bool> Open{false};
  std::atomic<bool> Waiting{false};
  std::atomic<bool> SawStop{false};
};

class TRecordedOutsideSource : public IOutsideSearchSource {
public:
  explicit TRecordedOutsideSource(std::shared_ptr<TOutsideGate> Gate = nullptr) : fGate(std::move(Gate)) {}
  void Search(const TAddrSearchCriteria &Criteria, IOutsideSearchSink &Sink) override {
    Sink.Status(u"Reading store...");
    if (fGate) {
      fGate->Waiting = true;
      while (!fGate->Open && !Sink.Stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (Sink.Stopped()) {
        fGate->SawStop = true;
        return;
      }
    }
    ReadSearchFixture("outside_store.tsv", [&](TAddressItem &T) {
      if (!MatchesSearchCriteria(T, Criteria)) return;
      auto copy = std::make_unique<TAddressItem>();
      copy->Assign(T);
      Sink.Found(std::move(copy));
    });
  }

private:
  std::shared_ptr<TOutsideGate> fGate;
};
