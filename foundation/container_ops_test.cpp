/*
 * Checks TDataContainer and the number and text helpers it shares, using gtest and real
 * containers. Conversions run from tables: each row prepares a slot, acts on it through a
 * std::function and compares the value read back, so a new conversion mostly means a new row. The
 * later tests call the operations directly, and their steps build on one another, as the same
 * containers, IDs and buffers are reused down a test. Expected bytes are written low byte first,
 * so they hold on a little-endian machine. Object IDs come from a counter shared by the whole
 * process, which is why they are checked relative to each other.
 */
#include "foundation/container_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/streams.h"

namespace {

using TAct = std::function<void(TDataContainer &)>;
using TRead = std::function<std::u16string(TDataContainer &)>;

// Widens byte by byte without any code page, so the byte 0x80 shows up as U+0080 and not as the
// euro sign. The loop variable is unsigned because a signed char of 0x80 would be sign-extended to
// 0xFF80.
std::u16string W(const std::string &S) {
  std::u16string out;
  for (unsigned char c : S) out.push_back(c);
  return out;
}
std::u16string Num(std::int64_t V) { return W(std::to_string(V)); }

// The readers all look at ID 1, so every row's action has to leave its result there.
TRead AsInt = [](TDataContainer &c) { return Num(c.GetInt(1)); };
TRead AsInt64 = [](TDataContainer &c) { return Num(c.GetInt64(1)); };
TRead AsBool = [](TDataContainer &c) { return std::u16string(c.GetBool(1) ? u"True" : u"False"); };
// Goes through W so that a row sees the raw 8-bit bytes; decoding them by code page would hide a
// wrong conversion.
TRead AsAStr = [](TDataContainer &c) { return W(c.GetAStr(1)); };
TRead AsWStr = [](TDataContainer &c) { return c.GetWStr(1); };
TRead AsFloat = [](TDataContainer &c) { return FloatToGeneralText(c.GetFloat(1)); };
// Asks for the size first and then fetches exactly that many bytes. Digits follow storage order,
// so the integer 0x01020304 reads as "04030201".
TRead AsHex = [](TDataContainer &c) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(c.GetBinaryDataSize(1)));
  if (!b.empty()) c.GetBinaryData(1, b.data(), static_cast<std::int32_t>(b.size()));
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out;
  for (auto x : b) {
    out += digits[x >> 4];
    out += digits[x & 15];
  }
  return out;
};

struct TConversionCase {
  const char *Name;
  int SlotType;  // slot of this type made under ID 1 first; -1 for none
  TAct Act;
  TRead Read;
  std::u16string Expected;
  // Type the slot must have once Act and Read are done. It usually equals SlotType, but a UTF-16
  // text set into an 8-bit slot turns the slot into dvtWideString.
  int TypeAfter;
};

