/*
 * Pins down the saved byte form of the text containers and how they behave when that form is
 * loaded, shared in place or left at a source until needed. Helpers build forms by hand or save a
 * sample container, and the sharing tests then run the same change on a plainly loaded container
 * and on one that shares or reads late, comparing all that can be observed of both. Use counts,
 * weak pointers and read counters show who keeps the bytes alive and how often a source is asked.
 * The wide container has its own tests near the end, since its header, units and next ID rules
 * differ.
 */
#include "foundation/string_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <stdexcept>
#include <atomic>

#include "foundation/streams.h"

namespace {

// Taking ints lets a test list zeros and values above 127 without a narrowing error, and adding
// them one by one keeps zeros that a C string literal would end at.
std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s.push_back(static_cast<char>(b));
  return s;
}

std::string Le32(std::int32_t V) {
  std::string s;
  // The cast to unsigned comes before the shift so that negative numbers give their two's
  // complement bytes: -4 becomes FC FF FF FF. Shifting instead of copying memory keeps the low
  // byte first on any host.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(static_cast<std::uint32_t>(V) >> (8 * i)));
  return s;
}

std::string Saved(TStringContainer &C) {
  TMemoryStream m;
  C.SaveToStream(m);
  return m.DataString();
}

// A stream that takes no bytes.
class TFullStream : public TStream {
public:
  std::int64_t Read(void *, std::int64_t) override { return 0; }
  // Reporting zero bytes written is what a save has to notice, as no exception comes from here.
  std::int64_t Write(const void *, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
};

TEST(StringContainerTest, StreamFormsAreExact) {
  TStringContainer empty;
  // With no texts only the header is written: three 4-byte numbers, all zero.
  EXPECT_EQ(Saved(empty), std::string(12, '\0'));
  EXPECT_EQ(empty.GetStreamDataSize(), 12);

  TStringContainer c;
  c.SetItem(5, "abc");
  // Used size, the block's size (a first text takes just its room), next ID, entries.
  EXPECT_EQ(Saved(c), Le32(11) + Le32(11) + Le32(0) + Bytes({5, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));
  // 12 bytes of header and one entry of 11: 4 for the ID, 4 for the length and 3 for the text.
  EXPECT_EQ(c.GetStreamDataSize(), 23);
}

TEST(StringContainerTest, StoresReplacesAndRemovesInPlace) {
  TStringContainer c;
  c.SetItem(5, "abc");
  c.SetItem(7, "xy");
  // Storing an empty text removes the entry, so only "xy" stays, taking 4 + 4 + 2 = 10 bytes.
  c.SetItem(5, "");
  EXPECT_EQ(c.MaxPos(), 10);
  EXPECT_FALSE(c.HasIndex(5));
  EXPECT_EQ(c.GetItem(7), "xy");

  // Random stores against a map: entries stay in first-stored order and intact.
  std::mt19937 random(7);
  std::map<int, std::string> model;
  TStringContainer r;
  // Lengths run from 0 to 11, so about one store in twelve is a removal, and 30 IDs over 2000
  // rounds make replacing far more common than adding.
  for (int i = 0; i < 2000; ++i) {
    int id = static_cast<int>(random() % 30);
    std::string v(random() % 12, static_cast<char>('a' + random() % 26));
    r.SetItem(id, v);
    if (v.empty())
      model.erase(id);
    else
      model[id] = v;
  }
  for (int id = 0; id < 30; ++id) {
    // The count is asked first because model[id] would insert an empty text for a missing ID, and
    // the size compared with the walk below would then be too large.
    EXPECT_EQ(r.GetItem(id), model.count(id) ? model[id] : std::string()) << id;
    EXPECT_EQ(r.GetLen(id), static_cast<int>(model.count(id) ? model[id].size() : 0));
  }
  int seen = 0;
  r.ForEachString(nullptr, [&](TObject *, std::int32_t ID, const std::string &Text) {
    EXPECT_EQ(model[ID], Text);
    ++seen;
  });
  // Catches an entry that the walk gives twice, which the lookups by ID above would not show.
  EXPECT_EQ(seen, static_cast<int>(model.size()));
  // A negative ID is passed over without an error, both when storing and when reading.
  r.SetItem(-1, "ignored");
  EXPECT_EQ(r.GetItem(-1), "");
}

TEST(StringContainerTest, ItemViewsReadTheStoredBytesInPlace) {
  TStringContainer c;
  EXPECT_TRUE(c.ItemView(3).empty()) << "an empty container";
  // The length is given because the literal alone would end at the inner zero; the container has
  // to keep all three bytes.
  c.SetItem(3, std::string("a\0b", 3));
  c.SetItem(4, "second");
  EXPECT_EQ(c.ItemView(3), std::string_view("a\0b", 3));
  EXPECT_EQ(c.ItemView(4), "second");
  EXPECT_TRUE(c.ItemView(5).empty());
  EXPECT_TRUE(c.ItemView(-1).empty());
  // Views point into the block, so this change can leave earlier ones dangling. The checks below
  // therefore ask for new views rather than keep old ones.
  c.SetItem(3, "a longer text than before");  // moves the entries behind it
  EXPECT_EQ(c.ItemView(4), "second");
  EXPECT_EQ(c.ItemView(3), "a longer text than before");
  c.SetItem(3, "");
  EXPECT_TRUE(c.ItemView(3).empty());
  EXPECT_EQ(c.ItemView(4), c.GetItem(4));
}

TEST(StringContainerTest, SeveralItemViewsFromOneWalkGiveWhatEachItemViewGives) {
  TStringContainer c;
  c.SetItem(9, "answered");
  c.SetItem(2, "");  // not stored
  c.SetItem(7, "ident");
  c.SetItem(32, std::string("l\0st", 4));
  c.SetItem(5, "x");
  // The texts were stored in the order 9, 7, 32, 5. The lists ask in that order and others, and
  // include a repeated ID, missing ones, a negative one and no IDs at all.
  const std::vector<std::vector<std::int32_t>> cases = {
      {7, 9, 32}, {32, 9, 7}, {7}, {2, 7}, {-1, 9}, {4, 6, 8}, {9, 9, 32}, {}, {5, 7, 9, 32, 40, 0}};
  for (const std::vector<std::int32_t> &ids : cases) {
    // Filled beforehand, so that a slot the call forgets to set for a missing ID shows up as
    // "stale" instead of passing as empty.
    std::vector<std::string_view> got(ids.size(), "stale");
    c.ItemViews(ids.data(), got.data(), static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(got[i], c.ItemView(ids[i])) << "ID " << ids[i] << " at " << i;
      // Two empty views compare equal whatever they point to, so the null pointer of a missing
      // text has to be compared separately.
      EXPECT_EQ(got[i].data() == nullptr, c.ItemView(ids[i]).data() == nullptr) << "ID " << ids[i];
    }
  }
  // More IDs than one walk keeps track of, and an empty container.
  std::vector<std::int32_t> many(70);
  // IDs run 0 to 39 and then 0 to 29 again, so 5, 7 and 9 are asked for twice, the second time at
  // places 45, 47 and 49.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::int32_t>(i % 40);
  std::vector<std::string_view> got(many.size());
  c.ItemViews(many.data(), got.data(), static_cast<int>(many.size()));
  for (std::size_t i = 0; i < many.size(); ++i) EXPECT_EQ(got[i], c.ItemView(many[i])) << i;
  TStringContainer empty;
  std::string_view one[2] = {"stale", "stale"};
  const std::int32_t ids[2] = {7, 9};
  // With nothing to walk through, the call must still overwrite the slots.
  empty.ItemViews(ids, one, 2);
  EXPECT_TRUE(one[0].empty() && one[1].empty());
}

TEST(StringContainerTest, ShrinkingGivesBackTheRoomAndKeepsTheTexts) {
  TStringContainer c;
  c.ShrinkToFit(16);
  EXPECT_EQ(c.Size(), 0) << "an empty container has no block to shrink";
  // Makes the block much larger than the two texts need, so that the shrink below has something to
  // give back.
  c.ReserveFor(4096);
  c.SetItem(1, "first");
  c.SetItem(9, "second");
  const std::int32_t used = c.MaxPos();
  c.ShrinkToFit(16);
  // The argument is the spare room to leave: the entries take 13 + 14 = 27 bytes, so the block
  // becomes 43.
  EXPECT_EQ(c.Size(), used + 16);
  EXPECT_EQ(c.GetItem(1), "first");
  EXPECT_EQ(c.GetItem(9), "second");
  c.ShrinkToFit(64);
  // 27 + 64 would be 91, more than the present 43, so the call leaves the block alone.
  EXPECT_EQ(c.Size(), used + 16) << "a shrink never grows the block";
  c.SetItem(1, std::string(100, 'x'));  // beyond the room: the block grows again
  EXPECT_EQ(c.GetItem(1), std::string(100, 'x'));
  EXPECT_EQ(c.GetItem(9), "second");
  c.SetItem(1, "");
  c.SetItem(9, "");
  c.ShrinkToFit();
  EXPECT_EQ(c.Size(), 0) << "no texts, no block";
  c.SetItem(2, "again");
  EXPECT_EQ(c.GetItem(2), "again");
}

TEST(StringContainerTest, AddUsesTheNextIdOnlyForTexts) {
  TStringContainer c;
  EXPECT_EQ(c.Add(""), 0);
  EXPECT_EQ(c.MaxPos(), 0);
  // Add returns the next free ID, not the one it used: "a" is stored under 0 and 1 comes back. An
  // empty text above used no ID, so the number stayed 0.
  EXPECT_EQ(c.Add("a"), 1);
  EXPECT_EQ(c.Add("b"), 2);
  EXPECT_EQ(c.GetItem(1), "b");
  c.SetItem(10, "x");
  // Storing under a chosen ID, even a higher one, does not move the next ID.
  EXPECT_EQ(c.MaxIdx(), 2);

  TWStringContainer w;
  // Unlike the narrow container, the wide one uses up an ID for an empty text though it stores
  // nothing, so "z" lands under 1.
  EXPECT_EQ(w.Add(u""), 1);
  EXPECT_EQ(w.MaxPos(), 0);
  EXPECT_EQ(w.Add(u"z"), 2);
  EXPECT_EQ(w.GetItem(1), u"z");
}

TEST(StringContainerTest, WideTextsAndRawBytes) {
  TStringContainer c;
  c.SetWStr(1, u"\u0416a");
  // Wide texts are kept as raw UTF-16 with the low byte first, so U+0416 becomes 16 04 and the
  // letter a becomes 61 00.
  EXPECT_EQ(c.GetItem(1), Bytes({0x16, 0x04, 'a', 0}));
  EXPECT_EQ(c.GetWStr(1), u"\u0416a");
  c.SetItem(2, "abc");
  EXPECT_EQ(c.GetWStr(2), u"\u6261");  // the odd last byte is dropped
  char buf[8];
  // Without a buffer the call tells the length of the stored text; with one it returns the number
  // of bytes copied, here cut to the buffer's 2.
  EXPECT_EQ(c.GetDataByID(2, nullptr, 0), 3);
  EXPECT_EQ(c.GetDataByID(2, buf, 2), 2);
  EXPECT_EQ(c.GetDataByID(9, buf, 2), 0);
  EXPECT_EQ(c.SetDataByID(3, "hello", 5), 5);
  EXPECT_EQ(c.GetItem(3), "hello");
  // A size of zero removes the entry even though a pointer is given, just as an empty text does.
  EXPECT_EQ(c.SetDataByID(3, "x", 0), 0);
  EXPECT_FALSE(c.HasIndex(3));
}

TEST(StringContainerTest, LoadTakesTheBlockAndKeepsTheNextId) {
  TStringContainer src;
  src.Add("one");
  src.Add("two");
  const std::string form = Saved(src);
  TStringContainer c;
  // Moves this container's next ID to 1 while the saved form holds 2, so the check after loading
  // can tell which of the two survives.
  c.Add("x");
  TMemoryStream m(form);
  c.LoadFromStream(m);
  EXPECT_EQ(c.GetItem(0), "one");
  EXPECT_EQ(c.GetItem(1), "two");
  EXPECT_EQ(c.MaxIdx(), 1);  // the stored next ID is read but not taken
  EXPECT_EQ(c.Size(), 32);    // the used 22 bytes rounded up to 16
  TMemoryStream size(form);
  // The answer counts the whole form, header included; a header that cannot be read in full gives
  // -1.
  EXPECT_EQ(c.LoadDataSize(size), 22 + 12);
  TMemoryStream shortHeader(std::string(5, '\0'));
  EXPECT_EQ(c.LoadDataSize(shortHeader), -1);
}

TEST(StringContainerTest, AnInvalidHeaderChangesNothing) {
  TStringContainer c;
  c.SetItem(1, "keep");
  // The first header claims 20 used bytes in a block of 10, the second a negative used size. Both
  // are passed over without an exception, unlike the damaged entries in the next test.
  for (const std::string &header : {Le32(20) + Le32(10) + Le32(0), Le32(-4) + Le32(10) + Le32(0)}) {
    TMemoryStream m(header + std::string(20, 'z'));
    c.LoadFromStream(m);
    EXPECT_EQ(c.GetItem(1), "keep");
  }
}

TEST(StringContainerTest, DamagedStreamsRaiseAndLeaveTheContainerEmpty) {
  // In the messages MP is the header's used size, SZ the block size after rounding up to 16 (100
  // gives 112) and MI the header's ID number. Position shows how far the load came: at 12 it
  // stopped before reading entries that the stream cannot hold, while at 22 it had read them all
  // and then found one invalid.
  const struct {
    const char *Name;
    std::string Data;
    const char16_t *Message;
  } cases[] = {
      {"short header", std::string(5, '\0'),
       u"AnsiString container load from stream error. ClassName: TMemoryStream; Position: 5; Size: 5"},
      {"entries beyond the stream", Le32(100) + Le32(100) + Le32(3) + "ab",
       u"AnsiString container load from stream error. ClassName: TMemoryStream; Position: 12; Size: 14 (MP: 100; "
       u"SZ: 112; MI: 3)"},
      {"entry longer than the block", Le32(10) + Le32(10) + Le32(0) + Le32(1) + Le32(9) + "ab",
       u"AnsiString container load from stream error. ClassName: TMemoryStream; Position: 22; Size: 22 (MP: 10; "
       u"SZ: 16; MI: 0)"},
      {"negative ID", Le32(9) + Le32(9) + Le32(0) + Le32(-2) + Le32(1) + "a",
       u"AnsiString container load from stream error. ClassName: TMemoryStream; Position: 21; Size: 21 (MP: 9; "
       u"SZ: 16; MI: 0)"},
      {"half an entry", Le32(4) + Le32(4) + Le32(0) + Le32(1),
       u"AnsiString container load from stream error. ClassName: TMemoryStream; Position: 16; Size: 16 (MP: 4; "
       u"SZ: 16; MI: 0)"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TStringContainer c;
    c.SetItem(1, "old");
    TMemoryStream m(tc.Data);
    try {
      c.LoadFromStream(m);
      // Notes the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const EStrContReadError &e) {
      EXPECT_EQ(e.Message(), tc.Message);
      EXPECT_STREQ(e.ClassName(), "EStrContReadError");
    }
    // The old text has to be gone once the header was read. For the short header only the
    // exception is checked.
    if (std::string(tc.Name) != "short header") {
      EXPECT_EQ(c.MaxPos(), 0);
      EXPECT_EQ(c.GetItem(1), "");
    }
  }
}

TEST(StringContainerTest, AShortWriteRaises) {
  TStringContainer c;
  c.SetItem(1, "a");
  TFullStream full;
  try {
    c.SaveToStream(full);
    FAIL() << "no exception";
  } catch (const EStrContWriteError &e) {
    // The message carries the full class name with its namespace, so renaming or moving the stream
    // class changes the expected text.
    EXPECT_EQ(e.Message(), u"AnsiString container save to stream error. ClassName: (anonymous namespace)::TFullStream; Size: 0");
  }
  TWStringContainer w;
  // Even an empty wide container has a header to write, so a stream that takes nothing makes it
  // raise too.
  EXPECT_THROW(w.SaveToStream(full), EStrContWriteError);
}

TEST(StringContainerTest, AssignCompareAndDraw) {
  TStringContainer a;
  a.SetItem(1, "apple");
  TStringContainer b;
  b.Assign(&a);
  EXPECT_EQ(b.GetItem(1), "apple");
  // The copy takes over the block's size as well as the texts.
  EXPECT_EQ(b.Size(), a.Size());
  b.SetItem(1, "APPLE");
  // Letter case does not count in the comparison.
  EXPECT_EQ(a.Compare(&b, 1), 0);
  b.SetItem(1, "banana");
  EXPECT_EQ(a.Compare(&b, 1), 1);  // AItem's text against this one's
  EXPECT_EQ(b.Compare(&a, 1), -1);
  EXPECT_EQ(a.Compare(nullptr, 1), 1);
  TObject other;
  // Assigning an object that is no container raises nothing and leaves the target empty.
  b.Assign(&other);
  EXPECT_EQ(b.MaxPos(), 0);
}

// Everything a reader can learn of a container, for comparing two of them.
std::string Observed(TStringContainer &C) {
  std::string out = Saved(C);
  out += "|size " + std::to_string(C.Size()) + " pos " + std::to_string(C.MaxPos()) + " idx " +
         std::to_string(C.MaxIdx()) + " stream " + std::to_string(C.GetStreamDataSize());
  // Covers the IDs used in the shared forms and by the changes, with a negative one and ones that
  // some forms lack. A change that stores under a new ID needs that ID here to be compared by
  // every lookup.
  const std::int32_t ids[] = {-1, 0, 1, 2, 3, 7, 9, 40, 41, 99};
  std::string_view views[std::size(ids)];
  C.ItemViews(ids, views, static_cast<int>(std::size(ids)));
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    char raw[8] = {};
    // At most 8 bytes are copied, so this also compares how a long text is cut. The returned
    // count, not a closing zero, decides how much of the buffer is used.
    const std::int32_t got = C.GetDataByID(ids[i], raw, sizeof raw);
    out += "|" + std::to_string(ids[i]) + ":" + C.GetItem(ids[i]) + "/" + std::string(C.ItemView(ids[i])) + "/" +
           std::string(views[i]) + "/" + std::to_string(C.GetLen(ids[i])) + "/" + (C.HasIndex(ids[i]) ? "y" : "n") +
           "/" + std::string(raw, static_cast<std::size_t>(std::max(got, 0)));
  }
  C.ForEachString(nullptr, [&](TObject *, std::int32_t ID, const std::string &T) {
    out += "|each " + std::to_string(ID) + "=" + T;
  });
  // Adds nothing to the result; it only has to run without harm on whatever state the container is
  // in.
  C.PrefetchTexts();
  return out;
}

// The forms a base keeps: texts of every kind, a removed item's room, bytes
// after the entries.
std::vector<std::pair<std::string, std::string>> SharedForms() {
  std::vector<std::pair<std::string, std::string>> forms;
  TStringContainer one;
  one.SetItem(7, "a");
  forms.emplace_back("one short text", Saved(one));
  TStringContainer texts;
  texts.SetItem(1, std::string(5000, 'L') + "end");
  // The literal is split after \x9F because the next letter, e, is a hex digit and would otherwise
  // be read as part of the escape.
  texts.SetItem(2, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xA7");
  texts.SetItem(3, std::string("nul\0inside", 10));
  texts.SetItem(40, "x");
  forms.emplace_back("long, non-ASCII and raw texts", Saved(texts));
  TStringContainer removed;
  removed.Add("zero");
  removed.Add("one");
  removed.SetItem(9, "nine");
  // Leaves a gap in the IDs while the form's next ID stays 2, so loading and sharing must also
  // agree on that number.
  removed.SetItem(1, "");
  removed.SetItem(41, "last");
  forms.emplace_back("removed items", Saved(removed));
  // The form is longer than its header says; the extra bytes must be ignored, not refused.
  forms.emplace_back("bytes after the entries", Saved(one) + "trailing bytes");
  return forms;
}

// What a container reading a shared form may go through, and whether it
// stops reading the form for it.
struct TFormChange {
  const char *Name;
  // True means the container must hold its own block afterwards, even where the texts end up the
  // same, as after reserving nothing more.
  bool Changes;
  std::function<void(TStringContainer &)> Op;
};

// Each change runs on all the shared forms, so one marked as changing must alter every one of
// them. Removing 3, 9 and 7 does so because each form holds at least one of these; a new form has
// to keep that true.
std::vector<TFormChange> FormChanges() {
  return {
    {"reads only", false, [](TStringContainer &) {}},
    {"a new text", true, [](TStringContainer &C) { C.SetItem(99, "new"); }},
    {"the same length", true, [](TStringContainer &C) { C.SetItem(7, "b"); C.SetItem(2, "same length here!!"); }},
    {"a shorter text", true, [](TStringContainer &C) { C.SetItem(1, "s"); C.SetItem(7, ""); }},
    {"a longer text", true, [](TStringContainer &C) { C.SetItem(7, std::string(300, 'g')); C.SetItem(41, "longer"); }},
    {"removing", true, [](TStringContainer &C) { C.SetItem(3, ""); C.SetItem(9, ""); C.SetItem(7, ""); }},
    {"its own text again", true, [](TStringContainer &C) { C.SetItem(41, C.GetItem(7) + C.GetItem(1) + C.GetItem(9) + "!"); }},
    {"nothing to remove", false, [](TStringContainer &C) { C.SetItem(98, ""); C.SetItem(-1, "x"); }},
    {"raw bytes", true, [](TStringContainer &C) { C.SetDataByID(0, "raw", 3); C.SetDataByID(7, nullptr, 0); }},
    {"a wide text", true, [](TStringContainer &C) { C.SetWStr(2, u"wide \u00e9"); }},
    {"add", true, [](TStringContainer &C) { C.Add("added"); }},
    {"clear", true, [](TStringContainer &C) { C.Clear(); }},
    {"assign", true, [](TStringContainer &C) {
       // This container ends with the change, so what is read from C afterwards cannot lean on its
       // memory.
       TStringContainer other;
       other.SetItem(5, "other");
       C.Assign(&other);
     }},
    {"load", true, [](TStringContainer &C) {
       TStringContainer other;
       other.SetItem(3, "loaded");
       TMemoryStream m(Saved(other));
       C.LoadFromStream(m);
     }},
    {"a header passed over", false, [](TStringContainer &C) {
       // A used size above the block size makes the load return early, so the form stays shared.
       TMemoryStream m(Le32(20) + Le32(10) + Le32(0) + std::string(20, 'z'));
       C.LoadFromStream(m);
     }},
    {"reserve", true, [](TStringContainer &C) { C.ReserveFor(100); C.SetItem(0, "after"); }},
    {"reserve nothing more", true, [](TStringContainer &C) { C.ReserveFor(0); }},
    {"shrink", false, [](TStringContainer &C) { C.ShrinkToFit(); }},
  };
}

TEST(StringContainerTest, ASharedFormReadsAndChangesAsALoadedOne) {
  const std::vector<TFormChange> ops = FormChanges();
  for (const auto &[formName, form] : SharedForms()) {
    for (const auto &op : ops) {
      SCOPED_TRACE(formName + " / " + op.Name);
      TStringContainer loaded;
      TMemoryStream m(form);
      loaded.LoadFromStream(m);

      auto owner = std::make_shared<const std::string>(form);
      // Watches the form without keeping it alive, so its end can be checked.
      const std::weak_ptr<const std::string> alive = owner;
      TStringContainer shared;
      ASSERT_TRUE(shared.ShareForm(owner, *owner));
      // A copy made before the change reads the form still.
      TStringContainer copy;
      copy.Assign(&shared);
      // From here on only the two containers keep the bytes alive.
      owner.reset();
      EXPECT_TRUE(shared.SharesForm());
      EXPECT_TRUE(copy.SharesForm());
      EXPECT_EQ(Observed(shared), Observed(loaded));

      op.Op(loaded);
      op.Op(shared);
      EXPECT_EQ(Observed(shared), Observed(loaded));
      // Reading, empty removals and shrinking must not cost a private copy, while a real change
      // must always make one.
      EXPECT_EQ(shared.SharesForm(), !op.Changes);

      // The form's bytes were never written: the copy reads them as they came.
      ASSERT_FALSE(alive.expired());
      // The copy still holds the form, so it can be compared byte for byte even after the other
      // container has moved to its own block.
      EXPECT_EQ(*alive.lock(), form);
      TStringContainer fresh;
      TMemoryStream again(form);
      fresh.LoadFromStream(again);
      EXPECT_EQ(Observed(copy), Observed(fresh));

      // What the changed container saves loads back as what the loaded one saves.
      TStringContainer reloaded, reloadedOwn;
      TMemoryStream back(Saved(shared)), backOwn(Saved(loaded));
      reloaded.LoadFromStream(back);
      reloadedOwn.LoadFromStream(backOwn);
      EXPECT_EQ(Observed(reloaded), Observed(reloadedOwn));

      // The form lives while a container reads it, and no longer.
      copy.Clear();
      // With the copy cleared, the form lives on only if the other container still reads it, which
      // is the case when the change left it sharing.
      EXPECT_EQ(alive.expired(), op.Changes);
      shared.Clear();
      EXPECT_TRUE(alive.expired());
    }
  }
}

// A room of shared forms holding Form at At, with other bytes around it.
TSharedFormRoom *RoomWith(const std::string &Form, std::size_t At, std::size_t Size = 16384) {
  TSharedFormRoom *room = TSharedFormRoom::Make(Size);
  // Non-zero filler, so that reading outside the form does not find zeros that could pass for an
  // empty header.
  std::memset(room->Bytes(), 0x5A, room->Capacity());
  // At plus the form's size must stay within the room's capacity; the callers choose At to fit.
  std::memcpy(room->Bytes() + At, Form.data(), Form.size());
  return room;
}

TEST(StringContainerTest, AFormInACountedRoomReadsAndChangesAsALoadedOneAndLivesWhileRead) {
  const std::vector<TFormChange> ops = FormChanges();
  for (const auto &[formName, form] : SharedForms()) {
    // The form is put at the room's start, at an odd offset where its 4-byte numbers are
    // unaligned, and so that it ends with the last of the 16384 bytes.
    for (const std::size_t at : {std::size_t(0), std::size_t(333), 16384 - form.size()}) {
      for (const auto &op : ops) {
        SCOPED_TRACE(formName + " at " + std::to_string(at) + " / " + op.Name);
        TStringContainer loaded;
        TMemoryStream m(form);
        loaded.LoadFromStream(m);

        TSharedFormRoom *room = RoomWith(form, at);
        room->IncUse();  // the test's own, to watch the others
        TStringContainer shared;
        ASSERT_TRUE(shared.ShareForm(*room, std::string_view(room->Bytes() + at, form.size())));
        TStringContainer copy;
        copy.Assign(&shared);
        // One use each for the maker, the test, the sharing container and its copy. Sharing adds a
        // use and does not take over the maker's.
        EXPECT_EQ(room->UseCount(), 4);
        room->DecUse();  // the maker lets go while both read the form
        EXPECT_TRUE(shared.SharesForm());
        EXPECT_TRUE(copy.SharesForm());
        EXPECT_EQ(Observed(shared), Observed(loaded));

        op.Op(loaded);
        op.Op(shared);
        EXPECT_EQ(Observed(shared), Observed(loaded));
        EXPECT_EQ(shared.SharesForm(), !op.Changes);
        // The test and the copy make 2; the third is the container itself, if it still shares.
        EXPECT_EQ(room->UseCount(), op.Changes ? 2 : 3);
        // The room's bytes were never written.
        EXPECT_EQ(std::string(room->Bytes() + at, form.size()), form);
        TStringContainer fresh;
        TMemoryStream again(form);
        fresh.LoadFromStream(again);
        EXPECT_EQ(Observed(copy), Observed(fresh));

        copy.Clear();
        shared.Clear();
        EXPECT_EQ(room->UseCount(), 1);
        // Gives up the last use, so the room must not be touched after this.
        room->DecUse();
      }
    }
  }
}

// Texts kept under keys, counting its reads and its uses; the test holds
// the maker's use.
class TCountingTextSource : public TLazyTextSource {
public:
  std::map<std::uint32_t, std::string> Forms;
  // Atomic because the test with many threads has them read through one source at the same time.
  std::atomic<int> Reads{0};
  bool Throws = false;
  // Kept outside the source, since it is raised in the destructor and looked at once the source is
  // gone. It has to outlive the source.
  std::atomic<int> *Freed = nullptr;

  bool ReadTexts(std::uint32_t Key, std::string &Form) override {
    // Counted before anything can fail, so a read that raises or finds no key counts as well.
    ++Reads;
    if (Throws) throw std::runtime_error("the texts cannot be read");
    const auto it = Forms.find(Key);
    if (it == Forms.end()) return false;
    Form = it->second;
    return true;
  }

protected:
  // Protected, so a source cannot live on the stack or be deleted directly; it ends when its last
  // use is given up.
  ~TCountingTextSource() override {
    if (Freed) ++*Freed;
  }
};

TEST(StringContainerTest, TextsLeftAtTheirSourceReadAndChangeAsALoadedOneAndAreReadOnce) {
  const std::vector<TFormChange> ops = FormChanges();
  for (const auto &[formName, form] : SharedForms()) {
    for (const auto &op : ops) {
      SCOPED_TRACE(formName + " / " + op.Name);
      TStringContainer loaded;
      TMemoryStream m(form);
      loaded.LoadFromStream(m);

      std::atomic<int> freed{0};
      auto *source = new TCountingTextSource;
      source->Freed = &freed;
      source->Forms[77] = form;
      {
        TStringContainer lazy;
        lazy.SetItem(5, "what it held before");
        // The last argument is the next ID to report. Zero matches the loaded container, which
        // does not take the number stored in the form.
        lazy.ReadTextsLater(*source, 77, 0);
        EXPECT_TRUE(lazy.TextsLeftAtSource());
        // A prefetch does not read the texts (nor does a shrink: one of the changes).
        lazy.PrefetchTexts();
        // The earlier text is already dropped, yet the source has not been asked for the new ones.
        EXPECT_EQ(source->Reads, 0);
        op.Op(loaded);
        op.Op(lazy);
        EXPECT_EQ(Observed(lazy), Observed(loaded));
        EXPECT_FALSE(lazy.TextsLeftAtSource());
        // Not exactly 1, because a change such as clearing or assigning replaces all the texts and
        // can do without reading them.
        EXPECT_LE(source->Reads, 1);
        // A copy reads from the container, not the source again.
        TStringContainer copy;
        copy.Assign(&lazy);
        EXPECT_EQ(Observed(copy), Observed(loaded));
        EXPECT_LE(source->Reads, 1);
      }
      EXPECT_EQ(freed, 0);  // the test's use keeps it
      source->DecUse();
      EXPECT_EQ(freed, 1);
    }
  }
}

TEST(StringContainerTest, TextsTheSourceCannotGiveLeaveTheContainerEmpty) {
  TStringContainer good;
  good.SetItem(1, "one");
  const std::string form = Saved(good);
  struct TCase {
    const char *Name;
    std::uint32_t Key;
    bool Throws;
    std::string Stored;
  };
  // Key 2 is never stored, so the first case makes the source return false; the others find key 1
  // but raise or give bytes that cannot be used.
  const TCase cases[] = {
      {"no texts under the key", 2, false, form},
      {"the source raises", 1, true, form},
      {"a form shorter than its header says", 1, false, form.substr(0, form.size() - 1)},
      {"a form with no texts", 1, false, Saved(*std::make_unique<TStringContainer>())},
      {"bytes that are no form", 1, false, "not a form"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto *source = new TCountingTextSource;
    source->Throws = c.Throws;
    source->Forms[1] = c.Stored;
    TStringContainer lazy;
    lazy.ReadTextsLater(*source, c.Key, 3);
    // This first access starts the read. Its failure, even an exception from the source, does not
    // reach the caller; the text is just empty.
    EXPECT_EQ(lazy.GetItem(1), "");
    EXPECT_EQ(lazy.MaxPos(), 0);
    // The next ID comes from the call that postponed the read, so it survives a failed one.
    EXPECT_EQ(lazy.MaxIdx(), 3);
    EXPECT_FALSE(lazy.TextsLeftAtSource());
    // It is an empty container of its own from here on.
    lazy.SetItem(4, "four");
    EXPECT_EQ(lazy.GetItem(4), "four");
    // A failed read is not tried again on later calls.
    EXPECT_EQ(source->Reads, 1);
    source->DecUse();
  }
}

TEST(StringContainerTest, TextsLeftAtTheirSourceAreReadOnceByManyThreadsAtOnce) {
  TStringContainer texts;
  texts.SetItem(1, std::string(3000, 's'));
  texts.SetItem(6, "Sender");
  texts.SetItem(13, "Subject");
  std::atomic<int> freed{0};
  auto *source = new TCountingTextSource;
  source->Freed = &freed;
  source->Forms[9] = Saved(texts);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::unique_ptr<TStringContainer>> lazies;
    for (int i = 0; i < 8; ++i) {
      lazies.push_back(std::make_unique<TStringContainer>());
      // All eight postpone the same key at the same source, yet each has to read its own texts
      // once.
      lazies.back()->ReadTextsLater(*source, 9, 0);
    }
    source->Reads = 0;
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // The thread number is captured by value, as the loop variable moves on while the threads run.
    for (int t = 0; t < 6; ++t)
      readers.emplace_back([&, t] {
        // Holds the threads until all are started, so that their first reads fall together.
        while (!go) {
        }
        for (int i = 0; i < 8; ++i) {
          // Each thread starts at another container and wraps round: thread 5 visits 5, 6, 7, 0
          // and so on. They meet in different orders, and several can ask an unread container at
          // once.
          const TStringContainer &c = *lazies[static_cast<std::size_t>((i + t) % 8)];
          if (c.ItemView(t % 2 ? 6 : 13) != (t % 2 ? "Sender" : "Subject")) ++wrong;
          // Checks the whole form, not just one text, so a container seen half read would be
          // counted as wrong.
          if (c.ItemView(1).size() != 3000 || c.MaxPos() != texts.MaxPos()) ++wrong;
        }
      });
    go = true;
    for (auto &r : readers) r.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(source->Reads, 8);  // once for each container
  }
  source->DecUse();
  EXPECT_EQ(freed, 1);
}

TEST(StringContainerTest, AChangeUndoneReadsTheSharedFormAgain) {
  TStringContainer source;
  source.SetItem(7, "seven");
  source.SetItem(9, "nine");
  const std::string form = Saved(source);
  // Taking the form back needs the same entries in the same order and the same next ID. Adding and
  // removing "a" leaves the texts equal but moves the ID to 1, and storing 7 again puts it behind
  // 9, so neither qualifies.
  const struct {
    const char *Name;
    bool Retakes;
    std::function<void(TStringContainer &)> Op;
  } cases[] = {
      {"a text added and removed", true, [](TStringContainer &C) { C.SetItem(50, "x"); C.SetItem(50, ""); }},
      {"a text changed and changed back", true, [](TStringContainer &C) { C.SetItem(9, "NINE!"); C.SetItem(9, "nine"); }},
      {"a text changed", false, [](TStringContainer &C) { C.SetItem(9, "nixe"); }},
      {"a text removed", false, [](TStringContainer &C) { C.SetItem(7, ""); }},
      {"the next ID moved", false, [](TStringContainer &C) { C.Add("a"); C.SetItem(0, ""); }},
      {"the same texts in another order", false, [](TStringContainer &C) {
         C.SetItem(7, "");
         C.SetItem(7, "seven");
       }},
  };
  for (const bool inRoom : {false, true}) {
    for (const auto &tc : cases) {
      SCOPED_TRACE(std::string(inRoom ? "room / " : "owner / ") + tc.Name);
      auto owner = std::make_shared<const std::string>(form);
      const std::weak_ptr<const std::string> alive = owner;
      TSharedFormRoom *room = RoomWith(form, 100);
      // Both branches give a view of bytes that already stand in place, not of a temporary, since
      // the containers will point straight at them.
      const std::string_view inPlace = inRoom ? std::string_view(room->Bytes() + 100, form.size()) : *owner;
      TStringContainer sharing, changed;
      ASSERT_TRUE(inRoom ? sharing.ShareForm(*room, inPlace) : sharing.ShareForm(owner, inPlace));
      ASSERT_TRUE(inRoom ? changed.ShareForm(*room, inPlace) : changed.ShareForm(owner, inPlace));
      owner.reset();
      tc.Op(changed);
      ASSERT_FALSE(changed.SharesForm());
      const std::string before = Observed(changed);
      // Only a container of its own retakes, and only from one that shares.
      EXPECT_FALSE(sharing.RetakeSharedForm(changed));
      EXPECT_FALSE(changed.RetakeSharedForm(changed));
      EXPECT_EQ(changed.RetakeSharedForm(sharing), tc.Retakes);
      EXPECT_EQ(changed.SharesForm(), tc.Retakes);
      // Retaken, it is the form again (its block's size too); else as it was.
      const std::string after = Observed(changed);
      EXPECT_EQ(after, tc.Retakes ? Observed(sharing) : before);
      if (tc.Retakes) {
        // Equal pointers prove that the text is read from the shared bytes again, not from an
        // equal copy.
        EXPECT_EQ(changed.ItemView(9).data(), sharing.ItemView(9).data());
      }
      // The maker's use, that of the container still sharing and, once retaken, that of the
      // changed one. Forms kept by an owner leave the room at 1.
      EXPECT_EQ(room->UseCount(), inRoom ? (tc.Retakes ? 3 : 2) : 1);
      sharing.Clear();
      // A retaken form is held in its own right, so it stays readable after the container it was
      // taken from lets go.
      EXPECT_EQ(Observed(changed), after);
      changed.Clear();
      EXPECT_EQ(room->UseCount(), 1);
      EXPECT_TRUE(alive.expired());
      room->DecUse();
    }
  }
}

TEST(StringContainerTest, AFormNotWhollyInItsRoomIsNotShared) {
  TStringContainer sound;
  sound.SetItem(1, "ab");
  const std::string form = Saved(sound);
  // The same bytes at another address: being in the room is decided by where the form lies, not by
  // what it holds.
  const std::string elsewhere = form;
  TSharedFormRoom *room = RoomWith(form, 4096 - form.size(), 4096);
  const char *end = room->Bytes() + room->Capacity();
  // The second view starts one byte late, so its last byte lies outside the room. The last one is
  // inside but its filler makes no valid header.
  const struct {
    const char *Name;
    std::string_view Form;
  } cases[] = {
      {"bytes of another block", elsewhere},
      {"running past the room's end", std::string_view(end - form.size() + 1, form.size())},
      {"just after the room", std::string_view(end, 0)},
      {"the room's own bytes that are no form", std::string_view(room->Bytes(), 64)},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TStringContainer c;
    c.SetItem(1, "old");
    const std::string before = Observed(c);
    EXPECT_FALSE(c.ShareForm(*room, tc.Form));
    EXPECT_FALSE(c.SharesForm());
    EXPECT_EQ(Observed(c), before);
    // A refused form must not leave a use behind, or the room would never be freed.
    EXPECT_EQ(room->UseCount(), 1);
  }
  room->DecUse();
}

TEST(StringContainerTest, AFormThatALoadWouldNotTakeIsNotShared) {
  TStringContainer sound;
  sound.SetItem(1, "ab");
  // The same damage that makes a load raise or pass over the stream gives a plain false here, and
  // the container keeps its old text in every case.
  const struct {
    const char *Name;
    std::string Form;
  } cases[] = {
      {"short header", std::string(5, '\0')},
      {"no texts", Saved(*std::make_unique<TStringContainer>())},
      {"used above allocated", Le32(20) + Le32(10) + Le32(0) + std::string(20, 'z')},
      {"negative used size", Le32(-4) + Le32(10) + Le32(0) + std::string(20, 'z')},
      {"entries beyond the form", Le32(100) + Le32(100) + Le32(3) + "ab"},
      {"entry longer than the block", Le32(10) + Le32(10) + Le32(0) + Le32(1) + Le32(9) + "ab"},
      {"negative ID", Le32(9) + Le32(9) + Le32(0) + Le32(-2) + Le32(1) + "a"},
      {"half an entry", Le32(4) + Le32(4) + Le32(0) + Le32(1)},
      {"one byte cut off", Saved(sound).substr(0, Saved(sound).size() - 1)},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    auto owner = std::make_shared<const std::string>(tc.Form);
    TStringContainer c;
    c.SetItem(1, "old");
    const std::string before = Observed(c);
    EXPECT_FALSE(c.ShareForm(owner, *owner));
    EXPECT_FALSE(c.SharesForm());
    EXPECT_EQ(Observed(c), before);
    // Only the test still holds the owner, so a refusal keeps no share of it.
    EXPECT_EQ(owner.use_count(), 1);
  }
  // Without an owner nothing keeps the bytes: never shared.
  const std::string form = Saved(sound);
  TStringContainer c;
  EXPECT_FALSE(c.ShareForm(nullptr, form));
  EXPECT_EQ(c.MaxPos(), 0);
}

TEST(WStringContainerTest, StoresShrinksAndReindexes) {
  TWStringContainer w;
  w.SetItem(4, u"four");
  w.SetItem(9, u"nine");
  // Sizes count 16-bit units here: each entry takes 4 for its ID and length and 4 for its text, so
  // two fill 16 exactly.
  EXPECT_EQ(w.Size(), 16);
  // Renumbers the entries from 0 in stored order, so 4 becomes 0, 9 becomes 1 and the next ID is
  // 2.
  w.Reindex();
  EXPECT_EQ(w.GetItem(0), u"four");
  EXPECT_EQ(w.GetItem(1), u"nine");
  EXPECT_EQ(w.MaxIdx(), 2);
  w.SetItem(0, std::u16string(100, u'x'));
  EXPECT_EQ(w.Size(), 112);  // 4 + 100 + 8 used units, rounded up to 16
  w.SetItem(0, u"y");
  EXPECT_EQ(w.MaxPos(), 13);
  // 4 + 1 + 8 = 13 units round up to 16, so the wide block gives back its room on its own when a
  // text gets shorter.
  EXPECT_EQ(w.Size(), 16);
  EXPECT_EQ(w.GetItem(1), u"nine");
  w.SetItem(1, u"");
  EXPECT_EQ(w.GetLen(1), 0);
  EXPECT_EQ(w.GetLen(0), 1);
}

TEST(WStringContainerTest, AssignsFromOtherContainersAndLines) {
  TStringContainer a;
  a.SetItem(3, "caf\xE9");
  TWStringContainer w;
  w.Assign(&a);
  // The single byte E9 becomes U+00E9; read as UTF-8 it would be an incomplete sequence.
  EXPECT_EQ(w.GetItem(3), u"caf\u00e9");
  TWStringContainer copy;
  copy.Assign(&w);
  EXPECT_EQ(copy.GetItem(3), u"caf\u00e9");
  // Lines are numbered from 0 and replace what was there, so the text under 3 is gone.
  copy.Assign(std::vector<std::u16string>{u"l0", u"l1"});
  EXPECT_EQ(copy.GetItem(1), u"l1");
  EXPECT_FALSE(copy.GetItem(3).size());
}

TEST(WStringContainerTest, StreamRoundTripAndDamage) {
  TWStringContainer w;
  w.Add(u"alpha");
  w.Add(u"\u0416");
  TMemoryStream m;
  w.SaveToStream(m);
  // The wide header has just two numbers: the used size in units, 9 for "alpha" and 5 for the
  // single letter, and the next ID.
  EXPECT_EQ(m.DataString().substr(0, 8), Le32(4 + 5 + 4 + 1) + Le32(2));
  // Saving left the position at the end, and loading starts from wherever the stream stands.
  m.SetPosition(0);
  TWStringContainer back;
  back.LoadFromStream(m);
  EXPECT_EQ(back.GetItem(0), u"alpha");
  EXPECT_EQ(back.GetItem(1), u"\u0416");
  // Unlike the narrow container, the wide one takes the next ID from the stream.
  EXPECT_EQ(back.MaxIdx(), 2);
  // In turn: a header cut short, 1000 units with none following, 3 units where an entry's ID and
  // length alone need 4, and a negative size. A negative size raises here, while the narrow
  // container passes over it.
  for (const std::string &bad : {std::string(3, '\0'), Le32(1000) + Le32(0), Le32(3) + Le32(0) + std::string(6, '\0'),
                                 Le32(-1) + Le32(0)}) {
    TMemoryStream d(bad);
    EXPECT_THROW(back.LoadFromStream(d), EStrContReadError);
    EXPECT_EQ(back.MaxPos(), 0);
  }
}

TEST(StringContainerTest, SelfTestRuns) { EXPECT_NO_THROW(StringContainerSelfTest()); }

}  // namespace
