#pragma once
// The envelope recipients of an Outbox message that goes to fewer addresses
// than its header names (the copy of an encrypted message for one Bcc
// recipient), kept in the record's custom data: the tag line, then one
// address to a line. Sending uses this list in place of the header's.

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kEnvelopeRecipientsTag = "envelope-recipients\n";

inline std::string EnvelopeRecipientsData(const std::vector<std::string> &Recipients) {
  std::string out(kEnvelopeRecipientsTag);
  for (const std::string &r : Recipients) out += r + "\n";
  return out;
}

// The list of custom data that EnvelopeRecipientsData made; false (nothing
// changed) for other custom data or an empty list.
inline bool ParseEnvelopeRecipientsData(std::string_view Data, std::vector<std::string> &Recipients) {
  if (Data.substr(0, kEnvelopeRecipientsTag.size()) != kEnvelopeRecipientsTag) return false;
  std::vector<std::string> out;
  for (std::size_t at = kEnvelopeRecipientsTag.size(); at < Data.size();) {
    std::size_t end = Data.find('\n', at);
    if (end == std::string_view::npos) end = Data.size();
    if (end > at) out.emplace_back(Data.substr(at, end - at));
    at = end + 1;
  }
  if (out.empty()) return false;
  Recipients = std::move(out);
  return true;
}