TEST(ContainerConversionTest, SettersConvertIntoTheSlotTypeAndGettersReadEveryType) {
  // The 8-bit and UTF-16 setters follow different rules, so the rows come in pairs that must not
  // be merged: "1.9" into an Integer slot gives 1 from 8-bit text but 0 from UTF-16, and "true"
  // into a Boolean slot gives False from 8-bit text but True from UTF-16. Text that a numeric slot
  // cannot parse whole gives 0 when set, while reading a number from a text slot keeps the valid
  // prefix, so "42abc" reads as 42.
  const TConversionCase cases[] = {
      {"8-bit 1.9 into Integer", dvtInteger, [](auto &c) { c.SetAStr(1, "1.9"); }, AsInt, u"1", dvtInteger},
      {"UTF-16 1.9 into Integer", dvtInteger, [](auto &c) { c.SetWStr(1, u"1.9"); }, AsInt, u"0", dvtInteger},
      {"8-bit hex into Integer", dvtInteger, [](auto &c) { c.SetAStr(1, "$FF"); }, AsInt, u"255", dvtInteger},
      {"8-bit -0x10 into Integer", dvtInteger, [](auto &c) { c.SetAStr(1, "-0x10"); }, AsInt, u"-16", dvtInteger},
      {"8-bit junk into Integer", dvtInteger, [](auto &c) { c.SetAStr(1, "12ab"); }, AsInt, u"0", dvtInteger},
      {"8-bit big into Int64", dvtInt64, [](auto &c) { c.SetAStr(1, " 12345678901"); }, AsInt64, u"12345678901",
       dvtInt64},
      {"UTF-16 2.5 into Int64", dvtInt64, [](auto &c) { c.SetWStr(1, u"2.5"); }, AsInt64, u"0", dvtInt64},
      {"8-bit yes into Boolean", dvtBoolean, [](auto &c) { c.SetAStr(1, "yes"); }, AsBool, u"True", dvtBoolean},
      {"8-bit true into Boolean", dvtBoolean, [](auto &c) { c.SetAStr(1, "true"); }, AsBool, u"False", dvtBoolean},
      {"8-bit On into Boolean", dvtBoolean, [](auto &c) { c.SetAStr(1, "On"); }, AsBool, u"True", dvtBoolean},
      {"UTF-16 true into Boolean", dvtBoolean, [](auto &c) { c.SetWStr(1, u"true"); }, AsBool, u"True", dvtBoolean},
      {"UTF-16 + into Boolean", dvtBoolean, [](auto &c) { c.SetWStr(1, u"+"); }, AsBool, u"True", dvtBoolean},
      {"UTF-16 ' yes' into Boolean", dvtBoolean, [](auto &c) { c.SetWStr(1, u" yes"); }, AsBool, u"False",
       dvtBoolean},
      {"Bool of text 0", -1, [](auto &c) { c.SetAStr(1, "0"); }, AsBool, u"False", dvtAnsiString},
      {"Bool of text 00", -1, [](auto &c) { c.SetAStr(1, "00"); }, AsBool, u"True", dvtAnsiString},
      {"Bool of text false", -1, [](auto &c) { c.SetWStr(1, u"false"); }, AsBool, u"True", dvtWideString},
      {"Bool of UTF-16 0", -1, [](auto &c) { c.SetWStr(1, u"0"); }, AsBool, u"False", dvtWideString},
      {"8-bit of double", -1, [](auto &c) { c.SetFloat(1, 1.5); }, AsAStr, u" 1.50000000000000E+0000", dvtFloat},
      {"8-bit of negative double", -1, [](auto &c) { c.SetFloat(1, -0.00025); }, AsAStr,
       u"-2.50000000000000E-0004", dvtFloat},
      {"UTF-16 of double", -1, [](auto &c) { c.SetFloat(1, 1.5); }, AsWStr, u"1.5", dvtFloat},
      {"UTF-16 of large double", -1, [](auto &c) { c.SetFloat(1, 1e20); }, AsWStr, u"1E20", dvtFloat},
      {"UTF-16 into 8-bit slot", dvtAnsiString, [](auto &c) { c.SetWStr(1, u"\u0416"); }, AsWStr, u"\u0416",
       dvtWideString},
      {"8-bit into UTF-16 slot", dvtWideString, [](auto &c) { c.SetAStr(1, "\x80"); }, AsWStr, u"\u20AC",
       dvtWideString},
      {"UTF-16 euro as 8-bit", -1, [](auto &c) { c.SetWStr(1, u"\u20AC\u0416"); }, AsAStr, u"\u0080?",
       dvtWideString},
      {"Integer into 8-bit", dvtAnsiString, [](auto &c) { c.SetInt(1, -42); }, AsAStr, u"-42", dvtAnsiString},
      {"Double into 8-bit", dvtAnsiString, [](auto &c) { c.SetFloat(1, 2.0); }, AsAStr, u" 2.00000000000000E+0000",
       dvtAnsiString},
      {"Bool into UTF-16", dvtWideString, [](auto &c) { c.SetBool(1, true); }, AsWStr, u"1", dvtWideString},
      {"Double into Integer", dvtInteger, [](auto &c) { c.SetFloat(1, -2.7); }, AsInt, u"-2", dvtInteger},
      {"Int64 into Integer", dvtInteger, [](auto &c) { c.SetInt64(1, 0x100000005LL); }, AsInt, u"5", dvtInteger},
      {"Integer into Int64", dvtInt64, [](auto &c) { c.SetInt(1, -3); }, AsInt64, u"-3", dvtInt64},
      {"Integer into binary", dvtBinary, [](auto &c) { c.SetInt(1, 0x01020304); }, AsHex, u"04030201", dvtBinary},
      {"Bool into binary", dvtBinary, [](auto &c) { c.SetBool(1, true); }, AsHex, u"01", dvtBinary},
      {"UTF-16 into binary", dvtBinary, [](auto &c) { c.SetWStr(1, u"A"); }, AsHex, u"4100", dvtBinary},
      {"Int of 3 binary bytes", -1,
       [](auto &c) {
         // Fewer than four bytes are filled up with zeros at the high end: 1 + 2 * 256 + 3 * 65536
         // = 197121.
         const std::uint8_t b[] = {1, 2, 3};
         c.SetBinaryData(1, b, 3);
       },
       AsInt, u"197121", dvtBinary},
      {"Float of binary", -1,
       [](auto &c) {
         // The bytes count as an integer and not as the bit pattern of a double, hence 10.
         const std::uint8_t b[] = {10};
         c.SetBinaryData(1, b, 1);
       },
       AsFloat, u"10", dvtBinary},
      {"8-bit of binary is empty", -1,
       [](auto &c) {
         const std::uint8_t b[] = {'x'};
         c.SetBinaryData(1, b, 1);
       },
       AsAStr, u"", dvtBinary},
      {"binary into 8-bit", dvtAnsiString,
       [](auto &c) {
         // Low byte first this is 0x3039, which is 12345. The same bytes are the characters "90",
         // so the row tells a conversion by number from a plain copy of the text.
         const std::uint8_t b[] = {0x39, 0x30};
         c.SetBinaryData(1, b, 2);
       },
       AsAStr, u"12345", dvtAnsiString},
      {"binary into Int64", dvtInt64,
       [](auto &c) {
         // The 1 in the fifth byte stands for 2 to the power 32, which is 4294967296. The ninth
         // byte lies beyond an Int64 and must not affect the result.
         const std::uint8_t b[] = {0, 0, 0, 0, 1, 0, 0, 0, 9};
         c.SetBinaryData(1, b, 9);
       },
       AsInt64, u"4294967296", dvtInt64},
      {"8-bit into double", dvtFloat, [](auto &c) { c.SetAStr(1, "2.5e3"); }, AsFloat, u"2500", dvtFloat},
      {"8-bit junk into double", dvtFloat, [](auto &c) { c.SetAStr(1, "2.5x"); }, AsFloat, u"0", dvtFloat},
      {"double of 8-bit prefix", -1, [](auto &c) { c.SetAStr(1, "2.5x"); }, AsFloat, u"2.5", dvtAnsiString},
      {"Int of 8-bit prefix", -1, [](auto &c) { c.SetAStr(1, "42abc"); }, AsInt, u"42", dvtAnsiString},
      {"Bool of Integer", -1, [](auto &c) { c.SetInt(1, 7); }, AsBool, u"True", dvtInteger},
      {"8-bit of Bool", -1, [](auto &c) { c.SetBool(1, true); }, AsAStr, u"1", dvtBoolean},
      {"Integer into Bool", dvtBoolean, [](auto &c) { c.SetInt(1, 3); }, AsInt, u"1", dvtBoolean},
      {"empty text resets Integer", -1,
       [](auto &c) {
         // Makes the slot an Integer with a nonzero value, so the row shows that empty text resets
         // the value to 0 but leaves the type alone.
         c.SetInt(1, 9);
         c.SetAStr(1, "");
       },
       AsInt, u"0", dvtInteger},
      {"SetType Integer to 8-bit", -1,
       [](auto &c) {
         c.SetInt(1, 42);
         c.SetType(1, dvtAnsiString);
       },
       AsAStr, u"42", dvtAnsiString},
      {"SetType text to Integer", -1,
       [](auto &c) {
         c.SetAStr(1, "abc");
         c.SetType(1, dvtInteger);
       },
       AsInt, u"0", dvtInteger},
      {"SetType 8-bit to UTF-16", -1,
       [](auto &c) {
         // The hex escape stands last in the literal because it would swallow any hex digits that
         // followed it.
         c.SetAStr(1, "caf\xE9");
         c.SetType(1, dvtWideString);
       },
       AsWStr, u"caf\u00e9", dvtWideString},
      {"SetType binary to text loses it", -1,
       [](auto &c) {
         // Both bytes are printable, yet the change of type must give an empty text and not "hi".
         const std::uint8_t b[] = {'h', 'i'};
         c.SetBinaryData(1, b, 2);
         c.SetType(1, dvtAnsiString);
       },
       AsAStr, u"", dvtAnsiString},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    // A fresh container for each row, since a slot type left by an earlier row would steer the
    // next conversion.
    TDataContainer c;
    // With -1 the slot does not exist yet, so the setter itself chooses the type, for example
    // dvtAnsiString for SetAStr.
    if (tc.SlotType >= 0) c.SetType(1, tc.SlotType);
    tc.Act(c);
    EXPECT_EQ(tc.Read(c), tc.Expected);
    // Checked after the read, so a getter that changed the slot's type would fail here as well.
    EXPECT_EQ(c.GetType(1), tc.TypeAfter);
  }
}

