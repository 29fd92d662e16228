#pragma once
// A contact of an address book (TAddressItem): names, e-mail addresses, the
// numbered stored attributes 0..65, options, memberships and the three large
// values (photo, certificate, vCard). Every other part of the program reads
// and writes contact data through the numbered field scheme of GetIdxAttr and
// SetIdxAttr: 0..65 the stored texts, negative numbers the built-in fields.

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addrbook/addrbook_plugins.h"
#include "addrbook/address_group.h"
#include "addrbook/book_entry.h"
#include "foundation/string_container.h"

class TAddressBook;

// Options of a contact (bit numbers of fOptions).
enum TAItemOption : std::uint8_t {
  aioFavourite = 0,
  aioDeleted = 1,
  aioHidden = 2,
  aioFlagged = 3,
  aioSex_Male = 4,
  aioSex_Female = 5,
  aio_Template = 6,
  aio_Reply = 7,
  aio_Forward = 8,
  aio_Charset = 9,
  aio_BCCSecondary = 10,
  aioNoName = 11,
  aio_NoSex = 12,
  aio_SexOther = 13,
};
constexpr std::uint16_t AioBit(TAItemOption O) { return static_cast<std::uint16_t>(1u << O); }

enum TSex : std::uint8_t { sexUnknown, sexMale, sexFemale, sexNone, sexOther };

enum TDisplayNameType : std::int32_t { dntUser, dntFull, dntFullSuffix, dntLastFull, dntFullSimple, dntFirstLast };

// The display name of the name parts in the form of a display-name type
// ("Prefix First Middle Last, Suffix", ..., "First Last"; blanks around the
// parts dropped, no separator beside an empty part); empty for dntUser.
std::u16string ComposeDisplayName(const std::u16string &Prefix, const std::u16string &First,
                                  const std::u16string &Middle, const std::u16string &Last,
                                  const std::u16string &Suffix, int Type);

// What QuickSearch looks at.
enum TABQSearchOption : std::uint8_t { aqsSourceUpper = 1, aqsName = 2, aqsMainEmail = 4, aqsEmails = 8, aqsCompany = 16 };

// Built-in fields of the scheme.
namespace afield {
constexpr int Name = -1, FirstName = -2, LastName = -3, MiddleName = -4, Groups = -5, Favourite = -6, Handle = -7,
              MainIndex = -8, Sex = -9, Templates = -10, BccSecondary = -11, DisplayNameAs = -12, Domain = -31,
              TimeStamp = -32, BodyEnd = -90, PhotoPos = -91, CertPos = -92, HasTemplate = -93, VCardPos = -94,
              AllEmails = -99, MainEmail = -100, SecondEmail = -101;
constexpr int FirstAttr = 0, LastAttr = 65;
// Stored attributes with a fixed meaning used by the book itself.
constexpr int ServerLocation = 48, CloudHandle = 51;
// The entity tag of the stored server version, and when it was downloaded (UTC, "yyyymmddThhmmssZ").
constexpr int CloudEtag = 63, CloudDownloaded = 64;
// The digest of the card the server refused last: that card is not sent again unchanged.
constexpr int CloudRefused = 61;
}  // namespace afield

// A contact column of the grids: its width, field number and kind.
enum TAAttrType : std::uint8_t { taaString, taaMultiLine, taaName, taaEmail, taaDate, taaFile, taaCheck, taaGroup };
struct TAddressAttr {
  std::int32_t Width = 0;
  std::int32_t Index = 0;
  TAAttrType XType = taaString;
  // The kind of a field's column.
  static TAAttrType TypeOfField(int Index);
  std::unique_ptr<TAddressAttr> Copy() const { return std::make_unique<TAddressAttr>(*this); }
};

class TCertWrapperSource;

class TAddressItem : public TBookEntry {
public:
  explicit TAddressItem(TAddressBook *AOwner = nullptr);
  ~TAddressItem() override;
  TAddressItem(const TAddressItem &) = delete;
  TAddressItem &operator=(const TAddressItem &) = delete;

  int ObjectID() const override { return kBookEntryContact; }
  int ExpansionSize() const override { return 128; }

  // The field scheme.
  std::u16string GetIdxAttr(int Idx);
  void SetIdxAttr(int Idx, const std::u16string &Value);
  std::u16string GetStrItem(int Idx) override { return GetIdxAttr(Idx); }
  void SetStrItem(int Idx, const std::u16string &Value) override { SetIdxAttr(Idx, Value); }

  // E-mail list. EmailCount is at least 1, so index 0 of an empty contact reads as empty text.
  int EmailCount() const;
  std::u16string GetIdxEmail(int Idx) const;
  void SetIdxEmail(int Idx, const std::u16string &Value);
  // Appends the trimmed address (registered in the book's index); -1 for a blank one.
  int AddEmail(const std::u16string &Address);
  void ClearEmails();
  std::u16string MainEmail() const { return GetIdxEmail(fMainEmail); }
  void SetMainEmail(const std::u16string &Value);
  int MainEmailIndex() const { return fMainEmail; }
  void SetMainEmailIndex(int Value);
  // Every address followed by CR LF.
  std::u16string EmailText() const;
  const std::vector<std::u16string> &Emails() const { return fEmails; }

  // Names.
  const std::u16string &Name() const { return fCurName; }
  // Stores the display name; fills empty name parts from it unless aioNoName.
  void SetName(const std::u16string &Value);
  const std::u16string &Handle() const { return fHandle; }
  // Renames the handle in the book (may raise EAddrBookDuplicate), then stores it.
  void SetHandle(const std::u16string &Value);
  TSex Sex() const;
  void SetSex(TSex Value);
  bool HasOption(TAItemOption O) const { return (fOptions & AioBit(O)) != 0; }
  void SetOption(TAItemOption O, bool On);
  // Prefix, first, middle, last name and suffix, the empty ones skipped.
  std::u16string FullName();

