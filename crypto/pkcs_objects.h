#pragma once
// PKCS#8 private key infos and PKCS#12 key bags, encoded and parsed in DER
// through OpenSSL. Buffers that hold key material are wiped when freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Overwrites N bytes at P with zeros in a way the compiler keeps.
void WipeSecretMemory(void *P, std::size_t N);

// An allocator that overwrites memory with zeros before giving it back.
template <class T>
struct TSecretAllocator {
  using value_type = T;
  TSecretAllocator() = default;
  template <class U>
  TSecretAllocator(const TSecretAllocator<U> &) {}
  T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
  void deallocate(T *p, std::size_t n) {
    WipeSecretMemory(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const TSecretAllocator<U> &) const { return true; }
};

// Bytes of a key or a PIN: wiped when freed or resized away.
using TSecretBytes = std::vector<std::uint8_t, TSecretAllocator<std::uint8_t>>;
// Overwrites the contents of a string with zeros (its length stays).
void WipeString(std::string &s);
void WipeString(std::u16string &s);

// DER bytes of an encoded object.
struct TberBlock {
  TSecretBytes Data;
  std::size_t Size() const { return Data.size(); }
};

// The algorithms an object names by its identifier.
enum TOidType { oidUnknown, oidRC2cbc, oidAES128cbc, oidAES192cbc, oidAES256cbc };

// An algorithm identifier: the algorithm and its parameters as they stand in DER.
struct TAlgorithmObject {
  TOidType oidType = oidUnknown;
  std::string Oid;                          // dotted form, also for unknown algorithms
  std::vector<std::uint8_t> ParametersDer;  // empty when the parameters are absent
};

// A PKCS#8 private key info.
class TPrivateKeyInfo {
public:
  // Parses DER; true when Buffer starts with a private key info, with the
  // bytes it took in Consumed. On failure the object is left empty.
  bool SetData(const std::uint8_t *Buffer, std::size_t Size, std::size_t &Consumed);
  // The DER form; false when it cannot be encoded (no algorithm).
  bool Encode(TberBlock &Block) const;
  // Sets the algorithm by type (parameters absent).
  void SetAlgorithm(TOidType Type);
  void Clear();

  std::unique_ptr<TAlgorithmObject> KeyAlgorithm;  // null when none was parsed or set
  TSecretBytes PrivateKeyData;  // the key bytes; a caller may take them over (std::move)
  std::size_t PrivateKeySize() const { return PrivateKeyData.size(); }
};

// Attributes of a PKCS#12 bag.
class TBagAttribute {
public:
  virtual ~TBagAttribute() = default;
  virtual int Nid() const = 0;
  virtual int Tag() const = 0;
  virtual const std::string &Value() const = 0;
};

// friendlyName (PKCS#9): a string of the given universal tag; the 8-bit
// (UTF-8) value is stored as UTF-16 big-endian when the tag is BMPString.
class Ta_friendlyName : public TBagAttribute {
public:
  Ta_friendlyName(int Tag, std::string Value) : friendlyNameTag(Tag), friendlyNameVal(std::move(Value)) {}
  int Nid() const override;
  int Tag() const override { return friendlyNameTag; }
  const std::string &Value() const override { return friendlyNameVal; }
  int friendlyNameTag;
  std::string friendlyNameVal;
};

// commonName (X.520) as a bag attribute.
class Tna_commonName : public TBagAttribute {
public:
  Tna_commonName(int Tag, std::string Value) : StringTag(Tag), StringValue(std::move(Value)) {}
  int Nid() const override;
  int Tag() const override { return StringTag; }
  const std::string &Value() const override { return StringValue; }
  int StringTag;
  std::string StringValue;
};

// Universal tags of the strings that attributes carry.
constexpr int kTagUTF8String = 12, kTagPrintableString = 19, kTagIA5String = 22, kTagBMPString = 30;

// A PKCS#12 key bag to be written.
class T12PkeyBag {
public:
  TPrivateKeyInfo PrivateKey;
  std::vector<std::unique_ptr<TBagAttribute>> BagAttributes;
  // SEQUENCE { keyBag identifier, [0] private key info, SET OF attributes };
  // the attributes stand in the order of BagAttributes.
  bool Encode(TberBlock &Block) const;
};

// A PKCS#12 bag read from DER.
class T12pBag {
public:
  ~T12pBag();
  T12pBag(const T12pBag &) = delete;
  T12pBag &operator=(const T12pBag &) = delete;
  // Parses a bag at the start of Buffer; null when the bytes are no bag.
  // Consumed tells how many bytes the bag took.
  static std::unique_ptr<T12pBag> Parse(const std::uint8_t *Buffer, std::size_t Size, std::size_t &Consumed);
  bool IsKeyBag() const;
  // The attributes; false when the bag has none of that kind.
  bool GetFriendlyName(std::string &Value, int &Tag) const;
  bool GetCommonName(std::string &Value, int &Tag) const;
  // The private key info of a key bag; false for other bags.
  bool GetPrivateKey(TPrivateKeyInfo &Key) const;

private:
  T12pBag() = default;
  bool GetStringAttr(int Nid, std::string &Value, int &Tag) const;
  void *fBag = nullptr;  // PKCS12_SAFEBAG
};
