/*
 * Writes small definition texts into a temporary folder, compiles them and checks the result code,
 * the received messages, the exception log and the property model built from them. The fixture
 * sets up the language over the model of UidefTest and compiles each text as "root.def". Compiles
 * within one test work on the same model, so a later text can refer to, extend or collide with
 * what an earlier one declared. The shortcut text test at the end needs neither a model nor the
 * language and runs without the fixture.
 */
#include "uidef/lang/def_compile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "uidef/lang/def_apply.h"
#include "uidef/model/shortcut_texts.h"
#include "uidef/model/uidef_test_support.h"

namespace {

class DefCompileTest : public UidefTest {
protected:
  // The model is prepared first, then the language, and the source folder is pointed at the
  // temporary folder with the cipher off, so the plain texts written by Write are read as they
  // are.
  void SetUp() override {
    UidefTest::SetUp();
    InitParser();
    SetDefSource(0, Utf8ToUtf16(Temp().Path()));
    SetDefCipher(false);
    // The receiver holds this, so it must be taken away again before the fixture object is gone;
    // TearDown does that first.
    SetDefErrorReceiver([this](const std::string &M) { fMessages.push_back(M); });
  }
  // Undoes SetUp in reverse: the identifiers and the cache are still there while UidefTest tears
  // the model down, and are freed last.
  void TearDown() override {
    SetDefErrorReceiver(nullptr);
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  // Binary mode keeps "\n" as one byte on each platform. The temporary stream is destroyed at the
  // end of the statement, which closes the file before a compile opens it.
  void Write(const std::string &Name, const std::string &Text) { std::ofstream(Temp() / Name, std::ios::binary) << Text; }
  // Overwrites the previous root.def, so a second call compiles its own text alone, but on top of
  // the model and the messages the first one left.
  int Compile(const std::string &Text, std::uint32_t Scope = 0) {
    Write("root.def", Text);
    return CompileDefFile(u"root.def", Scope);
  }
  TPropertyCollection *Col(const std::u16string &Name) { return M().FindPropertyCollection(Id(Name)); }
  std::vector<std::string> fMessages;
};

TEST_F(DefCompileTest, IncludesAreReadInPlaceAndRefusedOnesSkipped) {
  Write("self.def", "include \"self.def\"\nproperty collection AfterSelf { }");
  // Including a file twice in a row is no circle: the first reading has ended when the second
  // starts, so the collection is declared two times.
  Write("twice.def", "property collection Twice caption \"t\" { property P trigger }");
  int declarations = 0;
  // A handler set here replaces the default one, so it has to call ApplyDefDeclaration itself or
  // the model would stay empty.
  SetDefDeclarationHandler([&](const TDefTree &T, const TDefNode &D) {
    ++declarations;
    ApplyDefDeclaration(T, D);
  });
  const int r = Compile(
      "include \"self.def\"\n"
      "include \"twice.def\" include \"twice.def\"\n"
      "include \"nowhere.def\"\n"
      "property collection Last { }");
  // The handler refers to the local counter and must not outlive this test.
  SetDefDeclarationHandler(nullptr);
  EXPECT_EQ(r, kDefCompiled);
  EXPECT_EQ(declarations, 4);  // AfterSelf, Twice twice, Last
  // One message in all: the circular include is reported, the missing nowhere.def is not.
  EXPECT_EQ(fMessages, std::vector<std::string>{"self.def(1): Circular reference is not allowed!"});
  EXPECT_NE(Col(u"AfterSelf"), nullptr);
  EXPECT_NE(Col(u"Twice"), nullptr);
  EXPECT_NE(Col(u"Last"), nullptr);
  EXPECT_EQ(M().GetObjectScope(), 0u);
}

TEST_F(DefCompileTest, ErrorsNameTheIncludedFileAndItsLine) {
  Write("broken.def", "\n\n\n\n\n\nproperty collection X { item }");
  EXPECT_EQ(Compile("property collection Before { }\ninclude \"broken.def\"", 0x4810DA78), kDefSyntaxError);
  EXPECT_EQ(fMessages, std::vector<std::string>{"broken.def(7): syntax error"});
  EXPECT_EQ(Col(u"Before"), nullptr);  // nothing of a refused text is applied
  // The scope given to the compile stays set even though the text was refused.
  EXPECT_EQ(M().GetObjectScope(), 0x4810DA78u);
  // Messages pile up over compiles, so the list is emptied before the next check.
  fMessages.clear();
  EXPECT_EQ(Compile(""), kDefCompiled);
  EXPECT_TRUE(fMessages.empty());
  EXPECT_EQ(CompileDefFile(u"no-such-root.def", 0), kDefCompiled);  // a missing source is an empty text
}

TEST_F(DefCompileTest, IdentifiersKeepTheirFirstSpelling) {
  // The brackets make an identifier of a word that is otherwise a keyword: bare "item" would start
  // an item definition. The collection name comes first in the text, so "Item" is the spelling
  // that is kept for both.
  ASSERT_EQ(Compile("property collection Item { property [item] trigger }"), kDefCompiled);
  EXPECT_EQ(GetCRC32Name(Id(u"ITEM")), u"Item");
  EXPECT_NE(Col(u"item")->FindProperty(Id(u"Item")), nullptr);
  EXPECT_EQ(DefIdentCache().RegisterString(u"menubar"), 0x1CD3A16Du);
}

// One text covers the members of a collection, with repeated captions and shortcuts to show that
// the last one wins. Edit carries a hint because a capture item without attributes is a syntax
// error. X is linked to an undeclared property, which does not change the result of the compile.
TEST_F(DefCompileTest, CollectionsPropertiesAndTheirValues) {
  ASSERT_EQ(Compile(
                "property collection Main caption \"first\" caption \"second\" {\n"
                "  property group Mail caption \"Mail\"\n"
                "  property NoGroup boolean default checked\n"
                "  property InGroup group Mail never change caption \"In\" integer default \"x\"\n"
                "  property Size integer default crc32(\"menubar\")\n"
                "  property Mode select from { 1 caption \"one\" hidden shortcut \"Ctrl+A\" shortcut \"Ctrl+B\"\n"
                "                              integer dynamic query Langs } default 1\n"
                "  property Text string default \"abc\"\n"
                "  item X caption \"X\" linked to P with 1, tag(5)\n"
                "  item Y linked to P : Bold\n"
                "  item Edit hint \"edit\" capture control eSearch\n"
                "  rule value reject NoGroup enable Size when { checked }\n"
                "  rule Named value reject Size\n"
                "}\n"
                "user context crc32(\"version\") \"7\"\n"
                "user context crc32(\"ToolbarCaptionMode\") \"2\""),
            kDefCompiled);
  TPropertyCollection *c = Col(u"Main");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(StringLinkToString(c->CaptionLink), u"second");
  EXPECT_EQ(c->FindProperty(Id(u"NoGroup"))->GetPropertyGroupCount(), 0);
  EXPECT_TRUE(c->FindProperty(Id(u"NoGroup"))->GetAsBoolean());
  TProperty *in = c->FindProperty(Id(u"InGroup"));
  EXPECT_EQ(in->GetPropertyGroup(0), Id(u"Mail"));
  EXPECT_TRUE(in->IsNull());  // a string default of an integer property is not taken
  EXPECT_EQ(in->ChangeMode(), pcmNeverChange);
  EXPECT_EQ(in->SafeGuiTag()->GetToolbarCaption(), u"In");
  EXPECT_EQ(c->FindProperty(Id(u"Size"))->GetAsDWORD(), 0x1CD3A16Du);
  EXPECT_EQ(c->FindProperty(Id(u"Text"))->GetAsString(), u"abc");
  TProperty *mode = c->FindProperty(Id(u"Mode"));
  EXPECT_EQ(mode->GetAsInteger(), 1);
  // The value 1 with its attributes is the first pair and the dynamic query the second; the query
  // stays an entry of its own type.
  const auto &pairs = mode->SelectionList()->Pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].GuiTag->GetToolbarCaption(), u"one");
  EXPECT_EQ(pairs[0].ShortCut, TextToShortCut("Ctrl+B"));
  EXPECT_EQ(pairs[1].PairType, sptIntDynItem);
  EXPECT_NE(M().FindPropertyGroup(Id(u"Mail")), nullptr);

