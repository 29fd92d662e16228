#include "filters/engine/filter_makers.h"

#include <string>
#include <utility>
#include <vector>

#include "model/message_maker.h"
#include "model/message_record.h"
#include "platform/utf.h"

namespace {

// Maker value: the forward includes the original's header lines.
constexpr std::int32_t kIncludeHeaderLines = 3005;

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
    case TFilterMakeRequest::mkNew:
      return std::make_unique<THeaderMaker<TMsgAutoMaker>>(std::move(src), Request.Headers);
    case TFilterMakeRequest::mkForward: {
      auto T = std::make_unique<THeaderMaker<TFwdMsgMaker>>(std::move(src), Request.Headers);
      auto Has = [&](TMsgFilterForwardOption O) { return (Request.ForwardOptions & OptBit(O)) != 0; };
      T->SetBool(amv::IncludeOriginal, Has(ffoMIME));
      T->SetBool(kIncludeHeaderLines, Has(ffoKludges));
      T->SetBool(amv::SkipOriginalAttachments, Has(ffoNoAttach));
      T->SetWStr(amv::OriginalAttachMask, u"*");
      return T;
    }
    case TFilterMakeRequest::mkRedirect: {
      auto T = std::make_unique<THeaderMaker<TAutoRedirectMaker>>(std::move(src), Request.Headers);
      T->SetBool(amv::SkipOriginalAttachments, !Request.Attachments);
      return T;
    }
  }
  return nullptr;
}

bool LaunchFilterMaker(TBaseMsgSource &Source, const TFilterMakeRequest &Request) {
  std::unique_ptr<TMsgAutoMaker> T = CreateFilterMaker(Source, Request);
  if (!T) return false;
  // A formatted copy is stored, never sent; a reply goes to the original's
  // sender, the other messages to the address the request names.
  const bool copy = Request.Kind == TFilterMakeRequest::mkFormattedCopy;
  const bool needRcpt = Request.Kind != TFilterMakeRequest::mkReply;
  const auto send = copy ? fsoDefault : static_cast<TMsgFilterSendOption>(Request.Send);
  const std::u16string tpl = Request.Kind == TFilterMakeRequest::mkRedirect ? std::u16string() : Request.Template;
  TMsgAutoMaker::LaunchFromFilterW(std::move(T), tpl, Request.Recipient, send, needRcpt && !copy, false);
  return true;
}
