#pragma once
// The vObject text parser: text in the vCard/vCalendar block syntax (blocks
// opened by BEGIN and closed by END lines, holding "group.NAME;param:value"
// lines) fed as raw bytes in chunks of any size, into a tree of blocks
// holding properties. A property keeps its value as the raw bytes that stood
// after the colon (unfolded, still escaped, still in its transfer encoding)
// and decodes it only when asked. The same property class serves the writers
// of cards: callers set text, value lists or bytes and read the escaped form.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Options of a property, set from its parameters (or by a caller).
enum TVOItemOption : std::uint8_t {
  vioZeroOption, vioCustomCharset, vioEncodeB64, vioEncodeQP, vioImage, vioUTCOffset, vioWork, vioHome, vioPref,
  vioIsVoice, vioIsFax, vioIsCell, vioIsVideo, vioIsPager, vioIsText, vioIsCar, vioIsTextPhone, vioIsList,
  vioTypeFN, vioTypeNickname, vioTypePhoto, vioTypeAdr, vioTypeTel, vioTypeEmail, vioTypeImpp, vioTypeLang,
  vioTypeTZ, vioTypeGeo, vioTypeTitle, vioTypeRole, vioTypeLogo, vioTypeOrg, vioTypeRelated, vioTypeCategories,
  vioTypeNote, vioTypeSound, vioTypeUrl, vioTypeKey, vioTypeFBUrl, vioTypeCaladruri, vioTypeCaluri,
  vioTypeDomestic, vioTypeIntl, vioTypeParcel, vioTypePostal, vioTypeInternet, vioAsText, vioAsUri, vioAsDate,
  vioAsTime, vioAsDateTime, vioAsDateAndOrTime, vioAsTimestamp, vioAsBoolean, vioAsInteger, vioAsFloat, vioAsset,
  vioAsLngTag, vioOptionCount
};
using TVOItemOptions = std::bitset<vioOptionCount>;

// One property.
class TVObjectItem {
public:
  const std::string &ID() const { return fID; }
  void SetID(std::string_view V);
  std::string Group;
  TVOItemOptions Options;
  std::int32_t Preference = 0;
  std::string CustomCharset;

  // Value bytes as they stood (or as a byte setter stored them).
  const std::string &Raw() const { return fValue; }
  void SetValueData(std::string_view Bytes);
  // The value as text: quoted-printable or base64 decoded, unescaped ("\n"
  // a line break), in the custom charset when vioCustomCharset is set.
  std::u16string Text() const;
  // Stores the text escaped (",", ";", "\" with a backslash, line breaks as "\n") as UTF-8.
  void SetText(std::u16string_view V);
  // The value split at ";" (at "," with vioIsList), unescaped and converted.
  int ValueCount() const;
  std::u16string GetValue(int Index) const;
  // Replaces the value by a list; true when some value is not empty.
  bool SetValues(const std::vector<std::u16string> &L);
  // The escaped UTF-8 form written to the wire.
  std::string UnparsedUTF8() const;
  // Whether the value must go out in base64; Has8bit: whether it holds bytes above 127.
  bool IsBinaryContent(bool &Has8bit) const;
  // The value in base64, 72 characters a line, lines after the first led by CR LF and a blank; CR LF after the last.
  std::string Base64Lines() const;
  // The decoded value bytes (base64 decoded; empty for quoted-printable).
  std::string ValueBytes() const;

  // Parameters as written (quotes removed), such as "TYPE=WORK".
  const std::vector<std::u16string> &Params() const { return fParams; }
  // Replaces the parameter of the same name, else appends.
  void AddParam(const std::u16string &P);
  // The first index from Start whose parameter begins with Prefix (ignoring
  // case); unless Prefix ends in "=", an "=" must follow it. -1 when none.
  int IndexOfParam(std::u16string_view Prefix, int Start = 0) const;
  std::vector<std::u16string> &MutableParams() { return fParams; }
  // Frees value, parameters and bytes; name and group stay.
  void Clear();

private:
  void Split() const;
  std::string fID;
  std::string fValue;
  mutable bool fSplit = false;
  mutable std::vector<std::u16string> fValues;
  bool fHasList = false;
  std::vector<std::u16string> fParams;
};

// One block.
class TVObject {
public:
  std::string VName;  // upper-cased by the parser
  TVObject *VParent = nullptr;
  std::vector<std::unique_ptr<TVObject>> Children;
  std::vector<std::unique_ptr<TVObjectItem>> Items;

  TVObject *AddChild(std::unique_ptr<TVObject> C);
  TVObjectItem *AddItem(std::unique_ptr<TVObjectItem> I);
  // The first item from Start of that name (ignoring case), -1 when none.
  int IndexOfItem(std::string_view Name, int Start = 0) const;
  TVObjectItem *Find(std::string_view Name) const;
  // The first item of that name holding every option of Options, else a new one appended;
  // with Clear the item is cleared and its options become Options.
  TVObjectItem *FindOrAddItem(std::string_view Name, bool Clear, const TVOItemOptions &Options);
  void RemoveItems(std::string_view Name);
};

// A value longer than this is not kept: its top-level block is dropped and logged.
inline constexpr std::size_t kVObjectMaxValueSize = 16u * 1024u * 1024u;

class TVParser {
public:
  TVParser();
  // Parses Count bytes; may be called again with the next chunk (a line may
  // be split anywhere).
  void AddData(const char *Data, std::ptrdiff_t Count);
  void AddData(std::string_view Text) { AddData(Text.data(), static_cast<std::ptrdiff_t>(Text.size())); }
  // The nameless container of the top-level blocks; none before the first BEGIN.
  TVObject *Root() const { return fRoot.get(); }

private:
  enum TState {
    vpsStart, vpsStartGetBegin, vpsStartGetColon, vpsStartSkipToNextLine, vpsGetBeginValue, vpsGetEndValue,
    vpsStartGetAfterValue, vpsNewLine, vpsWaitCR, vpsWaitLF, vpsGetName, vpsGetParam, vpsGetQuotedParam, vpsGetValue
  };
  void Store(char C);
  void FinishName();
  void FinishParam();
  void StartItem();
  void FinishItem();
  void OpenBlock();
  void CloseBlock();
  bool SoftBreak() const;

  TState fState = vpsStart;
  std::unique_ptr<TVObject> fRoot;
  TVObject *fCurrent = nullptr;
  TVObjectItem *fItem = nullptr;
  std::string fName, fGroup, fCharset;
  std::vector<std::u16string> fParams;
  TVOItemOptions fOptions;
  std::int32_t fPref = 0;
  bool fEscapeNext = false;
  bool fOverflow = false;
  std::string fBuf;
};