  // Templates (attributes 23, 24, 25).
  std::u16string NewTemplateW() { return Attr(23); }
  std::u16string ReplyTemplateW() { return Attr(24); }
  std::u16string ForwardTemplateW() { return Attr(25); }
  void SetNewTemplateW(const std::u16string &V) { SetAttr(23, V); }
  void SetReplyTemplateW(const std::u16string &V) { SetAttr(24, V); }
  void SetForwardTemplateW(const std::u16string &V) { SetAttr(25, V); }
  bool HasTemplate() const;

  // Birthday (attribute 26, eight digits year, month, day). Get: false when
  // there is none; a text that does not read raises, naming the contact.
  bool GetBirthday(TSystemTime &Birthday);
  // Year 0 clears it.
  void SetBirthday(const TSystemTime &Birthday);

  // Texts for lists and message headers (a negative index: the main address).
  std::u16string EmailNameRFC() override;
  std::u16string EmailNameDisplay() override;
  std::u16string EmailAddressRFC(int Idx) override;
  std::u16string EmailAddressDisplay(int Idx) override;

  // Large values: Photo, certificate and vCard. Get: the bytes in memory,
  // else those read from the book at the position. Set (none clears): with
  // a book stored in the book's large-value area and the contact written.
  enum TLargeKind : std::uint8_t { lvPhoto, lvCert, lvVCard };
  std::optional<std::string> LargeValue(TLargeKind K);
  void SetLargeValue(TLargeKind K, const std::optional<std::string> &Data);
  // Frees the bytes in memory (only for a contact with a book, which can read them again).
  void ReleaseLargeValue(TLargeKind K);
  bool HasLargeValue(TLargeKind K) const;
  std::int64_t LargeValuePos(TLargeKind K) const { return fLarge[K].Pos; }
  std::optional<std::string> Photo() { return LargeValue(lvPhoto); }
  std::optional<std::string> Cert() { return LargeValue(lvCert); }
  std::optional<std::string> VCard() { return LargeValue(lvVCard); }
  bool HasPhoto() const { return HasLargeValue(lvPhoto); }
  bool HasCert() const { return HasLargeValue(lvCert); }
  bool HasVCard() const { return HasLargeValue(lvVCard); }
  // The photo for the caller to keep: a copy of the one in memory, or the one
  // read from the book just now, which the contact then does not keep.
  std::optional<std::string> GivePhotoAway();
  // Stores the large values held in memory in Book's large-value area and keeps their positions.
  void StoreLargeValuesIn(TAddressBook &Book);
  // The certificate with its subjects (30), e-mails (31), issuers and serials (32) and key identifiers (34).
  void SetCerts(const std::optional<std::string> &Cert, const std::u16string &Subjects, const std::u16string &KeyIDs,
                const std::u16string &IssuersSerials, const std::u16string &Emails);
  // The same with 8-bit texts, each byte widened.
  void SetCertsA(const std::optional<std::string> &Cert, const std::string &Subjects, const std::string &KeyIDs,
                 const std::string &IssuersSerials, const std::string &Emails);

  // Copies Source into this contact and writes it when anything changed; answers the number of changes.
  // Without LargeValues the photo, certificate and vCard stay as they are.
  int Assign(TAddressItem &Source, bool LargeValues = true);
  // Addresses, attributes 0..28 and the name fields -4..-1 equal.
  bool Equal(TAddressItem &Other);
  // Options: TABQSearchOption bits.
  bool QuickSearch(const std::u16string &Text, unsigned Options);

  // The record body: fields -12..-6, -4..-1, 0..65, -99, -100, -91, -92, -94, then -90.
  void SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) override;
  void LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) override;

  // The contact's plug-in object, made on first request.
  std::shared_ptr<IPLXAddrBookContact> PlxIntf();

  TAddressBook *Owner() const { return fOwner; }
  bool InGroup(int Slot) const { return fGroups.test(static_cast<std::size_t>(Slot & 255)); }

  // Fields the book and the groups keep up.
  TAddressBook *fOwner = nullptr;
  std::uint16_t fOptions = 0;
  std::u16string fFirstName, fLastName, fMiddleName, fHandle, fCurName;
  std::int32_t fMainEmail = 0;
  std::int32_t fDisplayNameAs = dntUser;
  std::bitset<256> fGroups;
  bool Fresh = false;
  // Groups an importer wants the contact to join once it is in a book.
  std::vector<std::unique_ptr<TAddressGroup>> GroupsToAdd;

private:
  struct TLargeValue {
    std::int64_t Pos = 0;
    std::optional<std::string> Data;
  };
  std::u16string Attr(int Idx);
  void SetAttr(int Idx, const std::u16string &V);
  std::u16string FlagText(TAItemOption O) const;
  void SetFlagText(TAItemOption O, const std::u16string &V);
  std::u16string GroupHandles();
  void SetGroupHandles(const std::u16string &Text);
  void ReplaceEmails(const std::u16string &Text);
  void RegisterEmails();
  void DeregisterEmails();

  TStringContainer fAttrs;             // attributes 0..65 as UTF-8
  std::vector<std::u16string> fEmails;
  TLargeValue fLarge[3];
  std::shared_ptr<IPLXAddrBookContact> fPlxIntf;
};

// Adds the certificates of Data (DER, PEM, PKCS#7 or PKCS#12; never a
// private key) to the contact's own store, with the texts of fields 30, 31,
// 32 and 34; a store that needs a password asks through Source (none: not
// taken). Raises when Data holds no certificate.
void AddContactCertificates(TAddressItem &C, const std::string &Data, TCertWrapperSource *Source);
