// The editor's Insert Smiley as the program wires it: the emoticon picker
// opens over the editor, and the emoticon clicked in it goes into the body.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>

#include "composer/ui/msg_editor.h"
#include "config/editor_sections.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "viewer/parts/rogue_holder.h"
#include "viewer/ui/rog_panel.h"

namespace {

// The picker is a plain widget class (no meta-object of its own): found by its C++ type.
TFM_RogPanel *PickerOf(QWidget &Editor) {
  for (QObject *c : Editor.children())
    if (auto *p = dynamic_cast<TFM_RogPanel *>(c)) return p;
  return nullptr;
}

TEST(EditorEmoticons, TheWiredPickerPutsTheClickedEmoticonIntoTheBody) {
  const bool savedTextual = EditorSettings().InsertTextualSmiles;
  TTempDir dir("editor-emoticons");
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::yellow);
  const std::string file = dir / "smile.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
  GetRogueHolder().Clear();
  ASSERT_TRUE(GetRogueHolder().AddRogueF(Utf8ToUtf16(file), Utf8ToUtf16(file), u":-)"));

  TMsgEditor *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
  e->Show();
  e->Body().SetTextW(u"", false);
  e->HandleCommand(u"InsSmile");
  TFM_RogPanel *panel = PickerOf(*e);
  ASSERT_NE(panel, nullptr) << "the picker opens over the editor";
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->LikeText()->isChecked()) << "as text by default";
  panel->ClickCell(0, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PickerOf(*e), nullptr) << "it closes after the choice";
  EXPECT_EQ(e->Body().GetTextW(false), u":-)");

  delete e;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  GetRogueHolder().Clear();
  EditorSettings().InsertTextualSmiles = savedTextual;
}

}  // namespace
