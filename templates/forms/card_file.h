#pragma once
// Card files: fill-in forms that an issuer designs and hands out. A form is
// kept, sent and loaded as one MIME entity of type multipart/x-cardfile: an
// options part, the form's HTML page, an optional output template and one
// part per parameter (form field).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/streams.h"

class TCardFileLink;
class TMailSecurityObject;
class TUser;

// Values of a form (TCardFile).
namespace card_id {
constexpr std::int32_t Name = 1, Issuer = 3, FormSMIME = 4, FormPGP = 5, FormSigned = 6, FormEncrypted = 7,
                       HtmlFormat = 8, Html = 9, SMIME = 10, PGP = 11, Sign = 12, Encrypt = 13, MimeOutput = 14,
                       OutputType = 15, AttachForm = 16, Charset = 17, EditRecipients = 18, OutputTypeHash = 19,
                       AttachFormHash = 20, Template = 21, UseTemplate = 22, Readers = 23, DecryptedSigned = 24,
                       DontCreateMessage = 26, ReadOnly = 27, Contents = 28, VarScope = 29, Lists = 30,
                       ListsData = 31, ConfirmNotify = 32, RecipientCount = 9999, Recipient0 = 10000;
}  // namespace card_id

// Values of a parameter (TCardFileParam).
namespace card_param_id {
constexpr std::int32_t Name = 1, Format = 2, HasMin = 3, Min = 4, HasMax = 5, Max = 6, Default = 7, FormatHash = 8,
                       Mandatory = 9, External = 10, ExValName = 11, DefaultValue = 13, InternData = 14,
                       CspScope = 15, CLoadFrom = 16, CSavePartO = 17, SpScope = 18, LoadFrom = 19, SavePartO = 20,
                       CCalcK = 21, SCalcK = 22, CDecimal = 23, SDecimal = 24;
}  // namespace card_param_id

// One parameter (form field) of a form.
class TCardFileParam : public TDataContainer {
public:
  const char *ClassName() const override { return "TCardFileParam"; }
};

class TCardFile : public TDataContainer {
public:
  TCardFile();
  ~TCardFile() override;
  const char *ClassName() const override { return "TCardFile"; }

  // The account whose keys and settings are used (not owned); may be null.
  TUser *User = nullptr;
  // The signature objects taken out of a signed form when it was loaded.
  std::vector<std::unique_ptr<TMailSecurityObject>> SObjects;

  // Replaces the whole form by the container read from S. A malformed
  // container raises Exception; an oversized one is refused the same way.
  // A form protected with S/MIME is read through the account's security
  // objects: an encrypted one is decrypted (EAbort when none of the
  // account's keys opens it); of a signed one only the signed parts are
  // read and its signatures move to SObjects.
  bool LoadFromStream(TStream &S) override;
  // Writes the container. A form to be protected that cannot be raises
  // EAbort (after telling the user why) and writes nothing. S/MIME signs
  // and/or encrypts the plain container through the S/MIME back end.
  void SaveToStream(TStream &AStream) override;
  // The plain container, whatever the protection values say.
  void SaveUnencrypted(TStream &AStream);
  // Saves into memory and keeps the bytes as the contents (value 28).
  bool SaveToContents();
  bool LoadFromString(const std::string &S);
  // False on any failure.
  bool LoadFromFileW(const std::u16string &FNameW);

  // The parameters in case-insensitive name order; names differing only in
  // case are one parameter.
  int ParamCount() const { return static_cast<int>(fParams.size()); }
  TCardFileParam *Param(int Idx) const { return fParams[static_cast<std::size_t>(Idx)].get(); }
  TCardFileParam *FindParam(const std::u16string &Name) const;
  // The named parameter, added when missing.
  TCardFileParam *AddParam(const std::u16string &Name);
  void ClearParams() { fParams.clear(); }

  // The format hash of the parameter, or all bits set when there is none.
  std::uint32_t GetParamType(const std::u16string &Name) const;
  // The parameter's value is a file to attach.
  bool IsAttachField(const std::u16string &Name) const;

  // Fills a stored-form record from the form.
  void SetInfoToCartFileLink(TCardFileLink &C);
  // From the "Lists" value: 1 the names, 2 the scopes, 3 "name ; scope".
  std::vector<std::u16string> GetListsT(int ty);
  std::vector<std::u16string> GetListsName() { return GetListsT(1); }
  std::vector<std::u16string> GetListsScope() { return GetListsT(2); }

  // Bounds on what a container read from outside may hold.
  static constexpr std::int64_t kMaxContainerSize = 16 << 20;
  static constexpr int kMaxParams = 2000;
  static constexpr std::size_t kMaxListsData = 4 << 20;

private:
  void LoadContainer(const std::string &Data, int Layer);
  void ReadOptions(const std::string &Body);
  void ReadParam(class TRFCMessagePart &Part, const std::string &Body);

  std::vector<std::unique_ptr<TCardFileParam>> fParams;
};
