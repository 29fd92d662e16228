#pragma once
// The messages of the directory protocol (LDAP version 3): one class per
// protocol element, each writing itself as BER and reading itself back. The
// directory client builds its requests from them and hands every reply it
// receives as a decoded TLdapMessage; the search windows build their filters
// from the filter classes. TLDAPItem is a small attribute/value container
// for directory entries read from LDIF.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/ber_codec.h"

// Sub-filters nest at most this deep; a deeper filter does not decode.
constexpr int kLdapMaxFilterDepth = 64;

// ---- filters ----

class TLdapFilter : public TASN1Primitive {
public:
  // The context tag of the filter choice.
  virtual std::uint8_t GetTag() const = 0;
  bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) override {
    return SetDataAt(Data, Size, Position, 0);
  }
  std::string GetData() const override;
  // Decodes at nesting depth Depth (0 for a filter of its own).
  bool SetDataAt(const std::uint8_t *Data, std::size_t Size, std::size_t &Position, int Depth);

protected:
  virtual bool Primitive() const { return false; }
  virtual std::string Content() const = 0;
  virtual bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) = 0;
};

// The filter of the element at Position (context class, tags 0 to 9), null
// when it does not decode; Position moves past the element.
std::unique_ptr<TLdapFilter> DecodeLdapFilter(const std::uint8_t *Data, std::size_t Size, std::size_t &Position,
                                              int Depth = 0);

class TLdapComplexFilter : public TLdapFilter {
public:
  void AddFilter(std::unique_ptr<TLdapFilter> F) { fFilters.push_back(std::move(F)); }
  TLdapFilter *GetFilter(int Idx) const;
  int Count() const { return static_cast<int>(fFilters.size()); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) override;
  std::vector<std::unique_ptr<TLdapFilter>> fFilters;
};
class TLdapFilterAND : public TLdapComplexFilter {
public:
  std::uint8_t GetTag() const override { return 0; }
};
class TLdapFilterOR : public TLdapComplexFilter {
public:
  std::uint8_t GetTag() const override { return 1; }
};

class TLdapFilterNOT : public TLdapFilter {
public:
  std::uint8_t GetTag() const override { return 2; }
  TLdapFilter *Filter() const { return fFilter.get(); }
  void SetFilter(std::unique_ptr<TLdapFilter> F) { fFilter = std::move(F); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) override;

private:
  std::unique_ptr<TLdapFilter> fFilter;
};

class TLdapFilterSubstring : public TLdapFilter {
public:
  std::uint8_t GetTag() const override { return 4; }
  std::string Attribute;
  std::vector<std::string> fInitial, fAny, fFinal;
  void AddInitial(const std::string &S) { fInitial.push_back(S); }
  void AddAny(const std::string &S) { fAny.push_back(S); }
  void AddFinal(const std::string &S) { fFinal.push_back(S); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) override;
};

// An attribute and a value: equality, ordering and approximate match differ in the tag only.
class TLdapFilterAssertion : public TLdapFilter {
public:
  std::string Attribute;
  std::string Value;  // the assertion value's bytes (ValueText)

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) override;
};
class TLdapFilterEqual : public TLdapFilterAssertion {
public:
  std::uint8_t GetTag() const override { return 3; }
};
class TLdapFilterGreaterOrEqual : public TLdapFilterAssertion {
public:
  std::uint8_t GetTag() const override { return 5; }
};
class TLdapFilterLessOrEqual : public TLdapFilterAssertion {
public:
  std::uint8_t GetTag() const override { return 6; }
};
class TLdapFilterApproximate : public TLdapFilterAssertion {
public:
  std::uint8_t GetTag() const override { return 8; }
};

class TLdapFilterPresent : public TLdapFilter {
public:
  std::uint8_t GetTag() const override { return 7; }
  std::string Attribute;

protected:
  bool Primitive() const override { return true; }
  std::string Content() const override { return Attribute; }
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) override;
};