  TPropertyLayoutItem *x = c->OwnImplicitLayout()->FindItem(Id(u"X"));
  ASSERT_NE(x, nullptr);
  // "with 1, tag(5)" gives two parameters in text order: an integer 1 and a tag 5.
  ASSERT_EQ(x->PropertyLinkRef()->ParamCount(), 2);
  EXPECT_EQ(x->PropertyLinkRef()->GetPropertyLinkParam(0).ValueType, lptInt);
  EXPECT_EQ(x->PropertyLinkRef()->GetPropertyLinkParam(0).I, 1);
  EXPECT_EQ(x->PropertyLinkRef()->GetPropertyLinkParam(1).ValueType, lptTag);
  EXPECT_EQ(x->PropertyLinkRef()->GetPropertyLinkParam(1).I, 5);
  EXPECT_EQ(c->OwnImplicitLayout()->FindItem(Id(u"Y"))->PropertyLinkRef()->SubPropertyId(), Id(u"Bold"));
  TPropertyLayoutItem *edit = c->OwnImplicitLayout()->FindItem(Id(u"Edit"));
  EXPECT_EQ(edit->ItemType(), itCaptureControl);
  EXPECT_EQ(edit->CaptureControlName(), "eSearch");
  // Only the unnamed rule takes effect.
  ASSERT_EQ(c->Rules().size(), 1u);
  EXPECT_EQ(c->Rules()[0].second->RejectedIds(), std::vector<std::uint32_t>{Id(u"NoGroup")});
  EXPECT_EQ(DefUserContexts().ToolbarCaptionMode, 2);
  EXPECT_EQ(DefUserContexts().SimpleToolbarIcons, 0);  // the "version" key changes nothing
  EXPECT_EQ(DefUserContexts().Theme, u"");
  // The link to the unknown property P is reported by the binding.
  EXPECT_NE(ExLog().find("Item [X] is linked to unknown property [P]"), std::string::npos);
}

