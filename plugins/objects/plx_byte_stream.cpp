/*
 * Keeps a byte string behind the plug-in stream interface and moves whole strings through such
 * streams. One position, shared by read, write and seek, decides where the next call works, so
 * data just written must be sought back to before it can be read. The two helpers at the end use
 * only the interface's table, so they work on a plug-in's own stream as well and check the counts
 * it reports.
 */
#include "plugins/objects/plx_byte_stream.h"

#include <algorithm>
#include <cstring>

#include "plugins/plx_objects.h"

namespace {

const PLXGUID kIStream = PLX_IID_ISTREAM;

class TPLXByteStream : public TPLXObject {
public:
  explicit TPLXByteStream(std::string AData) : fIntf{&kVtbl, this}, fData(std::move(AData)) {}
  IPLXStream *Intf() { return reinterpret_cast<IPLXStream *>(&fIntf); }

protected:
  void *FindInterface(const PLXGUID &IID) override {
    return IID == kIStream ? Intf() : TPLXObject::FindInterface(IID);
  }

private:
  // Valid only for streams made here, as the cast isn't checked.
  static TPLXByteStream &Of(IPLXStream *S) { return *static_cast<TPLXByteStream *>(plx::ObjectOf(S)); }
  static const IPLXStreamVtbl kVtbl;
  TPLXInterface<IPLXStreamVtbl> fIntf;
  std::string fData;
  std::size_t fPos = 0;
};

const IPLXStreamVtbl TPLXByteStream::kVtbl = {
    plx::CallQueryInterface<IPLXStream>,
    plx::CallAddRef<IPLXStream>,
    plx::CallRelease<IPLXStream>,
    [](IPLXStream *S, void *Buf, std::uint32_t Size, std::uint32_t *Done) -> PLXRESULT {
      if (Done) *Done = 0;
      if (!S || (!Buf && Size)) return PLX_E_POINTER;
      TPLXByteStream &s = Of(S);
      // A seek may leave the position past the end; the inner min then makes the remainder 0
      // instead of letting the subtraction wrap.
      const std::size_t n = std::min<std::size_t>(Size, s.fData.size() - std::min(s.fPos, s.fData.size()));
      if (n) std::memcpy(Buf, s.fData.data() + s.fPos, n);
      s.fPos += n;
      if (Done) *Done = static_cast<std::uint32_t>(n);
      // A short read is a success with S_FALSE: asking for 10 bytes with 4 left gives 4.
      return n == Size ? PLX_S_OK : PLX_S_FALSE;
    },
    [](IPLXStream *S, const void *Buf, std::uint32_t Size, std::uint32_t *Done) -> PLXRESULT {
      if (Done) *Done = 0;
      if (!S || (!Buf && Size)) return PLX_E_POINTER;
      TPLXByteStream &s = Of(S);
      // Writing inside the data overwrites it; only the part past the end grows it, and a gap left
      // by a seek is filled with zeros.
      if (s.fData.size() < s.fPos + Size) s.fData.resize(s.fPos + Size);
      if (Size) std::memcpy(s.fData.data() + s.fPos, Buf, Size);
      s.fPos += Size;
      if (Done) *Done = Size;
      return PLX_S_OK;
    },
    [](IPLXStream *S, std::int64_t Offset, std::uint32_t Origin, std::uint64_t *Position) -> PLXRESULT {
      if (!S || Origin > 2) return PLX_E_INVALIDARG;
      TPLXByteStream &s = Of(S);
      const std::int64_t base = Origin == 0 ? 0 : Origin == 1 ? static_cast<std::int64_t>(s.fPos)
                                                              : static_cast<std::int64_t>(s.fData.size());
      // Refused before fPos changes, so a failed seek keeps the old position.
      if (base + Offset < 0) return PLX_E_INVALIDARG;
      s.fPos = static_cast<std::size_t>(base + Offset);
      if (Position) *Position = s.fPos;
      return PLX_S_OK;
    },
};

}  // namespace

IPLXStream *NewPLXByteStream(std::string Data) {
  auto *s = new TPLXByteStream(std::move(Data));
  s->AddRef();
  return s->Intf();
}

bool ReadPLXStream(IPLXStream *Stream, std::string &Data, std::size_t Most) {
  char buf[65536];
  for (;;) {
    std::uint32_t done = 0;
    if (Stream->lpVtbl->Read(Stream, buf, sizeof buf, &done) < 0) return false;
    if (done == 0) return true;
    // A count above the buffer's size is refused before append could read beyond buf.
    if (done > sizeof buf || Data.size() + done > Most) return false;
    Data.append(buf, done);
  }
}

bool WritePLXStream(IPLXStream *Stream, const std::string &Data) {
  std::size_t at = 0;
  while (at < Data.size()) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(Data.size() - at, 1u << 20));
    std::uint32_t done = 0;
    // A write that takes nothing counts as failure, or the loop would not end.
    if (Stream->lpVtbl->Write(Stream, Data.data() + at, n, &done) < 0 || done == 0 || done > n) return false;
    at += done;
  }
  return true;
}
