#pragma once
// JSON values as a tree (TJSONbase, the lists and objects of TJSONarray), the
// reader of 8-bit JSON text (ParseJSON) and the writer of compact text
// (JsonText). The token replies of the contacts services are read with it.
// Objects keep their members in the order they came and find them by name
// through a hash of 128 buckets over CRC-32C; a name given twice stays twice
// and is found as the later one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/exceptions.h"

enum TJSONtype { jsNull, jsBool, jsInt, jsFloat, jsString, jsList, jsObject };

PELLAM_EXCEPTION_CLASS(TJSONError, Exception);

class TJSONarray;

class TJSONbase {
public:
  // What a plain value holds: nothing, a boolean, an integer, a number, a text.
  using TValue = std::variant<std::monostate, bool, std::int64_t, double, std::u16string>;

  explicit TJSONbase(TJSONarray *AParent = nullptr) : FParent(AParent) {}
  virtual ~TJSONbase() = default;
  TJSONbase(const TJSONbase &) = delete;
  TJSONbase &operator=(const TJSONbase &) = delete;

  // The container the value was made for (not owned).
  TJSONarray *Parent() const { return FParent; }
  TJSONtype SelfType() const { return FType; }
  // The plain value; a list or an object raises TJSONError.
  virtual const TValue &Value() const { return FValue; }
  // Sets a plain value, the type following it (nothing is jsNull).
  virtual void SetValue(TValue AValue);
  // The value as compact JSON text (ASCII only).
  std::string JsonText() const;
  virtual void WriteJson(std::string &Out) const;

  // Members of a list or an object; a plain value raises TJSONError.
  virtual TJSONbase *GetItem(int Index) const;
  virtual void SetItem(int Index, std::unique_ptr<TJSONbase> AValue);
  virtual TJSONbase *GetField(const std::u16string &Name) const;
  virtual void SetField(const std::u16string &Name, std::unique_ptr<TJSONbase> AValue);
  virtual std::u16string GetName(int Index) const;
  virtual int Count() const;

  // The text of a string value, empty for any other.
  std::u16string Text() const;

protected:
  TJSONtype FType = jsNull;
  TValue FValue;
  TJSONarray *FParent = nullptr;
};

// The members of a list or an object, owned.
class TJSONarray : public TJSONbase {
public:
  using TJSONbase::TJSONbase;
  const TValue &Value() const override;
  void SetValue(TValue AValue) override;
  TJSONbase *GetItem(int Index) const override;
  void SetItem(int Index, std::unique_ptr<TJSONbase> AValue) override;
  int Count() const override { return static_cast<int>(FItems.size()); }

protected:
  std::vector<std::unique_ptr<TJSONbase>> FItems;
};

class TJSONlist : public TJSONarray {
public:
  explicit TJSONlist(TJSONarray *AParent = nullptr);
  // Appends the value (a new null value when none) and answers it.
  TJSONbase *Add(std::unique_ptr<TJSONbase> AValue = nullptr);
  void Clear() { FItems.clear(); }
  // Calls Iterator with each member's index as decimal text until it sets Stop.
  void ForEach(const std::function<void(const std::u16string &, TJSONbase &, bool &)> &Iterator);
  TJSONbase *GetField(const std::u16string &Name) const override;
  void SetField(const std::u16string &Name, std::unique_ptr<TJSONbase> AValue) override;
  std::u16string GetName(int Index) const override;
  void WriteJson(std::string &Out) const override;
};

// Member name to position: 128 buckets chosen by the CRC-32C of the name's
// UTF-16LE bytes, each searched in order for the exact name.
class TIntegerHash {
public:
  // The stored position, or -1.
  int FGetItem(const std::u16string &Key) const;
  void FSetItem(const std::u16string &Key, int Value);
  void Clear();

private:
  struct THashRecord {
    std::uint32_t Hash;
    int Value;
    std::u16string Key;
  };
  static constexpr std::uint32_t kBucketMask = 127;
  std::vector<THashRecord> f_Keys[kBucketMask + 1];
};

class TJSONobject : public TJSONarray {
public:
  explicit TJSONobject(TJSONarray *AParent = nullptr);
  // Appends a member (a new null value when none) and answers it; an empty name raises.
  TJSONbase *Add(const std::u16string &Name, std::unique_ptr<TJSONbase> AValue = nullptr);
  void Clear();
  // Calls Iterator with each member's name until it sets Stop.
  void ForEach(const std::function<void(const std::u16string &, TJSONbase &, bool &)> &Iterator);
  // The member of the name (the later one of a name given twice), or none.
  TJSONbase *GetField(const std::u16string &Name) const override;
  // Replaces the member of the name, or appends one.
  void SetField(const std::u16string &Name, std::unique_ptr<TJSONbase> AValue) override;
  std::u16string GetName(int Index) const override;
  void WriteJson(std::string &Out) const override;

private:
  TIntegerHash FHash;
  std::vector<std::u16string> FNames;
};

// Lists and objects nest at most this deep in a text that ParseJSON reads.
constexpr int kJSONMaxDepth = 512;

// The tree of a JSON text whose top is a list or an object; none for an empty
// or blank text. Bad text raises TJSONError with the byte position (from 0).
std::unique_ptr<TJSONarray> ParseJSON(std::string_view Text);