TEST_F(DefCompileTest, LayoutsAndLayoutCollections) {
  ASSERT_EQ(Compile(
                "property collection Main { property Reply caption \"Reply\" trigger item Reply linked to Reply\n"
                "  property Fwd trigger }\n"
                "property layout Menu type crc32(\"menubar\") caption \"Menu\" {\n"
                "  use Main\n"
                "  item Reply <hr> item Fwd\n"
                "  container item File menu caption \"&File\" { item Main.Reply <br> }\n"
                "  system item [TOOLBAR_MENU]\n"
                "}\n"
                "layout collection Windows caption \"w\" { crc32(\"toolbar\") [Menu] linked to \"Dock;;0\" }"),
            kDefCompiled);
  TPropertyLayout *L = M().LocatePropertyLayout(Id(u"Menu"), true);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->TypeId(), 0x1CD3A16Du);
  EXPECT_TRUE(L->IsResolved());
  std::vector<TPropertyLayoutElementType> types;
  // Follows the siblings of the top level only, so the two elements inside File are not counted.
  // "use Main" leaves no element behind, hence five types for six entries.
  for (TPropertyLayoutElement *e = L->RootElement(); e; e = e->Next.get()) types.push_back(e->ElementType);
  EXPECT_EQ(types, (std::vector<TPropertyLayoutElementType>{etItemRef, etFormatCmd, etItemRef, etItemRef, etItemRef}));
  TPropertyLayoutElement *reply = L->RootElement();
  // The item has no caption of its own; the text comes from the property Reply it is linked to.
  EXPECT_EQ(reply->Item()->GuiTag()->GetToolbarCaption(), u"Reply");
  // Three steps from Reply: over <hr> and Fwd to File.
  TPropertyLayoutElement *file = reply->Next->Next->Next.get();
  EXPECT_EQ(file->Item()->ItemType(), itItemContainer);
  EXPECT_EQ(file->Item()->GuiTag()->GetMenuCaption(), u"&File");
  ASSERT_NE(file->Child, nullptr);
  EXPECT_EQ(file->Child->Next->ElementType, etFormatCmd);
  // 3 is the number the parser gives to <br>.
  EXPECT_EQ(file->Child->Next->ColId, 3u);
  EXPECT_EQ(file->Next->Item()->ItemType(), itSystemItem);
  TLayoutCollection *lc = M().FindLayoutCollection(Id(u"Windows"), false);
  ASSERT_NE(lc, nullptr);
  ASSERT_EQ(lc->ItemCount(), 1);
  EXPECT_EQ(lc->GetItem(0)->Control, "Dock;;0");
}

