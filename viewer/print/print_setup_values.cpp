/*
 * Converts margins, alignments and profile ids into what a dialog shows and back, keeping no state
 * of its own. The conversions lose detail: margins are clamped and rounded, and an unknown
 * alignment becomes centre, which returns as alNone.
 */
#include "viewer/print/print_setup_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "viewer/print/print_settings.h"

namespace viewer {

std::u16string MarginFieldText(double Inches, int Unit) {
  double V = Unit == kUnitMillimetres ? Inches * 25.4 : Inches;
  if (!(V <= 99.99)) V = 99.99;  // also not a number
  if (V < 0) V = 0;
  // Rounded, not cut: 1 inch shows as 25.4000 mm, and reading the field back
  // gives the value it came from.
  const long long N = std::llround(V * 10000);
  char Buf[48];
  std::snprintf(Buf, sizeof Buf, "%02lld.%04lld", N / 10000, N % 10000);
  return Utf8ToUtf16(Buf);
}

double MarginFromField(const std::u16string &Text, int Unit) {
  const std::string S = Utf16ToUtf8(TrimW(Text));
  double V = 1;
  const char *End = S.data() + S.size();
  auto [P, Ec] = std::from_chars(S.data(), End, V);
  // The whole text must be a number. from_chars takes a decimal point whatever the locale, so
  // "1,5" stops at the comma and gives 1.
  if (S.empty() || Ec != std::errc() || P != End || !std::isfinite(V)) V = 1;
  return Unit == kUnitMillimetres ? V / 25.4 : V;
}

int AlignmentChoice(std::int32_t NumAlign) { return NumAlign == alLeft ? 0 : NumAlign == alRight ? 2 : 1; }

std::int32_t NumAlignOfChoice(int Choice) { return Choice == 0 ? alLeft : Choice == 2 ? alRight : alNone; }

std::vector<TProfileEntry> ViewerProfileEntries() {
  std::vector<TProfileEntry> L{{u"<Current Profile>", kCurrentViewerProfile}, {u"<Generic Profile>", kGenericViewerProfile}};
  if (TConfigDB *DB = GetConfigDB())
    for (int i = 0; i < DB->ViewProfileCount(); ++i)
      if (TMsgViewerProfile *P = DB->GetViewProfile(i)) {
        const std::int32_t Id = static_cast<std::int32_t>(P->StoredID);
        std::u16string Name = P->NameW();
        if (Name.empty()) Name = u"VP #" + Utf8ToUtf16(std::to_string(Id));
        L.push_back({Name, Id});
      }
  return L;
}

int ProfileEntryIndex(const std::vector<TProfileEntry> &List, std::int32_t Id) {
  for (std::size_t i = 0; i < List.size(); ++i)
    if (List[i].Id == Id) return static_cast<int>(i);
  // The id of a deleted profile lands on the first entry, the current profile.
  return 0;
}

}  // namespace viewer
