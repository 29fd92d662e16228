#include "connectors/ews/ews_message.h"

namespace ews {

TEwsMessage::TEwsMessage(std::u16string AKey) : FKey(std::move(AKey)) {}

void TEwsMessage::AddInfo(std::u16string_view, std::u16string_view) {}

std::vector<std::u16string> TEwsMessage::TagList() const { return {}; }

TRfcMessageComposer::TRfcMessageComposer(TUser *AUser, const TEwsMessage &AEwsMessage, TRfcComposeOptions AOptions)
    : FEwsMessage(AEwsMessage), FUser(AUser), FOptions(std::move(AOptions)) {}

TMemoryStream &TRfcMessageComposer::GetResult() {
  if (!FResult) FResult = std::make_unique<TMemoryStream>();
  return *FResult;
}

void TRfcMessageComposer::WriteHeaders() {}
void TRfcMessageComposer::WriteExtraHeaders() {}
void TRfcMessageComposer::WriteBody() {}
void TRfcMessageComposer::BeginMultipart(const std::string &) {}
void TRfcMessageComposer::EndMultipart() {}
void TRfcMessageComposer::WriteAttachments(const std::vector<const TEwsAttachment *> &) {}
void TRfcMessageComposer::Write(const std::string &S) { fText += S; }

std::unique_ptr<TMemoryStream> ComposeRfcMessage(TUser *Account, const TEwsMessage &Item,
                                                 const TRfcComposeOptions &Options) {
  TRfcMessageComposer Composer(Account, Item, Options);
  return std::make_unique<TMemoryStream>(Composer.GetResult().DataString());
}

}  // namespace ews
