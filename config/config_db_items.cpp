#include "config/config_db_items.h"

#include <chrono>
#include <mutex>
#include <random>

#include "config/config_db_services.h"
#include "foundation/text_utils.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

std::uint32_t RandomBelow(std::uint32_t Limit) {
  static std::mutex m;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return std::uniform_int_distribution<std::uint32_t>(0, Limit - 1)(gen);
}

}  // namespace

// ---- header fields ------------------------------------------------------------------------

std::u16string BuiltInHeaderDisplayName(int Kind) {
  static const char16_t *const kNames[] = {
      u"From:",     u"Reply-To:", u"X-Sender", u"Organisation:", u"To:",       u"CC:",
      u"BCC:",      u"Subject:",  u"Mailer",   u"Created",       u"Received",  u"Comments:",
      u"Message ID", u"Matter",   u"Follow up:", u"Return-Path:", nullptr,     nullptr,
      u"Tags",      u"Link to entire text"};
  if (Kind < 0 || Kind >= static_cast<int>(std::size(kNames)) || kNames[Kind] == nullptr) return {};
  return kNames[Kind];
}

std::u16string TRFCHeader::GetDisplayNameW() {
  std::u16string name;
  if (!GetBool(rhUserMade) && HasIndex(rhKind)) name = BuiltInHeaderDisplayName(GetInt(rhKind));
  if (name.empty()) name = GetWStr(rhDisplayName);
  if (name.find(u':') == std::u16string::npos) name += u':';
  return name;
}

// ---- view modes ---------------------------------------------------------------------------

void TViewMode::Assign(const TObject *O) {
  TStoredConfigItem::Assign(O);
  fCheckedID = false;
}

std::string TViewMode::MakeUniqueID(const std::string &AName) {
  const auto tick = static_cast<std::uint32_t>(GetTickCount64());
  const std::uint32_t n = (RandomBelow(0x7FFFFFFFu) ^ tick) & 0x7FFFFFFFu;
  return AName + std::to_string(n);
}

std::string TViewMode::UniqueID() {
  if (!fCheckedID) {
    fCheckedID = true;
    if (GetAStr(vmUniqueID).empty()) {
      SetAStr(vmUniqueID, MakeUniqueID(Utf16ToUtf8(Name())));
      if (Storage != nullptr && StoredID != DCS_NO_ID && StoredID != 0) SaveChanges();
    }
  }
  return GetAStr(vmUniqueID);
}

void GetDefaultColumnSetup(int ThreadBy, int &SortBy, std::vector<int> &Columns) {
  switch (ThreadBy) {
    case 1:
    case 5:
      SortBy = 4;
      Columns = {4, 1, 7, 8, 14, 2, 6, 10, 11, 5, 9};
      break;
    case 2:
      SortBy = 4;
      Columns = {4, 7, 8, 14, 1, 2, 3, 6, 5, 9};
      break;
    case 3:
      SortBy = 2;
      Columns = {2, 1, 7, 8, 14, 3, 4, 6, 5, 9};
      break;
    case 4:
      SortBy = 3;
      Columns = {3, 1, 7, 8, 14, 2, 4, 6, 5, 9};
      break;
    default:
      SortBy = 6;
      Columns = {1, 7, 8, 14, 2, 3, 4, 6, 5, 9};
      break;
  }
}

int DefaultColumnWidth(int Column) {
  static const int kWidths[] = {0, 26, 100, 100, 150, 80, 80, 24, 24, 70, 40, 40, 24, 150, 24, 40, 150, 150};
  return Column > 0 && Column < static_cast<int>(std::size(kWidths)) ? kWidths[Column] : 0;
}

void TViewMode::SetDefaultColumns(int ThreadBy) {
  int sortBy = 0;
  std::vector<int> cols;
  GetDefaultColumnSetup(ThreadBy, sortBy, cols);
  const std::int32_t b = ThreadingBase(ThreadBy);
  SetInt(b + 1, sortBy);
  SetInt(b + 2, static_cast<std::int32_t>(cols.size()));
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const std::int32_t at = b + 6 * static_cast<std::int32_t>(c);
    SetInt(at + 6, cols[c]);
    SetInt(at + 7, DefaultColumnWidth(cols[c]));
    // Type byte: 3 for the two date columns and the size column.
    SetInt(at + 8, cols[c] == 5 || cols[c] == 6 || cols[c] == 9 ? 3 : 0);
  }
}

// ---- message-list tabs --------------------------------------------------------------------

TMessageListTab::TMessageListTab() { SetInt(mtNotSet, -1); }

void TMessageListTab::SetNameW(const std::u16string &V) {
  SetWStr(mtName, V);
  SetAStr(mtOldName, Utf16ToUtf8(V));
}

std::u16string TMessageListTab::DisplayNameW() {
  std::u16string name = GetWStr(mtName);
  if (name.empty()) name = GetWStr(mtOldName);
  if (!name.empty()) return name;
  switch (ID()) {
    case 0: return u"All";
    case 1: return u"Unread";
    case 2: return u"Flagged";
    case 3: return u"Parked";
    case 5: return u"Virtual";
    case 4: {
      std::optional<std::u16string> group = ConfigDBNeighbours().FindColorGroupNameOrDefault(GetDword(mtColor));
      return group ? *group : std::u16string(u"Coloured");
    }
    default: return {};
  }
}