TEST(ContainerConversionTest, ImpossibleConversionsRaiseWithTheirTexts) {
  // The messages are compared letter by letter, including their uneven spelling ("pointer" and
  // "Pointer", with and without the leading T). GetDword is expected to report under the name of
  // GetInt.
  const struct {
    int SlotType;
    TAct Act;
    const char *Message;
  } cases[] = {
      {dvtInt64, [](auto &c) { c.GetInt(1); }, "TDataContainer.GetInt from Int64"},
      {dvtInt64, [](auto &c) { c.GetDword(1); }, "TDataContainer.GetInt from Int64"},
      {dvtPointer, [](auto &c) { c.GetInt(1); }, "TDataContainer.GetInt from pointer"},
      {dvtPointer, [](auto &c) { c.GetInt64(1); }, "TDataContainer.GetInt64 from Pointer"},
      {dvtPointer, [](auto &c) { c.GetFloat(1); }, "TDataContainer.GetFloat from Ptr"},
      {dvtInteger, [](auto &c) { c.GetPtr(1); }, "DataContainer.GetPtr from Integer"},
      {dvtInt64, [](auto &c) { c.GetPtr(1); }, "DataContainer.GetPtr from Int64"},
      {dvtFloat, [](auto &c) { c.GetPtr(1); }, "DataContainer.GetPtr from Float"},
      {dvtPointer, [](auto &c) { c.SetInt64(1, 1); }, "TDataContainer.SetInt64 to Pointer"},
      {dvtInteger, [](auto &c) { c.SetPtr(1, &c); }, "TDataContainer.SetPtr to Integer"},
      {dvtInt64, [](auto &c) { c.SetPtr(1, &c); }, "TDataContainer.SetPtr to Int64"},
      {dvtFloat, [](auto &c) { c.SetPtr(1, &c); }, "TDataContainer.SetPtr to Float"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Message);
    TDataContainer c;
    // Only the type is set; the conversion must raise because of the type, whatever value the slot
    // holds.
    c.SetType(1, tc.SlotType);
    try {
      tc.Act(c);
      // Records the failure without leaving the loop, so the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
      EXPECT_STREQ(e.what(), tc.Message);
    }
  }
}