class TLdapFilterMatchingRuleAssertion : public TLdapFilter {
public:
  std::uint8_t GetTag() const override { return 9; }
  std::string MatchingRule, Type;
  std::string Match;  // the match value's bytes (MatchText)
  bool dnAttributes = false;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) override;
};
class TLdapFilterExtensibleMatch : public TLdapFilterMatchingRuleAssertion {};

// ---- operations ----

class TLdapOperation : public TASN1Primitive {
public:
  // The APPLICATION tag of the operation.
  virtual std::uint8_t GetTag() const = 0;
  bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) override;
  std::string GetData() const override;

protected:
  virtual bool Primitive() const { return false; }
  virtual std::string Content() const = 0;
  virtual bool ReadContent(const std::uint8_t *Data, const TBerElement &E) = 0;
};

// LDAPResult: the result code, matched DN, error message and referrals, and
// the optional context-tagged elements behind them.
class TLdapResult : public TLdapOperation {
public:
  std::int32_t ResultCode = 0;
  std::string MatchedDN, ErrorMessage;
  std::vector<std::string> fReferral;
  int ReferralCount() const { return static_cast<int>(fReferral.size()); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
  // One context-class element behind the three fixed fields (tag 3: referrals).
  virtual void SetAddData(std::uint32_t ATag, bool IsStructured, const std::uint8_t *Data, std::size_t Size);
  // The elements a result class writes behind the fixed fields.
  virtual std::string GetAddData() const { return {}; }
};

#define PELLAM_LDAP_RESULT(Name, Tag)                              \
  class Name : public TLdapResult {                                \
  public:                                                          \
    std::uint8_t GetTag() const override { return Tag; }           \
  }
PELLAM_LDAP_RESULT(TLdapSearchResultDone, 5);
PELLAM_LDAP_RESULT(TLdapModifyResponse, 7);
PELLAM_LDAP_RESULT(TLdapAddResponse, 9);
PELLAM_LDAP_RESULT(TLdapDelResponse, 11);
PELLAM_LDAP_RESULT(TLdapModifyDNResponse, 13);
PELLAM_LDAP_RESULT(TLdapCompareResponse, 15);
#undef PELLAM_LDAP_RESULT

class TLdapBindResponse : public TLdapResult {
public:
  std::uint8_t GetTag() const override { return 1; }
  std::string Credentials;  // the server's SASL credentials

protected:
  void SetAddData(std::uint32_t ATag, bool IsStructured, const std::uint8_t *Data, std::size_t Size) override;
  std::string GetAddData() const override;
};

class TLdapExtendedResponse : public TLdapResult {
public:
  std::uint8_t GetTag() const override { return 24; }
  std::string Name, Value;

protected:
  void SetAddData(std::uint32_t ATag, bool IsStructured, const std::uint8_t *Data, std::size_t Size) override;
  std::string GetAddData() const override;
};

// Written as the message number's INTEGER content alone.
class TLdapAbandonRequest : public TLdapResult {
public:
  std::uint8_t GetTag() const override { return 16; }
  std::int32_t ID = 0;

protected:
  bool Primitive() const override { return true; }
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapBindRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 0; }
  std::int32_t Version = 3;
  std::u16string Name, Password;
  bool UseSasl = false;
  std::string SaslMechanism, SaslCredentials;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapUnbindRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 2; }

protected:
  bool Primitive() const override { return true; }
  std::string Content() const override { return {}; }
  bool ReadContent(const std::uint8_t *, const TBerElement &) override { return true; }
};

// An attribute: its type and values.
class TLdapAttribute : public TASN1Primitive {
public:
  std::string AttrType;
  std::vector<std::string> fVals;
  int Count() const { return static_cast<int>(fVals.size()); }
  // Value Idx, empty when out of range.
  std::string GetVal(int Idx) const;
  bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) override;
  std::string GetData() const override;
};

class TLdapModification : public TLdapAttribute {
public:
  std::int32_t Operation = 0;  // 0 add, 1 delete, 2 replace
  bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) override;
  std::string GetData() const override;
};

enum TLdapSearchScope { lssBaseObject, lssSingleLevel, lssWholeSubtree };
enum TLdapDerefAliases { ldaNever, ldaInSearching, ldaFindingBaseObj, ldaAlways };

class TLdapSearchRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 3; }
  std::string BaseObject;
  std::int32_t Scope = 0, DerefAliases = 0, SizeLimit = 0, TimeLimit = 0;
  bool TypesOnly = false;
  std::unique_ptr<TLdapFilter> Filter;  // none writes 80 00
  std::vector<std::string> fAttributes;
  void AddAttr(const std::string &A) { fAttributes.push_back(A); }
  int AttrCount() const { return static_cast<int>(fAttributes.size()); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapSearchResultEntry : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 4; }
  std::string ObjectName;
  std::vector<std::unique_ptr<TLdapAttribute>> fAttrs;
  int Count() const { return static_cast<int>(fAttrs.size()); }
  TLdapAttribute *GetAttr(int Idx) const;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapSearchResultReference : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 19; }
  std::vector<std::string> fRefs;
  int Count() const { return static_cast<int>(fRefs.size()); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapModifyRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 6; }
  std::string ObjectName;
  std::vector<std::unique_ptr<TLdapModification>> fItems;
  int Count() const { return static_cast<int>(fItems.size()); }

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapAddRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 8; }
  std::string EntryName;
  std::vector<std::unique_ptr<TLdapAttribute>> fItems;
  int Count() const { return static_cast<int>(fItems.size()); }
  TLdapAttribute *GetItem(int Idx) const;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapDelRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 10; }
  std::string ObjectName;

protected:
  bool Primitive() const override { return true; }
  std::string Content() const override { return ObjectName; }
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapModifyDNRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 12; }
  std::string Entry, NewRDN, NewSuperior;
  bool DeleteOld = false;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapCompareRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 14; }
  std::string Entry, Attr, Value;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

class TLdapExtendedRequest : public TLdapOperation {
public:
  std::uint8_t GetTag() const override { return 23; }
  std::string Name, Value;

protected:
  std::string Content() const override;
  bool ReadContent(const std::uint8_t *Data, const TBerElement &E) override;
};

// ---- the envelope ----

// A control: its type, criticality (always written) and value.
class TLdapControl : public TASN1Primitive {
public:
  std::string ControlType;
  bool Criticality = false;
  std::string Value;
  bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) override;
  std::string GetData() const override;
};

// LDAPMessage: the message number, the operation and the controls.
class TLdapMessage : public TASN1Primitive {
public:
  std::int32_t ID = 1;
  std::unique_ptr<TLdapOperation> Operation;
  std::vector<std::unique_ptr<TLdapControl>> fControls;
  int ControlCount() const { return static_cast<int>(fControls.size()); }
  TLdapControl *GetControl(int Idx) const;
  bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) override;
  std::string GetData() const override;
};

// A new operation object of APPLICATION tag Tag; null for an unknown tag.
std::unique_ptr<TLdapOperation> NewLdapOperation(std::uint32_t Tag);

// ---- entries read from LDIF ----

// Attributes by lower-cased name, each with its values; a value may carry a
// byte copy (binary LDIF values).
class TLDAPItem {
public:
  struct TValue {
    std::string Text;
    std::string Bytes;
    bool HasBytes = false;
  };
  // Value: null when none is given. For a new attribute: one value (when
  // given) with its byte copy (when Data and Size > 0). For an existing one:
  // Idx -2 clears its values; 0 <= Idx < count replaces value Idx (or
  // deletes it without Value); otherwise the value is appended.
  void SetAttrBin(const std::string &AttrName, const std::string *AttrValue, int Idx, const void *Data,
                  std::size_t Size);
  void SetAttr(const std::string &AttrName, const std::string &AttrValue, int Idx) {
    SetAttrBin(AttrName, &AttrValue, Idx, nullptr, 0);
  }
  // Value Idx of the attribute, empty when there is no such attribute or value.
  std::string GetAttr(const std::string &AttrName, int Idx) const;
  bool ContainsValue(const std::string &AttrName, const std::string &AttrValue) const;
  bool HasAttr(const std::string &AttrName) const;
  const std::map<std::string, std::vector<TValue>> &Values() const { return fValues; }

private:
  std::map<std::string, std::vector<TValue>> fValues;
};
