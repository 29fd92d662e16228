#include "filters/engine/filter_makers.h"

#include <string>
#include <utility>
#include <vector>

#include "model/message_maker.h"
#include "model/message_record.h"
#include "platform/utf.h"

namespace {

using THeaders = std::vector<std::pair<std::string, std::string>>;

void PutHeaders(TMessageMaker *M, const THeaders &Headers) {
  if (!M) return;
  for (const auto &[name, value] : Headers) M->SetHeader(name, Utf8ToUtf16(value));
}

// The model's makers with the request's header fields added to what they make.
template <class Base>
class THeaderMaker : public Base {
public:
  THeaderMaker(std::unique_ptr<TMessageMakerSource> S, THeaders H) : Base(std::move(S)), fHeaders(std::move(H)) {}
  std::unique_ptr<TMessageMaker> CreateMaker() override {
    std::unique_ptr<TMessageMaker> M = Base::CreateMaker();
    PutHeaders(M.get(), fHeaders);
    return M;
  }

private:
  THeaders fHeaders;
};

}  // namespace

std::unique_ptr<TMsgAutoMaker> CreateFilterMaker(TBaseMsgSource &Source, const TFilterMakeRequest &Request) {
  TMailMessage *M = Source.Msg();
  if (!M || !M->Folder || M->BaseIdx < 0) return nullptr;
  auto src = std::make_unique<TMsgMakerFolderSource>(M->Folder, M->BaseIdx);
  switch (Request.Kind) {
    case TFilterMakeRequest::mkReply:
      return std::make_unique<THeaderMaker<TAutoReplyMaker>>(std::move(src), Request.Headers);
    case TFilterMakeRequest::mkReadConfirmation: {
      auto T = std::make_unique<THeaderMaker<TAutoRCRMaker>>(std::move(src), Request.Headers);
      T->AutoCreation = true;
      T->AutoSend = Request.Send == fsoSend;
      return T;
    }
    case TFilterMakeRequest::mkFormattedCopy: {
      auto T = std::make_unique<THeaderMaker<TFormattedMaker>>(std::move(src), Request.Headers);
      T->SetOutputFolder(Request.Folder);
      auto Has = [&](TMsgFilterSaveOption O) { return (Request.SaveOptions & OptBit(O)) != 0; };
      T->MarkRead = Has(fsvMarkRead);
      T->MarkParked = Has(fsvPark);
      T->MarkFlagged = Has(fsvFlag);
      T->AttachOriginalFiles = !Has(fsvNoAttach);
      return T;
    }
  }
  return nullptr;
}

bool LaunchFilterMaker(TBaseMsgSource &Source, const TFilterMakeRequest &Request) {
  std::unique_ptr<TMsgAutoMaker> T = CreateFilterMaker(Source, Request);
  if (!T) return false;
  // A formatted copy is stored, never sent; a reply goes to the original's
  // sender, a read confirmation to the address the request names.
  const bool copy = Request.Kind == TFilterMakeRequest::mkFormattedCopy;
  const bool needRcpt = Request.Kind == TFilterMakeRequest::mkReadConfirmation;
  const auto send = copy ? fsoDefault : static_cast<TMsgFilterSendOption>(Request.Send);
  TMsgAutoMaker::LaunchFromFilterW(std::move(T), Request.Template, Request.Recipient, send, needRcpt, false);
  return true;
}