TEST(ContainerConversionTest, PointerSlotsHoldAddressesAndTextsOfThisProcess) {
  TDataContainer c;
  int object = 0;
  c.SetPtr(1, &object);
  EXPECT_EQ(c.GetPtr(1), &object);
  EXPECT_EQ(c.GetAStr(1), "");  // an object's address is not read as text
  // The slot keeps the address of this string's buffer and no copy, as the GetPtr check shows. The
  // string must therefore stay alive and unchanged while the slot is read.
  const std::string text = "hello";
  c.SetType(2, dvtPointer);
  c.SetAStr(2, text);
  EXPECT_EQ(c.GetPtr(2), text.c_str());
  EXPECT_EQ(c.GetAStr(2), "hello");
  const std::u16string wide = u"wide";
  c.SetType(3, dvtPointer);
  c.SetWStr(3, wide);
  EXPECT_EQ(c.GetWStr(3), u"wide");
  EXPECT_EQ(c.GetAStr(3), "w");  // the bytes up to the first zero byte
  c.SetType(4, dvtPointer);
  c.SetBool(4, true);
  // True is stored in a pointer slot as the container's own address. A plain Boolean slot answers
  // GetPtr the same way, as ID 5 shows below.
  EXPECT_EQ(c.GetPtr(4), &c);
  c.SetInt(4, 1234);  // a number is never an address to read through
  EXPECT_EQ(c.GetPtr(4), nullptr);
  // The number 1234 is still in the slot even though GetPtr answers null, so the slot counts as
  // true.
  EXPECT_TRUE(c.GetBool(4));
  c.SetBool(5, true);
  EXPECT_EQ(c.GetPtr(5), &c);
  c.SetAStr(6, "ab");
  // Three bytes are compared to include the terminating zero after "ab".
  EXPECT_EQ(std::memcmp(c.GetPtr(6), "ab", 3), 0);
}

