// The picture viewer's built-in definitions: the pop-up menu reads as the
// window expects it, and the items carry their links, values and keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/collections.h"
#include "uidef/model/layouts.h"
#include "uidef/model/properties.h"
#include "uidef/model/shortcut_texts.h"
#include "uidef/model/uidef_test_support.h"

namespace {

// Compiles the built-in definitions afresh for each test and turns a layout tree into lines of
// text, so that a whole menu can be compared with a readable list.
class PicViewDefinitions : public UidefTest {
protected:
  void SetUp() override {
    // The base fixture and the parser must be ready before the definitions are compiled.
    UidefTest::SetUp();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
  }
  void TearDown() override {
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  // Items and properties are identified by 32-bit numbers; this looks the readable name up again.
  static std::string Name(std::uint32_t Ident) { return Utf16ToUtf8(GetCRC32Name(Ident)); }
  // The shortcut as the definitions write it.
  static std::string Key(std::uint16_t K) {
    // Each known spelling is converted and compared with K, so the result is the definitions' own
    // wording. A key not in this list comes out with a leading "?", which shows up in the
    // comparison.
    for (const char *T : {"Ctrl+Ins", "Ctrl+C", "Num -", "Num +", "Alt+1", "Num /", "Ctrl+Alt+0",
                          "Alt+2", "Alt+3", "Num *", "Alt+4", "F", "Enter", "Ctrl+P", "Home"})
      if (TextToShortCut(T) == K) return T;
    return "?" + ShortCutToText(K);
  }
  // Walks the siblings in a loop and the children by recursion, two blanks deeper per level. A
  // null E adds nothing.
  void Dump(const TPropertyLayoutElement *E, int Depth, std::vector<std::string> &Out) {
    for (; E; E = E->Next.get()) {
      std::string Line(static_cast<std::size_t>(2 * Depth), ' ');
      if (E->ElementType == etFormatCmd) {
        Out.push_back(Line + "<hr>");
        continue;
      }
      Line += Name(E->ItemId);
      if (TPropertyLayoutItem *Item = E->Item()) {
        // An item with no property attached, such as the submenu head cZoom, prints its bare name.
        if (Item->IsPropertyAttached()) {
          Line += " -> " + Name(Item->PropertyLinkRef()->GetProperty()->Id());
          // A select list item prints the value it stands for; otherwise the first link parameter
          // is printed, if there is one. The signed cast makes a value with all bits set appear as
          // -1.
          if (Item->IsSelectListSingleItem())
            Line += "(" + std::to_string(static_cast<std::int32_t>(Item->SelectListValue())) + ")";
          else if (Item->PropertyLinkRef()->ParamCount() > 0)
            Line += "(" + std::to_string(Item->PropertyLinkRef()->GetPropertyLinkParam(0).I) + ")";
        }
        // The first key follows " keys " and later ones a comma, as in "Copy -> Copy keys
        // Ctrl+Ins, Ctrl+C".
        for (int i = 0; i < Item->ShortCutCount(); ++i) Line += (i ? ", " : " keys ") + Key(Item->GetShortCut(i));
      }
      Out.push_back(Line);
      if (E->Child) Dump(E->Child.get(), Depth + 1, Out);
    }
  }
};

TEST_F(PicViewDefinitions, PopupMenuAndItems) {
  TPropertyLayout *L = M().LocatePropertyLayout(Id(u"PictureViewer_Popup"), true);
  ASSERT_NE(L, nullptr);
  std::vector<std::string> Got;
  Dump(L->RootElement(), 0, Got);
  const std::vector<std::string> Want = {
      "Copy -> Copy keys Ctrl+Ins, Ctrl+C",
      "Save -> Save",
      "<hr>",
      "cZoom",
      "  ZoomOut -> StepZoom(-1) keys Num -",
      "  ZoomIn -> StepZoom(1) keys Num +",
      "  ZoomHalf -> Zoom(50) keys Alt+1",
      "  ZoomOriginal -> Zoom(100) keys Num /, Ctrl+Alt+0, Alt+2",
      "  ZoomDouble -> Zoom(200) keys Alt+3",
      "  FitImage -> Zoom(-1) keys Num *, Alt+4",
      "  FitWidth -> Zoom(-2)",
      "  FitHeight -> Zoom(-3)",
      "RotateCCW -> Rotate(-1)",
      "RotateCW -> Rotate(1)",
      "FullScreen -> FullScreen keys F, Enter",
      "<hr>",
      "cBkgColor",
      "  mBkgGray -> BkgGray",
      "  mBkgColor -> BkgColor",
      "cStretchFilter",
      "  StretchFilter -> StretchFilter",
      "<hr>",
      "Print -> Print keys Ctrl+P",
      "PrintPreview -> PrintPreview",
  };
  // The order counts as well as the content, so moving an item in the definitions means moving its
  // line above.
  EXPECT_EQ(Got, Want);
  ASSERT_NE(M().LocatePropertyLayout(Id(u"PictureViewer_StandardToolbar"), true), nullptr);
  // FirstImage is not in the pop-up menu, so it is looked up by itself.
  TPropertyLayoutItem *First = M().FindPropertyLayoutItem(Id(u"PictureViewer"), Id(u"FirstImage"));
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->PropertyLinkRef()->GetPropertyLinkParam(0).I, -2);
  EXPECT_EQ(Key(First->GetShortCut(0)), "Home");
}

}  // namespace
