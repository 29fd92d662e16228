/*
 * Checks ParseDefinitions from text to result code, messages and syntax tree. Parse runs a text
 * through real sources and the parser and hands back everything the run left behind in one
 * TParsed, which each test then inspects. The table of short texts marks where the grammar accepts
 * and refuses, the tree test follows node links for two declarations, and the last test drives the
 * parse stack past its limit.
 */
#include "uidef/lang/def_parser.h"

#include <gtest/gtest.h>

namespace {

// Idents stands before Tree because Tree keeps a reference to it. The object is handed around by
// pointer for the same reason: a copied Tree would still refer to the first object's table.
struct TParsed {
  int Result = -1;
  TDefIdentTable Idents;
  TDefTree Tree{Idents};
  std::vector<std::string> Messages;
};

// Parses Text as the root source.
std::unique_ptr<TParsed> Parse(const std::string &Text) {
  auto p = std::make_unique<TParsed>();
  auto report = [raw = p.get()](const std::string &M) { raw->Messages.push_back(M); };
  // The loader ignores the name it is asked for, so an "include" in Text would be given Text
  // again.
  TDefSources sources([&](const std::string &) -> std::optional<std::string> { return Text; }, report);
  sources.Open("root");
  p->Result = ParseDefinitions(sources, p->Tree, report);
  return p;
}

// Many refused texts differ from an accepted one in a single point. Two captions pass on a
// property collection but not on a layout collection, and "capture control" passes after a caption
// but not without one.
TEST(DefParserTest, SyntaxTable) {
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"Vedare \"x\"", 0},
      {"property collection C { item X linked to TestFeature item Y linked to [TestFeature] }", 0},
      {"property collection C { item linked to P }", 1},  // a bare "item" is no identifier
      {"property collection C { item [item] linked to P }", 0},
      {"property collection C { property P integer default \"text\" }", 0},
      {"property collection C { property P boolean caption \"late\" }", 1},
      {"property collection C { item X linked to P caption \"late\" }", 1},
      {"property collection C { select value set S { 1 } }", 1},
      {"property collection C { select value set S { 1 caption \"one\" integer dynamic query Q } }", 0},
      {"property collection C { include \"x\" }", 1},
      {"layout collection L caption \"a\" caption \"b\" { }", 1},
      {"property collection C caption \"a\" caption \"b\" { }", 0},
      {"property collection A { } property collection C { property P trigger", 1},  // the last "}" is missing
      {"property collection C { rule value reject P enable A B when { X is not checked Y in range 1 .. 5 } }", 0},
      {"property collection C { item Z caption \"z\" capture control Edit1 }", 0},
      {"property collection C { item Z capture control Edit1 }", 1},
      {"property layout M type crc32(\"menubar\") { use C <hr> item A container item B hidden { item D.E } "
       "system item [TOOLBAR_MENU] }", 0},
      {"update property layout M { select A value 2 1 in B in C insert into item X item Y delete move -2 "
       "update shortcut \"Ctrl+A\" select <hr> 1 select first select last }", 0},
      {"user context crc32(\"version\") \"3\"", 0},
      {"layout collection L { crc32(\"toolbar\") [Bar] linked to \"Dock;;0\" 5 [Popup] }", 0},
  };
  // The statement is accepted yet leaves no declaration, which the result code in the table cannot
  // show.
  EXPECT_TRUE(Parse("Vedare \"only\"")->Tree.Declarations.empty());
  for (const auto &[text, result] : cases) {
    std::unique_ptr<TParsed> p = Parse(text);
    EXPECT_EQ(p->Result, result) << text;
    // A refused text gives one message and an empty tree, even where a complete collection A comes
    // before the error.
    if (result == 1) {
      EXPECT_EQ(p->Messages, std::vector<std::string>{"syntax error"}) << text;
      EXPECT_TRUE(p->Tree.Declarations.empty());
    }
  }
}

TEST(DefParserTest, TreesOfACollectionAndAModification) {
  std::unique_ptr<TParsed> p = Parse(
      "property collection Main caption \"Main\" {\n"
      "  property Mode group G caption \"Mode\" select from { 1 caption \"one\" 2 caption lng(Two) }\n"
      "    default 2\n"
      "  item Reply shortcut \"Ctrl+R\" linked to DoReply with 1, tag(5)\n"
      "}\n"
      "update property layout Menu { select A in B in C insert into item X item Y item Z }");
  ASSERT_EQ(p->Result, 0);
  ASSERT_EQ(p->Tree.Declarations.size(), 2u);
  const TDefNode *col = p->Tree.Declarations[0];
  EXPECT_EQ(col->Kind, nkPropCol);
  EXPECT_EQ(p->Tree.Idents.Text(col->Id), "Main");
  ASSERT_EQ(col->Items2.size(), 2u);
  const TDefNode *prop = col->Items2[0];
  EXPECT_EQ(prop->Kind, nkPropDef);
  EXPECT_EQ(prop->Line, 2);
  EXPECT_EQ(prop->A->Kind, nkTypeSelect);
  EXPECT_EQ(prop->A->A->Items.size(), 2u);
  EXPECT_EQ(prop->B->Kind, nkDefaultInt);
  EXPECT_EQ(prop->Items.size(), 2u);  // group and caption
  // The member node wraps the item, so the item itself is one step down, in A.
  const TDefNode *item = col->Items2[1]->A;
  EXPECT_EQ(item->Kind, nkItem);
  EXPECT_EQ(item->A->Kind, nkSimpleLinkParms);
  ASSERT_EQ(item->A->Items.size(), 2u);
  EXPECT_EQ(item->A->Items[1]->Kind, nkParmTag);
  EXPECT_EQ(item->A->Items[1]->Num, 5);

  const TDefNode *mod = p->Tree.Declarations[1];
  ASSERT_EQ(mod->Items.size(), 2u);
  const TDefNode *addr = mod->Items[0]->A;
  EXPECT_EQ(p->Tree.Idents.Text(addr->A->Id), "A");
  ASSERT_NE(addr->B, nullptr);
  // An address nests outward: for "A in B in C", A of the first node is A and its B is the address
  // "B in C", whose own B holds C.
  EXPECT_EQ(p->Tree.Idents.Text(addr->B->B->A->Id), "C");
  EXPECT_EQ(mod->Items[1]->Kind, nkModInsertInto);
  EXPECT_EQ(mod->Items[1]->Items.size(), 3u);
}

// Entries of an open list count as well as nesting, so 20000 properties side by side overflow the
// limit of 10000.
TEST(DefParserTest, TheStackIsBounded) {
  std::string text = "property collection C {";
  for (int i = 0; i < 20000; ++i) text += " property P" + std::to_string(i) + " trigger";
  text += " }";
  std::unique_ptr<TParsed> p = Parse(text);
  EXPECT_EQ(p->Result, 2);
  EXPECT_EQ(p->Messages, std::vector<std::string>{"parser stack overflow"});
  // These 2100 levels pass 10000 because a level takes about five entries; at four they would
  // reach just 8400. The braces stay open, so a result of 2 also shows that the limit was met
  // before the end of the text.
  std::string deep = "property layout L {";
  for (int i = 0; i < 2100; ++i) deep += " container item C {";
  EXPECT_EQ(Parse(deep)->Result, 2);
  std::string address = "update property layout L { select a";
  for (int i = 0; i < 4000; ++i) address += " in a";
  EXPECT_EQ(Parse(address + " }")->Result, 2);
}

}  // namespace