TEST(ContainerConversionTest, ValParsesLikeTheClassicConversion) {
  // An overflowing decimal stops before the digit that would not fit: 2147483648 keeps its first
  // nine digits, 214748364, and answers false. Hexadecimal digits may fill all 32 bits, so
  // $FFFFFFFF is accepted as -1. A trailing blank is a fault, though leading ones are skipped.
  const struct {
    const char16_t *Text;
    bool Ok;
    std::int64_t Value;
  } ints[] = {
      {u"42", true, 42},           {u"  -17", true, -17},  {u"+5", true, 5},        {u"$1F", true, 31},
      {u"x10", true, 16},          {u"0X10", true, 16},    {u"12a", false, 12},     {u"", false, 0},
      {u"-", false, 0},            {u"2147483647", true, 2147483647},               {u"2147483648", false, 214748364},
      {u"-2147483648", true, -2147483648LL},                {u"$FFFFFFFF", true, -1}, {u"1 ", false, 1},
  };
  for (const auto &tc : ints) {
    SCOPED_TRACE(std::string(tc.Text, tc.Text + std::char_traits<char16_t>::length(tc.Text)));
    // Left without a value on purpose of the check: the parser has to write it even when it fails,
    // as for the empty text, where 0 is expected.
    std::int32_t v;
    EXPECT_EQ(ValInt32(tc.Text, v), tc.Ok);
    EXPECT_EQ(v, tc.Value);
  }
  std::int64_t big;
  // The magnitude 9223372036854775808 does not fit a positive Int64, so the lowest value needs the
  // sign taken into account while the digits are read.
  EXPECT_TRUE(ValInt64(u"-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  double d;
  EXPECT_TRUE(ValReal(u" -1.25e2", d));
  EXPECT_EQ(d, -125.0);
  EXPECT_TRUE(ValReal(u"3.", d));
  EXPECT_EQ(d, 3.0);
  // The comma is never a decimal point here, so parsing stops behind the 1 and that value is kept.
  EXPECT_FALSE(ValReal(u"1,5", d));
  EXPECT_EQ(d, 1.0);
  EXPECT_FALSE(ValReal(u"abc", d));
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(FloatToScientificText(0.0), " 0.00000000000000E+0000");
  EXPECT_EQ(FloatToScientificText(-1.0e300), "-1.00000000000000E+0300");
  EXPECT_EQ(FloatToGeneralText(0.1), u"0.1");
  // The general form writes the exponent without padding, unlike the four exponent digits of the
  // scientific form.
  EXPECT_EQ(FloatToGeneralText(0.00001), u"1E-5");
}

TEST(ContainerOperationsTest, DeleteInsertAndAddRenumber) {
  TDataContainer c;
  for (int id : {3, 5, 6, 9}) c.SetInt(id, id * 10);
  // Removes the slot and moves every higher ID down by one: 6 becomes 5 and 9 becomes 8, while 3
  // stays. The value 60, stored under 6, is then found under 5.
  c.Delete(5);
  std::vector<int> ids;
  for (int i = 0; i < c.SlotCount(); ++i) ids.push_back(c.GetIdxByN(i));
  EXPECT_EQ(ids, (std::vector<int>{3, 5, 8}));
  EXPECT_EQ(c.GetInt(5), 60);
  EXPECT_EQ(c.GetInt(8), 90);
  c.Delete(100);
  EXPECT_EQ(c.SlotCount(), 3);
  // A position past the end answers 0, which is also a valid ID, so callers have to check
  // SlotCount first.
  EXPECT_EQ(c.GetIdxByN(3), 0);

  TDataContainer list;
  EXPECT_EQ(list.Add(u"first"), 0);
  EXPECT_EQ(list.Add(7u), 1);
  // Shifts the IDs from 0 upwards by one, so the 7 added under 1 is found under 2 afterwards.
  list.Insert(0, u"zero");
  EXPECT_EQ(list.GetWStr(0), u"zero");
  EXPECT_EQ(list.GetWStr(1), u"first");
  EXPECT_EQ(list.GetDword(2), 7u);
  EXPECT_EQ(list.GetType(2), dvtInteger);
  list.Insert(1, static_cast<void *>(&list));
  EXPECT_EQ(list.GetPtr(1), &list);
  EXPECT_EQ(list.GetWStr(2), u"first");
}

TEST(ContainerOperationsTest, ToStringWDumpsEveryValueButBinaryOnes) {
  TDataContainer c;
  c.SetInt(1, 5);
  c.SetAStr(2, "ab");
  const std::uint8_t b[] = {1};
  c.SetBinaryData(3, b, 1);
  c.SetBool(4, false);
  // The binary slot leaves no trace, not even an empty "3=", and false is written as 0.
  EXPECT_EQ(c.ToStringW(), u"1=5&2=ab&4=0");
}

TEST(ContainerOperationsTest, CompareOrdersByTheDecidingType) {
  TDataContainer a, b;
  // Any container ranks above a missing one.
  EXPECT_EQ(a.Compare(nullptr, 1), 1);
  a.SetAStr(1, "apple");
  b.SetAStr(1, "APPLE");
  EXPECT_EQ(a.Compare(&b, 1), 0);
  b.SetAStr(1, "APPLES");
  EXPECT_EQ(a.Compare(&b, 1), -1);
  b.SetAStr(1, "Banana");
  EXPECT_EQ(a.Compare(&b, 1), -1);
  a.SetWStr(2, u"a");
  b.SetWStr(2, u"B");
  EXPECT_EQ(a.Compare(&b, 2), 1);  // UTF-16 values compare by unit value
  a.SetInt(3, -5);
  // The two sides have different integer types and are still compared as numbers, -5 before 2.
  b.SetInt64(3, 2);
  EXPECT_EQ(a.Compare(&b, 3), -1);
  b.SetFloat(4, 0.5);
  EXPECT_EQ(a.Compare(&b, 4), -1);  // decided by the other side's type when this one lacks the ID
  a.SetBool(5, true);
  EXPECT_EQ(a.Compare(&b, 5), 1);
  const std::uint8_t x[] = {1, 2, 3};
  // One array serves both sides, so the stored values share their first byte and only the length,
  // 1 against 3, decides.
  a.SetBinaryData(6, x, 1);
  b.SetBinaryData(6, x, 3);
  EXPECT_EQ(a.Compare(&b, 6), -1);
  EXPECT_EQ(a.Compare(&b, 99), 0);
}

TEST(ContainerOperationsTest, EqualityIgnoresNothingButBinaryNeverMatches) {
  TDataContainer a, b;
  a.SetAStr(1, "x");
  b.SetAStr(1, "x");
  a.SetFloat(2, 1.0);
  b.SetFloat(2, 1.0);
  EXPECT_TRUE(a.CompareDC(&b));
  b.SetAStr(1, "X");
  // Unlike Compare, CompareDC minds case.
  EXPECT_FALSE(a.CompareDC(&b));
  // ID 50 is absent on both sides and counts as equal; once only one side has it, the next check
  // must fail.
  EXPECT_TRUE(a.EqualIdxValues(&b, {2, 50}));
  b.SetInt(50, 1);
  EXPECT_FALSE(a.EqualIdxValues(&b, {50}));
  TDataContainer c, d;
  const std::uint8_t x[] = {1};
  c.SetBinaryData(1, x, 1);
  d.SetBinaryData(1, x, 1);
  // Binary slots never match here, even with identical bytes, so two containers holding such a
  // slot are reported as different.
  EXPECT_FALSE(c.CompareDC(&d));
  TDataContainer e, f;
  e.SetInt(1, 1);
  f.SetInt64(1, 1);
  // Equal numbers in slots of different types do not match either.
  EXPECT_FALSE(e.CompareDC(&f));
}

TEST(ContainerOperationsTest, CopyingTakesValuesTypesAndRanges) {
  TDataContainer src;
  src.SetAStr(1, "one");
  src.SetInt(2, 2);
  src.SetFloat(3, 3.5);
  const std::uint8_t b[] = {9, 8};
  src.SetBinaryData(4, b, 2);
  src.SetInt64(10, 10);

  auto clone = src.Clone();
  // Filling the clone must not leave it marked as modified.
  EXPECT_FALSE(clone->Modified());
  EXPECT_EQ(clone->ToStringW(), src.ToStringW());
  EXPECT_EQ(clone->GetBinaryDataSize(4), 2);

  TDataContainer part;
  // Takes IDs 2 to 4, both ends included, and adds 100 to each, giving 102 to 104. IDs 1 and 10
  // stay behind.
  part.CopyFrom(&src, 2, 4, 100);
  EXPECT_EQ(part.SlotCount(), 3);
  EXPECT_EQ(part.GetInt(102), 2);
  EXPECT_EQ(part.GetFloat(103), 3.5);
  EXPECT_EQ(part.GetBinaryDataSize(104), 2);

  TDataContainer listed;
  // Copying by list keeps the IDs, turns 8-bit text into UTF-16 and passes over 77, which the
  // source lacks.
  listed.CopyFrom(&src, std::vector<std::int32_t>{1, 10, 77});
  EXPECT_EQ(listed.GetWStr(1), u"one");
  EXPECT_EQ(listed.GetType(1), dvtWideString);
  EXPECT_EQ(listed.GetInt64(10), 10);
  EXPECT_FALSE(listed.HasIndex(77));

  TDataContainer sub;
  // IDs are rebased to start at 0, so 1 to 4 arrive as 0 to 3. The binary slot keeps its type but
  // arrives without its bytes, and ID 10 is outside the range.
  src.LoadDC(&sub, 1, 4);
  EXPECT_EQ(sub.GetType(0), dvtWideString);  // 8-bit texts arrive as UTF-16 values
  EXPECT_EQ(sub.GetWStr(0), u"one");
  EXPECT_EQ(sub.GetInt(1), 2);
  EXPECT_EQ(sub.GetType(3), dvtBinary);
  EXPECT_EQ(sub.GetBinaryDataSize(3), 0);
  EXPECT_FALSE(sub.HasIndex(9));

  TDataContainer back;
  // The reverse mapping of LoadDC: IDs 0 to 2 of sub land on 20 to 22. Its ID 3 would be 23,
  // beyond the range, and is left out.
  back.SaveDC(&sub, 20, 22);
  EXPECT_EQ(back.GetWStr(20), u"one");
  EXPECT_EQ(back.GetInt(21), 2);
  EXPECT_EQ(back.GetFloat(22), 3.5);
  EXPECT_FALSE(back.HasIndex(23));

  TDataContainer cleared;
  cleared.SetInt(1, 1);
  cleared.Assign(nullptr);
  EXPECT_EQ(cleared.SlotCount(), 0);
}

TEST(ContainerOperationsTest, RawBytesArraysAndStreamsOfValues) {
  TDataContainer c;
  c.SetIntArray(1, {1, -2, 3});
  EXPECT_EQ(c.GetIntArray(1), (std::vector<std::int32_t>{1, -2, 3}));
  EXPECT_EQ(c.GetDwordArray(1)[1], 0xFFFFFFFEu);
  c.SetInt64Array(2, {1LL << 40});
  EXPECT_EQ(c.GetInt64Array(2), (std::vector<std::int64_t>{1LL << 40}));
  // An empty array still makes a binary slot, of size zero.
  c.SetIntArray(3, {});
  EXPECT_EQ(c.GetType(3), dvtBinary);
  EXPECT_TRUE(c.GetIntArray(3).empty());
  c.SetInt(4, 1);
  // An Integer slot is not taken for an array of one element, although it holds four bytes.
  EXPECT_TRUE(c.GetIntArray(4).empty());

  EXPECT_EQ(c.GetBinaryDataSize(4), 4);
  c.SetInt64(5, 1);
  EXPECT_EQ(c.GetBinaryDataSize(5), 8);
  c.SetBool(6, true);
  EXPECT_EQ(c.GetBinaryDataSize(6), 1);
  c.SetWStr(7, u"abc");
  EXPECT_EQ(c.GetBinaryDataSize(7), 6);
  EXPECT_EQ(c.GetBinaryDataSize(99), 0);
  std::uint8_t two[2];
  EXPECT_EQ(c.GetBinaryData(7, two, 2), 2);
  EXPECT_EQ(two[0], 'a');
  // A null buffer of size 0 asks for the full size and copies nothing; a short buffer above gets
  // only as much as fits.
  EXPECT_EQ(c.GetBinaryData(7, nullptr, 0), 6);

  // A value copied from the container's own bytes.
  std::int32_t size;
  // The pointer aims at bytes the container itself owns, so SetBinaryData has to copy them before
  // anything it does to the slots can invalidate them.
  const void *own = c.GetCoreDataPtr(7, size);
  c.SetBinaryData(8, own, size);
  EXPECT_EQ(c.GetBinaryDataSize(8), 6);

  TMemoryStream out;
  EXPECT_EQ(c.WriteDataToStream(7, out), 6);
  // The length is given because the text holds zero bytes, at the first of which a plain C string
  // would end.
  EXPECT_EQ(out.DataString(), std::string("a\0b\0c\0", 6));

  TMemoryStream in(std::string("payload"));
  // Cleared first to show that reading from a stream replaces value and type without marking the
  // container as modified.
  c.SetModified(false);
  EXPECT_EQ(c.ReadDataFromStream(4, in, 100), 7);  // at most what the stream holds
  EXPECT_EQ(c.GetType(4), dvtBinary);
  EXPECT_FALSE(c.Modified());
  std::string got(7, '\0');
  c.GetBinaryData(4, got.data(), 7);
  EXPECT_EQ(got, "payload");
  TMemoryStream again(std::string("xy"));
  EXPECT_EQ(c.ReadDataFromStream(4, again, 2), 2);  // fits the old block
  EXPECT_EQ(c.GetBinaryDataSize(4), 2);
}

TEST(ContainerOperationsTest, ProviderBytesByID) {
  TDataContainer c;
  c.SetInt(1, 0x01020304);
  c.SetWStr(2, u"hi");
  c.SetBool(3, true);
  c.SetAStr(4, "text");
  std::uint8_t buf[16] = {};
  EXPECT_EQ(c.GetDataByID(1, nullptr, 0), 4);
  EXPECT_EQ(c.GetDataByID(1, buf, 2), 2);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(c.GetDataByID(2, buf, 16), 4);
  EXPECT_EQ(std::memcmp(buf, "h\0i\0", 4), 0);
  // A Boolean takes four bytes through this interface but only one through GetBinaryDataSize.
  EXPECT_EQ(c.GetDataByID(3, nullptr, 0), 4);
  EXPECT_EQ(c.GetDataByID(4, buf, 16), 4);
  EXPECT_EQ(c.GetDataByID(99, nullptr, 0), 0);

  const std::uint8_t seven[] = {7, 0};
  // Two bytes replace the whole integer. The old value was 0x01020304 and the result is exactly 7,
  // so the upper bytes become zero and are not kept.
  EXPECT_EQ(c.SetDataByID(1, seven, 2), 2);
  EXPECT_EQ(c.GetInt(1), 7);
  EXPECT_EQ(c.SetDataByID(2, "o\0k\0", 4), 4);
  EXPECT_EQ(c.GetWStr(2), u"ok");
  // An ID that does not exist yet is created as 8-bit text.
  EXPECT_EQ(c.SetDataByID(50, "new", 3), 3);
  EXPECT_EQ(c.GetType(50), dvtAnsiString);
  EXPECT_EQ(c.GetAStr(50), "new");
  c.SetType(51, dvtPointer);
  const std::uint8_t addr[] = {1, 2, 3, 4};
  EXPECT_EQ(c.SetDataByID(51, addr, 4), 4);
  EXPECT_EQ(c.GetPtr(51), nullptr);  // bytes from outside stay a number
  c.SetType(52, dvtInt64);
  // Four bytes into an eight-byte slot leave the upper half zero.
  c.SetDataByID(52, addr, 4);
  EXPECT_EQ(c.GetInt64(52), 0x04030201);

  TDataProvider base;
  // The base class answers -1 for no data source at all, which differs from the 0 a container
  // gives for an ID it lacks.
  EXPECT_EQ(base.GetDataByID(1, nullptr, 0), -1);
  EXPECT_EQ(base.SetDataByID(1, nullptr, 0), -1);
}

TEST(ContainerOperationsTest, ObjectIDsRunFromAThousandAndDieWithTheProvider) {
  // Held by pointer so that the test can destroy it midway and look up its ID afterwards.
  auto first = std::make_unique<TDataContainer>();
  first->SetInt(1, 42);
  const std::int32_t id = first->GetObjectID();
  // 1000 in a fresh process; later runs in the same process go on counting.
  EXPECT_GE(id, 1000);
  EXPECT_EQ(first->GetObjectID(), id);
  TDataContainer second;
  EXPECT_EQ(second.GetObjectID(), id + 1);
  std::int32_t value = 0;
  EXPECT_EQ(GetDataByObjectID(id, 1, &value, 4), 4);
  EXPECT_EQ(value, 42);
  first.reset();
  EXPECT_EQ(GetDataByObjectID(id, 1, &value, 4), -1);
  // Ends the lookup while the object lives on; the next GetObjectID then registers it under a new
  // number.
  second.ReleaseObjectID(id + 1);
  EXPECT_EQ(GetDataByObjectID(id + 1, 1, &value, 4), -1);
  EXPECT_EQ(second.GetObjectID(), id + 2);  // IDs are not reused
  // second is still alive here and is destroyed later, so its destructor has to cope with the
  // registry already being finalized.
  FinalizeHUtils();
  EXPECT_EQ(GetDataByObjectID(id + 2, 1, &value, 4), -1);
}

TEST(ContainerOperationsTest, TextHelpersCompareAndBack) {
  TDataContainer c;
  c.SetWStr(1, u"Hello");
  EXPECT_TRUE(c.QuickIsStringEqual(u"hELLO", 1));
  EXPECT_FALSE(c.QuickIsStringEqual(u"Hell", 1));
  c.SetInt(2, 12);
  EXPECT_TRUE(c.QuickIsStringEqual(u"12", 2));
  // A missing ID is not equal to the empty text.
  EXPECT_FALSE(c.QuickIsStringEqual(u"", 3));

  // Stores the text with an 8-bit counterpart under the second ID. Reading prefers the first ID
  // and falls back on the second, as the call with the absent ID 12 shows.
  c.SetBackedWStr(10, 11, u"caf\u00e9");
  EXPECT_EQ(c.GetAStr(11), "caf\xE9");
  EXPECT_EQ(c.GetBackedWStr(10, 11), u"caf\u00e9");
  EXPECT_EQ(c.GetBackedWStr(12, 11), u"caf\u00e9");
}

// Keeps the arguments of the last call only, so a test should draw once before it looks at them.
class TRecordingCanvas : public TCellCanvas {
public:
  std::string Text;
  TCellRect Rect;
  unsigned Flags = 0;
  void DrawText8(const std::string &AText, const TCellRect &R, unsigned AFlags) override {
    Text = AText;
    Rect = R;
    Flags = AFlags;
  }
};

TEST(ContainerOperationsTest, DrawSectionDrawsTheTextInsideTheCell) {
  TDataContainer c;
  c.SetInt(1, 77);
  TRecordingCanvas canvas;
  // The text area is inset by 2 on the left and 1 on the right: 10 becomes 12 and 110 becomes 109.
  c.DrawSection(1, &canvas, TCellRect{10, 0, 110, 20});
  EXPECT_EQ(canvas.Text, "77");
  EXPECT_EQ(canvas.Rect.Left, 12);
  EXPECT_EQ(canvas.Rect.Right, 109);
  EXPECT_EQ(canvas.Flags, unsigned(ctfEndEllipsis | ctfNoPrefix | ctfSingleLine | ctfVCenter));
}

}  // namespace
