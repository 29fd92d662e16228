#pragma once
// Runs a part saver over an original message held in memory, for the saver
// tests and the saver fuzz target.

#include <string>
#include <utility>

#include "foundation/streams.h"
#include "model/message_maker.h"
#include "model/part_savers.h"

namespace saver_runs {

// A source over a message held in memory.
struct TRawHolder {
  explicit TRawHolder(std::string Raw) : Raw(std::move(Raw)) {}
  TMemoryStream Raw;
};
class TMemorySource : private TRawHolder, public TMsgMakerStreamSource {
public:
  explicit TMemorySource(std::string Raw) : TRawHolder(std::move(Raw)), TMsgMakerStreamSource(&this->Raw, nullptr) {}
};

// What the saver writes for the original Raw after Setup has set it up.
template <class TSaver, class TSetup>
std::string Save(const std::string &Raw, TSetup Setup) {
  TMemorySource Src(Raw);
  TSaver Saver(&Src);
  Setup(Saver);
  TMemoryStream Out;
  Saver.SaveToStream(&Out);
  return Out.DataString();
}

template <class TSaver>
std::string Save(const std::string &Raw) {
  return Save<TSaver>(Raw, [](TSaver &) {});
}

}  // namespace saver_runs
