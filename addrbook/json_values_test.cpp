#include "addrbook/json_values.h"

#include <gtest/gtest.h>

#include "platform/utf.h"

namespace {

std::string ErrorOf(std::string_view Text) {
  try {
    ParseJSON(Text);
  } catch (const TJSONError &e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JsonValues, BadTextRaisesWithTheBytePosition) {
  const struct {
    const char *Text, *Error;
  } cases[] = {
      {"[1,,2]", "Empty element at position 3"},
      {"[1,]", "Empty element at position 3"},
      {"[,1]", "Empty element at position 1"},
      {"[1,2", "Missing closing bracket for array"},
      {"{\"a\":1", "Missing closing bracket for array"},
      {"[truth]", "Empty element at position 1"},
      {"[.5]", "Unexpected character at position 1 - .5]"},
      {"5", "Unexpected character at position 0 - 5"},
      {"[1] x", "Unexpected character at position 4 - x"},
      {"[\"abc]", "Unterminated string at position 2"},
      {"[\"a\\\"]", "Unterminated string at position 2"},
      {"[1.]", "Missing fractional part of a floating-point number at position 1"},
      {"[ -2e+]", "Exponent of the number is not integer at position 2"},
      {"[\"caf\xC3\xA9\"]", "Unescaped symbol at position 4 in \"caf\xC3\xA9\""},
      {"[\"a\tb\"]", "Control character (9) encountered at position 2 in a\tb"},
      {"[\"\\u00G9\"]", "Invalid UNICODE escape sequence at position 1 in \"\\u00G9\""},
      {"[\"x\\q\"]", "Unrecognized escape sequence at position 2 in \"x\\q\""},
      {"{a:1}", "Unquoted property name at position 1"},
      {"{\"\":1}", "Empty property name at position 1"},
      {"{\"a\" 1}", "Missing property name/value delimiter (:) at position 5"},
      {"{\"a\": }", "Missing property value at position 6"},
      {"{\"a\":1,,}", "Empty element at position 7"},
  };
  for (const auto &c : cases) EXPECT_EQ(ErrorOf(c.Text), c.Error) << c.Text;
}

TEST(JsonValues, ValuesReadAsTheirTypes) {
  auto list = ParseJSON(" [1 2, -7, [-], 2.5e1, TRUE, Null, fAlSe, \"a\\/b\\n\", {}] ");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->SelfType(), jsList);
  ASSERT_EQ(list->Count(), 10);
  const TJSONtype types[] = {jsInt, jsInt, jsInt, jsList, jsFloat, jsBool, jsNull, jsBool, jsString, jsObject};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list->GetItem(i)->SelfType(), types[i]) << i;
  EXPECT_EQ(std::get<std::int64_t>(list->GetItem(1)->Value()), 2);
  EXPECT_EQ(std::get<std::int64_t>(list->GetItem(2)->Value()), -7);
  // A lone minus is the number 0.
  ASSERT_EQ(list->GetItem(3)->Count(), 1);
  EXPECT_EQ(std::get<std::int64_t>(list->GetItem(3)->GetItem(0)->Value()), 0);
  EXPECT_DOUBLE_EQ(std::get<double>(list->GetItem(4)->Value()), 25.0);
  EXPECT_TRUE(std::get<bool>(list->GetItem(5)->Value()));
  EXPECT_FALSE(std::get<bool>(list->GetItem(7)->Value()));
  EXPECT_EQ(list->GetItem(8)->Text(), u"a/b\n");
  EXPECT_EQ(list->GetItem(8)->Parent(), list.get());
  EXPECT_EQ(list->GetItem(10), nullptr);
  EXPECT_EQ(list->JsonText(), "[1,2,-7,[0],25,true,null,false,\"a\\/b\\n\",{}]");
}

TEST(JsonValues, ANameGivenTwiceStaysTwiceAndIsFoundAsTheLaterOne) {
  auto object = ParseJSON("{\"a\": 1, \"b\": \"x\", \"a\": 2}");
  ASSERT_TRUE(object);
  ASSERT_EQ(object->Count(), 3);
  EXPECT_EQ(std::get<std::int64_t>(object->GetField(u"a")->Value()), 2);
  EXPECT_EQ(object->GetField(u"c"), nullptr);
  EXPECT_EQ(object->GetName(2), u"a");
  EXPECT_EQ(object->JsonText(), "{\"a\":1,\"b\":\"x\",\"a\":2}");
  // Setting a field replaces the member the name finds.
  auto v = std::make_unique<TJSONbase>();
  v->SetValue(std::u16string(u"y"));
  object->SetField(u"b", std::move(v));
  EXPECT_EQ(object->JsonText(), "{\"a\":1,\"b\":\"y\",\"a\":2}");
}

TEST(JsonValues, TextOutsideAsciiIsReadFromEscapesAndWrittenAsEscapes) {
  auto list = ParseJSON("[\"caf\\u00e9 \\uD83D\\uDE00\"]");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetItem(0)->Text(), u"caf\u00e9 \U0001F600");
  EXPECT_EQ(list->JsonText(), "[\"caf\\u00E9 \\uD83D\\uDE00\"]");
  auto object = std::make_unique<TJSONobject>();
  object->Add(u"k\u00e9y")->SetValue(std::u16string(u"\"\\\b\f\t\r\x01"));
  EXPECT_EQ(object->JsonText(), "{\"k\\u00E9y\":\"\\\"\\\\\\b\\f\\t\\r\\u0001\"}");
  EXPECT_EQ(ParseJSON(object->JsonText())->JsonText(), object->JsonText());
}

TEST(JsonValues, ABlankTextGivesNoTree) {
  for (const char *text : {"", " \t\r\n"}) EXPECT_EQ(ParseJSON(text), nullptr) << '"' << text << '"';
}

// Nesting is bounded: a text of brackets without end raises instead of
// running the reader out of stack.
TEST(JsonValues, NestingDeeperThanTheLimitRaises) {
  const std::string deep(100000, '[');
  EXPECT_EQ(ErrorOf(deep), "Lists and objects nest deeper than 512 levels at position 512");
  std::string atLimit = std::string(kJSONMaxDepth, '[') + std::string(kJSONMaxDepth, ']');
  EXPECT_NE(ParseJSON(atLimit), nullptr);
  std::string objects;
  for (int i = 0; i <= kJSONMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_NE(ErrorOf(objects).find("nest deeper"), std::string::npos);
}

TEST(JsonValues, ContainerOperationsOnTheWrongKindRaise) {
  TJSONbase plain;
  EXPECT_THROW(plain.GetItem(0), TJSONError);
  EXPECT_THROW(plain.Count(), TJSONError);
  TJSONlist list;
  EXPECT_EQ(list.GetField(u"a"), nullptr);
  list.Add();
  EXPECT_THROW(list.GetField(u"a"), TJSONError);
  EXPECT_THROW(list.Value(), TJSONError);
  try {
    list.SetItem(1, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const TJSONError &e) {
    EXPECT_STREQ(e.what(), "Index (1) is outside the array (1)");
  }
  TJSONobject object;
  EXPECT_THROW(object.Add(u""), TJSONError);
  EXPECT_THROW(object.GetName(0), TJSONError);
}

}  // namespace
