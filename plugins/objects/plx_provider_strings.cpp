/*
 * Copies one text of a string provider into a std::string or std::u16string. The public functions
 * differ in the getter slot they call and in how they report failure; TryGet does the buffer
 * handling for them. A false result leaves the target empty.
 */
#include "plugins/objects/plx_provider_strings.h"

#include <algorithm>

namespace {

// Get (buffer, max, len) is the provider's getter of one kind of text.
template <class C, class Get>
bool TryGet(IPLXStringProvider *Provider, std::basic_string<C> &Value, Get Call) {
  Value.clear();
  if (!Provider) return false;
  constexpr std::uint32_t kFirst = 1024;
  C buf[kFirst];
  std::uint32_t len = 0;
  const PLXRESULT r = Call(buf, kFirst, &len);
  if (r == PLX_TYPE_E_BUFFERTOOSMALL) {
    std::basic_string<C> big(len, C(0));
    std::uint32_t again = 0;
    // The text can change between the two calls: a second call that fails, or reports more than
    // the room it had, ends the read, while a shorter text is cut to its new length below.
    if (Call(big.data(), len, &again) != PLX_S_OK || again > len) return false;
    big.resize(again);
    Value = std::move(big);
    return true;
  }
  if (r != PLX_S_OK) return false;
  Value.assign(buf, std::min(len, kFirst));
  return true;
}

}  // namespace

bool DataProviderTryGetString(IPLXStringProvider *Provider, std::int32_t ID, std::string &Value) {
  return TryGet<char>(Provider, Value, [&](char *B, std::uint32_t Max, std::uint32_t *Len) {
    return Provider->lpVtbl->GetString(Provider, ID, B, Max, Len);
  });
}

bool DataProviderTryGetStringW(IPLXStringProvider *Provider, std::int32_t ID, std::u16string &Value) {
  return TryGet<char16_t>(Provider, Value, [&](char16_t *B, std::uint32_t Max, std::uint32_t *Len) {
    return Provider->lpVtbl->GetWidestring(Provider, ID, B, Max, Len);
  });
}

std::string DataProviderGetString(IPLXStringProvider *Provider, std::int32_t ID) {
  std::string v;
  return DataProviderTryGetString(Provider, ID, v) ? v : std::string();
}

std::u16string DataProviderGetStringW(IPLXStringProvider *Provider, std::int32_t ID) {
  std::u16string v;
  return DataProviderTryGetStringW(Provider, ID, v) ? v : std::u16string();
}
