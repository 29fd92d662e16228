/*
 * Runs the editor's block read and block write macros against real files in a temporary directory,
 * with hooks answering in place of the dialogs. The answers also record dialog titles and filter
 * counts, which are checked at the end.
 */
#include "texteditor/ui/text_filer_dialogs.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include <fstream>
#include <iterator>

#include "foundation/ui/dialog_utils.h"
#include "tests/support/temp_dir.h"
#include "texteditor/ui/dizezad_widget.h"

namespace {

std::string ReadAll(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TFilerDialogsTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Both hooks are global, and the file dialog hook captures this fixture, so leaving it set
    // would let a later test call into a destroyed object.
    SetFileDialogHook(nullptr);
    SetExistingFileAnswerHook(nullptr);
  }
  // The dialog answers File with the filter entry Index and records its title.
  void Answer(const std::string &File, int Index) {
    SetFileDialogHook([this, File, Index](QFileDialog &D) {
      Titles.push_back(D.windowTitle());
      Filters.push_back(D.nameFilters().size());
      TFileDialogAnswer a;
      a.Files = {QString::fromStdString(File)};
      a.FilterIndex = Index;
      return a;
    });
  }
  TTempDir dir{"filer-ui"};
  QStringList Titles;
  std::vector<qsizetype> Filters;
};

TEST_F(TFilerDialogsTest, BlockReadAndWriteGoThroughTheFileDialogs) {
  TDizezAdWidget w;
  SetupEditorFiler(&w);
  // The explicit length of 6 keeps the zero bytes: a UTF-16 little-endian byte order mark, then
  // two bytes for each letter.
  std::ofstream(dir / "in.txt", std::ios::binary) << std::string("\xFF\xFE" "h\0i\0", 6);
  Answer(dir / "in.txt", 2);
  ASSERT_TRUE(w.Editor().ExecuteMacro(u"BlockRead"));
  EXPECT_EQ(w.Editor().Text(), u"hi");

  w.Editor().SelectAll();
  // This file does not exist yet, so the first write needs no answer about overwriting; the second
  // write finds it.
  Answer(dir / "out.txt", 3);
  ASSERT_TRUE(w.Editor().ExecuteMacro(u"BlockWrite"));
  EXPECT_EQ(ReadAll(dir / "out.txt"), "hi");

  SetExistingFileAnswerHook([] { return TTextFilerWindow::ecAppend; });
  ASSERT_TRUE(w.Editor().ExecuteMacro(u"BlockWrite"));
  EXPECT_EQ(ReadAll(dir / "out.txt"), "hihi");
  EXPECT_EQ(Titles, (QStringList{"Read From File", "Save To File", "Save To File"}));
  EXPECT_EQ(Filters, (std::vector<qsizetype>{10, 4, 4}));
}

}  // namespace
