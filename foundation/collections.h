#pragma once
// A small family of pointer collections: plain, sorted with a key and a
// comparison of the descendant's choosing, of strings, of string pairs and of
// content types. The collections are not thread-safe; a shared one carries a
// lock of its own for its users.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(ECollError, Exception);

// A growable array of item pointers; FreeItem frees an item as a TObject.
class TColl : public TObject {
public:
  TColl() { DoInit(32, 64); }
  ~TColl() override;
  TColl(const TColl &) = delete;
  TColl &operator=(const TColl &) = delete;

  void DoInit(int ACapacity, int ADelta);
  // The item at Index; raises ECollError outside 0..Count-1.
  void *At(int Index) const;
  void AtInsert(int Index, void *Item);
  void AtPut(int Index, void *Item);
  virtual void Insert(void *Item) { AtInsert(FCount, Item); }
  // Position of the item itself, -1 when absent.
  virtual int IndexOf(void *Item) const;
  // Frees every item and empties the collection.
  void FreeAll();
  void SetCapacity(int NewCapacity);
  virtual void FreeItem(void *Item);

  int Count() const { return FCount; }
  void *Items(int Index) const { return At(Index); }
  // Gives the collection a lock of its own (freed with it).
  void MakeShared();
  bool Shared() const { return FLock != nullptr; }
  std::recursive_mutex *Lock() const { return FLock.get(); }

protected:
  std::vector<void *> FList;  // FCapacity slots
  int FCount = 0;
  int FCapacity = 0;
  int FDelta = 64;

private:
  std::unique_ptr<std::recursive_mutex> FLock;
};

// A collection kept in the order of its items' keys.
class TSortedColl : public TColl {
public:
  bool Duplicates = false;
  // The key of an item: the item itself unless a descendant says otherwise.
  virtual const void *KeyOf(void *Item) const { return Item; }
  virtual int Compare(const void *Key1, const void *Key2) const = 0;
  // Bisection: true when Key is present; Index is its position (the first of
  // equal keys with Duplicates) or where it would be inserted.
  bool Search(const void *Key, int &Index) const;
  // Inserts in key order; an item whose key is present is not inserted
  // without Duplicates (the caller keeps it).
  void Insert(void *Item) override;
  // Position of the item's key (-1 when absent); with Duplicates, of the
  // item itself among the equal keys.
  int IndexOf(void *Item) const override;
};

// Locale-aware comparison of two texts, ignoring or respecting case.
int CompareTextLocale(const std::u16string &A, const std::u16string &B, bool IgnoreCase);

// Heap-held strings, sorted by Insert or appended by Add.
class TStringColl : public TSortedColl {
public:
  ~TStringColl() override { FreeAll(); }
  bool IgnoreCase = false;
  int Compare(const void *Key1, const void *Key2) const override;
  void FreeItem(void *Item) override;
  // Appends a copy of S at the end, out of order.
  void Add(const std::u16string &S);
  // Inserts a copy of S in order (not when present without Duplicates).
  void InsertString(const std::u16string &S);
  std::u16string GetString(int Index) const;
  std::u16string Strings(int Index) const { return GetString(Index); }
  // Position of the first string exactly equal (case-sensitive) to Str, -1 when none.
  int _FoundU(const std::u16string &Str) const;
};

class TDblString : public TObject {
public:
  TDblString(std::u16string AKey, std::u16string AValue) : Key(std::move(AKey)), Value(std::move(AValue)) {}
  std::u16string Key, Value;
};

// TDblString items sorted by Key.
class TDblStringColl : public TSortedColl {
public:
  ~TDblStringColl() override { FreeAll(); }
  bool IgnoreCase = false;
  const void *KeyOf(void *Item) const override { return &static_cast<TDblString *>(Item)->Key; }
  int Compare(const void *Key1, const void *Key2) const override;
};

class TContentType : public TObject {
public:
  TContentType(std::u16string AContentType, std::u16string AExtension)
      : ContentType(std::move(AContentType)), Extension(std::move(AExtension)) {}
  std::u16string ContentType, Extension;
};

// TContentType items sorted by content type (TypeKey) or by extension,
// respecting case.
class TContentTypeColl : public TSortedColl {
public:
  explicit TContentTypeColl(bool ATypeKey) : TypeKey(ATypeKey) {}
  ~TContentTypeColl() override { FreeAll(); }
  bool TypeKey;
  const void *KeyOf(void *Item) const override;
  int Compare(const void *Key1, const void *Key2) const override;
};
