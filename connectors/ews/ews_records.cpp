#include "connectors/ews/ews_records.h"

#include <algorithm>
#include <limits>

#include "platform/utf.h"

namespace ews {
namespace {

[[noreturn]] void Fail(std::u16string_view Record, const std::u16string &Why) {
  throw EEwsRecordError(std::u16string(Record) + u"\r\n" + Why);
}

// A decimal number with an optional sign, in the range of Min..Max.
std::int64_t ParseNumber(std::u16string_view Record, std::u16string_view S, std::int64_t Min, std::int64_t Max) {
  std::size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == u'-' || S[I] == u'+')) Negative = S[I++] == u'-';
  if (I == S.size()) Fail(Record, u"'" + std::u16string(S) + u"' is not a valid integer value");
  std::uint64_t V = 0;
  for (; I < S.size(); ++I) {
    if (S[I] < u'0' || S[I] > u'9' || V > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
      Fail(Record, u"'" + std::u16string(S) + u"' is not a valid integer value");
    V = V * 10 + static_cast<std::uint64_t>(S[I] - u'0');
  }
  const std::uint64_t Limit = Negative ? static_cast<std::uint64_t>(-(Min + 1)) + 1 : static_cast<std::uint64_t>(Max);
  if (V > Limit) Fail(Record, u"'" + std::u16string(S) + u"' is not a valid integer value");
  return Negative ? static_cast<std::int64_t>(0 - V) : static_cast<std::int64_t>(V);
}

std::int32_t ParseInt32(std::u16string_view Record, std::u16string_view S) {
  return static_cast<std::int32_t>(
      ParseNumber(Record, S, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

class TFields {
public:
  TFields(std::u16string_view Record) : fRecord(Record), fLines(SplitEwsRecord(Record)) {}
  const std::u16string &operator[](std::size_t I) const {
    if (I >= fLines.size())
      Fail(fRecord, u"List index out of bounds (" + Utf8ToUtf16(std::to_string(I)) + u")");
    return fLines[I];
  }
  std::size_t Count() const { return fLines.size(); }

private:
  std::u16string_view fRecord;
  std::vector<std::u16string> fLines;
};

bool IsMultiLineProperty(const std::u16string &Name) {
  return Name == u"body" || Name == u"headers" || Name == u"times" || Name == u"attachments";
}

}  // namespace

std::vector<std::u16string> SplitEwsRecord(std::u16string_view Text) {
  if (const std::size_t Nul = Text.find(u'\0'); Nul != std::u16string_view::npos) Text = Text.substr(0, Nul);
  std::vector<std::u16string> Fields;
  std::size_t Start = 0;
  for (std::size_t I = 0; I <= Text.size(); ++I) {
    const bool End = I == Text.size();
    if (!End && Text[I] != u'\r' && Text[I] != u'\n') continue;
    if (I > Start) Fields.emplace_back(Text.substr(Start, I - Start));
    else if (!End && I > 0 && Text[I - 1] == u'\n' && Text[I] == u'\r') Fields.emplace_back();
    Start = I + 1;
  }
  return Fields;
}

TEwsItemInfo::TEwsItemInfo(void *AOriginalObject, std::u16string_view Record)
    : POriginalObject(AOriginalObject), original(Record) {
  const TFields F(Record);
  accountKey = F[0];
  tip = F[1];
  parentKey = F[2];
  myKey = F[3];
  operation = F[4] == u"Delete" ? EwsSerializeOperationDelete : EwsSerializeOperationAddReplace;
  // A mail record cut short after its operation names a mail whose waiting
  // records are to be dropped.
  if (tip == u"Mails" && F.Count() < 6) {
    isNull = true;
    return;
  }
  if (tip == u"Roots" || tip == u"Folders" || tip == u"Mails") {
    displayName = F[5];
    const std::u16string &Counters = F[6];
    if (tip == u"Mails") {
      Hint = Counters;
    } else {
      std::u16string_view C = Counters;
      if (const std::size_t Plus = C.find(u'+'); Plus != std::u16string_view::npos) {
        SubFoldersCount = ParseInt32(Record, C.substr(0, Plus));
        C.remove_prefix(Plus + 1);
      }
      if (const std::size_t Slash = C.find(u'/'); Slash != std::u16string_view::npos) {
        UnreadCount = ParseInt32(Record, C.substr(0, Slash));
        TotalCount = ParseInt32(Record, C.substr(Slash + 1));
      } else if (!C.empty()) {
        TotalCount = ParseInt32(Record, C);
      }
    }
    bold = F[7] == u"1";
    std::u16string_view Type = F[8];
    if (const std::size_t Slash = Type.find(u'/'); Slash != std::u16string_view::npos) {
      folderType = static_cast<std::int8_t>(ParseNumber(Record, Type.substr(Slash + 1), -128, 127));
      Type = Type.substr(0, Slash);
    }
    objectType = static_cast<std::int16_t>(ParseNumber(Record, Type, -32768, 32767));
    changeKey = F[9];
  } else if (tip == u"Body" || tip == u"Attachment") {
    if (F.Count() < 6) {
      isNull = true;
      return;
    }
    if (IsMultiLineProperty(myKey)) {
      for (std::size_t I = 5; I < F.Count(); ++I) displayName += F[I] + u"\r\n";
    } else {
      displayName = F[5];
    }
  }
}

TEwsStatistics ParseEwsStatistics(std::string_view Kind, std::u16string_view Record) {
  TEwsStatistics S;
  if (Kind == "items") S.Kind = TEwsStatistics::skItems;
  else if (Kind == "finishedThreadFolder") S.Kind = TEwsStatistics::skFinishedThread;
  else return S;
  const TFields F(Record);
  S.FolderName = F[0];
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min(), Max = std::numeric_limits<std::int64_t>::max();
  if (S.Kind == TEwsStatistics::skItems) {
    S.Count = ParseInt32(Record, F[1]);
    const std::int32_t Threads = ParseInt32(Record, F[2]);
    for (std::size_t I = 3; I < F.Count() && S.Threads.size() < static_cast<std::size_t>(std::max(Threads, 0)); ++I)
      S.Threads.push_back(ParseNumber(Record, F[I], Min, Max));
    return S;
  }
  S.Threads.push_back(ParseNumber(Record, F[1], Min, Max));
  const std::u16string Time = F.Count() > 2 && !F[2].empty() ? F[2] : (F.Count() > 3 ? F[3] : std::u16string());
  if (!Time.empty()) S.NewestItem = ParseNumber(Record, Time, Min, Max);
  return S;
}

}  // namespace ews
