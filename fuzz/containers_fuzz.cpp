// Feeds arbitrary bytes to the stream readers of the typed value container,
// the string containers and the named text index, then works with whatever
// loaded: every value is read in every type, changed, saved and read back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/data_container.h"
#include "foundation/hash_tables.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"

namespace {

void ExerciseDataContainer(const std::string &Bytes) {
  TDataContainer c;
  TMemoryStream m(Bytes);
  if (!c.LoadFromStream(m)) {
    // A refused load must leave no slots behind, so a half-read container counts as a failure.
    if (c.SlotCount() != 0) __builtin_trap();
    return;
  }
  const int n = c.SlotCount();
  for (int i = 0; i < n; ++i) {
    const std::int32_t id = c.GetIdxByN(i);
    // Each getter has its own try block, so a value that has no form in one type does not keep the
    // later getters from running. GetBool and the calls after it stand outside: an exception from
    // them ends the run.
    try { c.GetAStr(id); } catch (const Exception &) {}
    try { c.GetWStr(id); } catch (const Exception &) {}
    try { c.GetInt(id); } catch (const Exception &) {}
    try { c.GetInt64(id); } catch (const Exception &) {}
    try { c.GetFloat(id); } catch (const Exception &) {}
    try { c.GetPtr(id); } catch (const Exception &) {}
    c.GetBool(id);
    c.GetIntArray(id);
    c.GetInt64Array(id);
    std::int32_t size;
    c.GetCoreDataPtr(id, size);
    std::uint8_t buf[16];
    c.GetDataByID(id, buf, sizeof buf);
  }
  c.ToStringW();
  TMemoryStream first;
  c.SaveToStream(first);
  auto copy = c.Clone();
  c.CompareDC(copy.get());
  // Changes that move, shrink and free heap blocks. The texts outlive the
  // container: a pointer slot keeps the address of the text it is given.
  static const std::string kTexts[] = {"", "x", "xx", "xxxx", "xxxxxxxx", "x\x80yz", "xxxxxxxxxxxxxxxxx"};
  static const std::u16string kChanged = u"changed";
  for (int i = 0; i < n; ++i) {
    const std::int32_t id = c.GetIdxByN(i);
    switch (i % 4) {
      // Slots with i = 0, 4, 8, 12, 16, 20, 24 take texts 0, 4, 1, 5, 2, 6, 3, so 25 slots are
      // enough to use all seven.
      case 0: c.SetAStr(id, kTexts[i % 7]); break;
      case 1: c.SetWStr(id, kChanged); break;
      case 2: c.SetType(id, dvtWideString); break;
      // Here i is 3, 7, 11 and so on, which gives lengths 3, 1, 5 in turn, all within the six
      // letters.
      case 3: c.SetBinaryData(id, "abcdef", i % 6); break;
    }
  }
  c.Compress();
  TMemoryStream second;
  c.SaveToStream(second);
  // Rewound because reading has to start at the first byte just written.
  second.SetPosition(0);
  TDataContainer back;
  if (!back.LoadFromStream(second)) __builtin_trap();
  TMemoryStream third;
  back.SaveToStream(third);
  // Two saved forms are compared, not the input, which may hold the same values laid out
  // differently.
  if (third.DataString() != second.DataString()) __builtin_trap();
}

void ExerciseStringContainer(const std::string &Bytes) {
  TStringContainer c;
  TMemoryStream m(Bytes);
  try {
    c.LoadFromStream(m);
  } catch (const EStrContReadError &) {
    return;
  }
  std::int32_t ids[64];
  int count = 0;
  c.ForEachString(nullptr, [&](TObject *, std::int32_t ID, const std::string &) {
    // The identifiers are gathered first, at most 64, so that SetItem below does not change the
    // container during its own walk.
    if (count < 64) ids[count++] = ID;
  });
  for (int i = 0; i < count; ++i) {
    c.GetItem(ids[i]);
    c.GetWStr(ids[i]);
    c.SetItem(ids[i], std::string(static_cast<std::size_t>(i % 5), 'q'));
  }
  c.Add("tail");
  TMemoryStream out;
  c.SaveToStream(out);
  out.SetPosition(0);
  TStringContainer back;
  // No try block here: the container must be able to read what it wrote itself.
  back.LoadFromStream(out);
  TWStringContainer w;
  w.Assign(&back);
  w.Reindex();
}

void ExerciseWStringContainer(const std::string &Bytes) {
  TWStringContainer w;
  TMemoryStream m(Bytes);
  try {
    w.LoadFromStream(m);
  } catch (const EStrContReadError &) {
    return;
  }
  for (std::int32_t id = 0; id < 8; ++id) {
    // These identifiers are fixed, so they are asked for and set whether or not the input held
    // them.
    w.GetItem(id);
    w.SetItem(id, id % 2 ? std::u16string(u"w") : std::u16string());
  }
  w.Reindex();
  TMemoryStream out;
  w.SaveToStream(out);
}

void ExerciseNamedIndex(const std::string &Bytes, int CodePage) {
  TNamedStrIndex idx;
  TMemoryStream m(Bytes);
  if (idx.LoadFromStream(m, true, CodePage)) {
    for (int i = 0; i < idx.Count() && i < 32; ++i) idx.GetItem(idx.NameAt(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  ExerciseDataContainer(bytes);
  ExerciseStringContainer(bytes);
  ExerciseWStringContainer(bytes);
  // The size is tested before Data[0] is read, as empty input has no first byte. An odd first byte
  // selects UTF-8 (65001), an even one 0; the byte also stays part of the index data.
  ExerciseNamedIndex(bytes, Size > 0 && (Data[0] & 1) ? 65001 : 0);
  return 0;
}
