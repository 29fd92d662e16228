#pragma once
// The texts QR codes carry for links, phone numbers, messages, contacts,
// places and Wi-Fi access, and the tests that pick a kind for a selected text.

#include <string>
#include <string_view>

namespace qr {

// Nothing but the text: for "Generate QR Code" on a selection.
bool IsNonEmptyText(std::u16string_view Text);
// The tests below trim the text first.
bool IsURLText(std::u16string_view Text);
bool IsEmailText(std::u16string_view Text);
bool IsPhoneText(std::u16string_view Text);

std::u16string UrlPayload(std::u16string_view Url);
std::u16string EmailPayload(std::u16string_view Address);
// "TEL:" with only the "+" and the digits of the number.
std::u16string PhonePayload(std::u16string_view Number);
std::u16string VCardPayload(std::u16string_view First, std::u16string_view Last, std::u16string_view Phone,
                            std::u16string_view Site, std::u16string_view Org, std::u16string_view Email);
std::u16string BookmarkPayload(std::u16string_view Url, std::u16string_view Title);
std::u16string SendEmailPayload(std::u16string_view To, std::u16string_view Subject, std::u16string_view Body);
std::u16string SmsPayload(std::u16string_view Phone, std::u16string_view Message);

struct TMeCardFields {
  std::u16string First, Last, Phone, VideoCall, Email, Url, Note, Birthday, Address, District, City, Zip, Country;
};
std::u16string MeCardPayload(const TMeCardFields &F);
std::u16string GeoPayload(std::u16string_view Name, std::u16string_view Latitude, std::u16string_view Longitude);
// Type is the network type as chosen or typed ("WEP", "WPA" or another text, used as given).
std::u16string WiFiPayload(std::u16string_view Ssid, std::u16string_view Password, std::u16string_view Type);

// A field value of a WIFI, MECARD or MEBKM payload with "\", ";", ",", ":"
// and the double quote escaped by a backslash, so that scanners do not read
// them as the end of the field.
std::u16string EscapeFieldValue(std::u16string_view Value);

}  // namespace qr
