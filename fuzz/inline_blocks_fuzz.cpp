// Feeds arbitrary bytes to the inline-block search, once as a part's data in
// a message tree and once as the text a viewer shows. Nothing may read out of
// range, no block handed to the OpenPGP front end or made a part may be larger
// than the input, the searched data only shrink, and a second search of the
// same part finds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/streams.h"
#include "model/attachment_storage.h"
#include "model/inline_blocks.h"
#include "model/security_objects.h"

namespace {

class TKept : public TMailSecurityObject {
public:
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
};

std::size_t gLimit = 0;

void CheckParts(TTreeDataContainer &Root) {
  for (int i = 1; i < Root.PartCount(); ++i)
    if (Root.GetPart(i)->RawSourceA().size() > gLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool Installed = [] {
    MessageSecurityServices().PGPCreateFromStream = [](TPGPMsgClass, std::unique_ptr<TMemoryStream> S) {
      if (!S || S->DataString().empty() || S->DataString().size() > gLimit) std::abort();
      return std::unique_ptr<TMailSecurityObject>(std::make_unique<TKept>());
    };
    return true;
  }();
  (void)Installed;
  const std::string Input(reinterpret_cast<const char *>(data), size);
  gLimit = size;

  TTreeDataContainer Root;
  Root.AddPart(std::make_unique<TAttachRawStream>(new TMemoryStream(Input), true));
  TAttach *A = Root.GetPart(0);
  TMemoryStream M(Input);
  CheckPGPStuff(*A, &M);
  if (M.DataString().size() > size || M.GetPosition() != 0) std::abort();
  CheckParts(Root);
  if (CheckPGPStuff(*A, nullptr)) std::abort();

  TTreeDataContainer Root2;
  Root2.AddPart(std::make_unique<TAttachRawStream>(new TMemoryStream(std::string()), true));
  std::string Src = Input;
  AddPGPStuff(*Root2.GetPart(0), Src);
  if (Src.size() > size) std::abort();
  CheckParts(Root2);
  LooseArmourMatches(Input);
  return 0;
}