TEST_F(DefCompileTest, ModificationsBecomeStepsThatTheManagerReplays) {
  ASSERT_EQ(Compile(
                "property collection Main { property A trigger property B trigger property New trigger\n"
                "  item A linked to A item B linked to B item New linked to New }\n"
                "property layout Menu { use Main item A container item Box { item B } }"),
            kDefCompiled);
  // Locking the default objects makes the next compile, under the user scope, a modification
  // beside the layout instead of a change of it.
  M().LockDefaultObjects();
  ASSERT_EQ(Compile("update property layout Menu {\n"
                    "  select Main.Box insert into use Main item New item A item B\n"
                    "  select C in B in A\n"
                    "  select Main.A value -1 2 update shortcut none hidden move -3 delete\n"
                    "  select first select last select <hr> 1 }",
                    kUserConfigScope),
            kDefCompiled);
  TPropertyLayoutMod *mod = M().FindPropertyLayoutMod(Id(u"Menu"), kUserConfigScope);
  ASSERT_NE(mod, nullptr);
  std::vector<TPropertyLayoutModItemType> steps;
  for (int i = 0; i < mod->ItemCount(); ++i) steps.push_back(mod->GetItem(i)->ItemType);
  // "insert into" marks just its first item: New becomes plmiInsertInto, A and B become plain
  // inserts after it, and "use Main" gives no step. The two attributes after "update" share one
  // step.
  EXPECT_EQ(steps, (std::vector<TPropertyLayoutModItemType>{plmiSelect, plmiInsertInto, plmiInsert, plmiInsert,
                                                             plmiSelect, plmiSelect, plmiUpdate, plmiMove, plmiDelete,
                                                             plmiSelect, plmiSelect, plmiSelect}));
  // "C in B in A" is written from the inside out, while the stored address runs from the outside
  // in.
  const TPropertyLayoutModItemAddress &cba = mod->GetItem(4)->Addr;
  ASSERT_EQ(cba.size(), 3u);
  EXPECT_EQ(cba[0].ItemId, Id(u"A"));
  EXPECT_EQ(cba[2].ItemId, Id(u"C"));
  const TPropertyLayoutModItemAddressNode &byValue = mod->GetItem(5)->Addr[0];
  EXPECT_TRUE(byValue.IsSingleValue);
  // -1 is kept as an unsigned 32-bit value; the 2 behind it is the index.
  EXPECT_EQ(byValue.Value, 0xFFFFFFFFu);
  EXPECT_EQ(byValue.Index, 2);
  EXPECT_TRUE(mod->GetItem(6)->Item->NoShortcuts());
  EXPECT_EQ(mod->GetItem(7)->Tag, -3);
  EXPECT_EQ(mod->GetItem(9)->Addr[0].AddressType, atPosition);
  // For a position the item id holds 0 for "first" and 1 for "last".
  EXPECT_EQ(mod->GetItem(10)->Addr[0].ItemId, 1u);
  EXPECT_EQ(mod->GetItem(11)->Addr[0].AddressType, atFormatCmd);
  EXPECT_EQ(mod->GetItem(11)->Addr[0].Index, 1);

  // Replayed: New goes first into Box, A and B follow it, the old B comes last.
  TPropertyLayout *shown = M().LocatePropertyLayout(Id(u"Menu"), false);
  // Box is expected to be second still, so the update, move and delete that follow the select of
  // Main.A with value -1 leave the first element in place.
  TPropertyLayoutElement *box = shown->RootElement()->Next.get();
  ASSERT_NE(box, nullptr);
  std::vector<std::u16string> names;
  for (TPropertyLayoutElement *e = box->Child.get(); e; e = e->Next.get()) names.push_back(GetCRC32Name(e->ItemId));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"New", u"A", u"B", u"B"}));
}

TEST_F(DefCompileTest, ARefusedCollectionSkipsItsBodyAndAFailedApplyIsReported) {
  ASSERT_EQ(Compile("property collection Fixed { property P trigger }"), kDefCompiled);
  M().LockDefaultObjects();
  // Redefining a locked collection is not a failure of the compile: it is logged, its body is
  // skipped, and the next declaration is applied as usual.
  EXPECT_EQ(Compile("property collection Fixed { property Q trigger } property collection Other { }"), kDefCompiled);
  EXPECT_EQ(Col(u"Fixed")->FindProperty(Id(u"Q")), nullptr);
  EXPECT_NE(Col(u"Other"), nullptr);
  EXPECT_NE(ExLog().find("Property collection Fixed cannot be redefined"), std::string::npos);

  // An exception from the handler does not reach the caller; it becomes a result code and an entry
  // in the log.
  SetDefDeclarationHandler([](const TDefTree &, const TDefNode &) { throw Exception(u"model refused"); });
  EXPECT_EQ(Compile("property collection Third { }"), kDefApplyFailed);
  SetDefDeclarationHandler(nullptr);
  EXPECT_NE(ExLog().find("model refused"), std::string::npos);
}

TEST(ShortCutTextTest, TextsAndCodes) {
  // A letter counts as its own upper-case code, and a key such as F5 as its virtual key code. An
  // unknown key, or a modifier without a key, gives 0 and not a part of the code.
  const std::pair<const char *, std::uint16_t> cases[] = {
      {"Ctrl+Alt+Shift+T", scCtrl | scAlt | scShift | 'T'}, {"F5", 0x74}, {"Del", 0x2E}, {"ctrl+a", scCtrl | 'A'},
      {"Shift+F12", scShift | 0x7B}, {"Nothing", 0}, {"Ctrl+", 0}, {"", 0}};
  for (const auto &[text, code] : cases) EXPECT_EQ(TextToShortCut(text), code) << text;
  // Modifiers are accepted in another order than they are written: the output puts Shift before
  // Ctrl.
  EXPECT_EQ(ShortCutToText(scShift | scCtrl | 'R'), "Shift+Ctrl+R");
  EXPECT_EQ(ShortCutToText(0x74), "F5");
  EXPECT_EQ(ShortCutToText(0), "");
}

}  // namespace