std::u16string TMessageListTab::FilterText() {
  static const char16_t *const kFlags[] = {u"u", u"f", u"rp", u"urp", u"p", u"a"};
  std::u16string text;
  if (GetBool(mtStatusOn))
    for (int i = 0; i < 6; ++i)
      if (GetBool(mtStatusOn + 1 + i)) text += std::u16string(1, u'\x01') + kFlags[i];
  if (GetBool(mtTextOn)) {
    if (!text.empty()) text += u"\x01\x01";
    text += GetWStr(mtText);
  }
  return text;
}

bool TMessageListTab::EqualFolderTab(TMessageListTab *Other) {
  if (Other == nullptr || Other->ID() != ID()) return false;
  switch (ID()) {
    case 4: return GetDword(mtColor) == Other->GetDword(mtColor);
    case 7: return GetInt64(mtIdent1) == Other->GetInt64(mtIdent1) && GetInt64(mtIdent2) == Other->GetInt64(mtIdent2);
    case 9:
      return GetInt64(mtFolder1) == Other->GetInt64(mtFolder1) || GetInt64(mtFolder2) == Other->GetInt64(mtFolder2);
    default: return true;
  }
}

std::int64_t TMessageListTab::UID() {
  std::int64_t uid = GetInt64(mtUID);
  if (uid != 0) return uid;
  // Now as a file time (100 ns units since 1601) with a random number OR-ed in.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t fileTime =
      std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10 + 116444736000000000LL;
  uid = fileTime | static_cast<std::int64_t>(RandomBelow(0x80000000u));
  SetInt64(mtUID, uid);
  if (Storage != nullptr) SaveChanges();
  return uid;
}

std::uint32_t TMessageListTab::Color() { return HasIndex(mtColor) ? GetDword(mtColor) : 0x20000000u; }

std::unique_ptr<TMessageListTab> TOldMLTab::ConvertToNew() {
  auto tab = std::make_unique<TMessageListTab>();
  tab->TDataContainer::Assign(this);
  return tab;
}

// ---- viewer profiles, tags ----------------------------------------------------------------

void TMsgViewerProfile::Assign(const TObject *O) {
  TStoredConfigItem::Assign(O);
  fCharsets.clear();
}

void TMsgViewerProfile::SetCharsets(const std::string &V) {
  SetAStr(332, V);
  fCharsets.clear();
}

bool TMsgViewerProfile::OKCharset(const std::string &ACharset) {
  if (fCharsets.empty()) {
    fCharsets = "\x01";
    std::string name;
    for (char c : GetAStr(332) + " ") {
      if (c == ' ' || c == ',' || c == ';') {
        if (!name.empty()) fCharsets += UpperCaseAsciiA(name) + "\x01";
        name.clear();
      } else {
        name += c;
      }
    }
  }
  if (ACharset.empty()) return false;
  return fCharsets.find("\x01" + UpperCaseAsciiA(ACharset) + "\x01") != std::string::npos;
}

TTagLabel::TTagLabel() {
  SetInt(1708, 0x20000000);
  SetDword(1721, 0x20000000u);
}

TConfigTagColors::TConfigTagColors() {
  SetInt(5100, 0xF0CAA6);
  SetInt(5101, 0xC0DCC0);
  SetInt(5102, 0xFFFFFF);
  SetInt(5103, 0);
}

// ---- factory ------------------------------------------------------------------------------

std::unique_ptr<TStoredConfigItem> NewConfigItem(std::uint32_t ATypeWord) {
  switch (ATypeWord & 0xFF00u) {
    case 0x0200: return std::make_unique<TRFCHeader>();
    case 0x1300: return std::make_unique<TMLVColor>();
    case 0x0000: return std::make_unique<TConfigBlock>();
    case 0x1400: return std::make_unique<TViewMode>();
    case 0x2500: return std::make_unique<TMessageListTab>();
    case 0x1500: return std::make_unique<TOldMLTab>();
    case 0x1600: return std::make_unique<TCardFileLink>();
    case 0x1700: return std::make_unique<TMsgListStoredFilter>();
    case 0x2000: return std::make_unique<TConfirmationStorage>();
    case 0x2100: return std::make_unique<TMiscOptions>();
    case 0x2200: return std::make_unique<TMsgViewerProfile>();
    case 0x2300: return std::make_unique<TSpellerConfigBlock>();
    case 0x2400: return std::make_unique<TConfigFolderSets>();
    case 0x2600: return std::make_unique<TOldMLTabsConverted>();
    case 0x2700: return std::make_unique<TTagLabel>();
    case 0x2800: return std::make_unique<TConfigTagColors>();
    case 0x2900: return std::make_unique<TMsgHunterProfile>();
    case 0x2A00: return std::make_unique<TScreenProfile>();
    default: return nullptr;
  }
}

TConfigDBNeighbours &ConfigDBNeighbours() {
  static TConfigDBNeighbours hooks;
  return hooks;
}
