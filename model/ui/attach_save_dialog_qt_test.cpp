// The attachments' save dialog of the program: an attachment's Save opens the
// program's save dialog with the attachment's own name proposed in the folder
// the last save chose, writes the chosen file byte for byte, and a cancelled
// dialog writes nothing.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/ui/dialog_utils.h"
#include "model/attachment_files.h"
#include "model/attachment_storage.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadAll(const std::string &P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AttachSaveDialog, SaveAsksThroughTheProgramsDialogAndWritesTheChosenFile) {
  TTempDir dir("attachsave");
  const std::string bytes("%PDF-1.4\n\x00\xff binary \r\n", 22);
  TMemoryStream data(bytes);
  TAttachRawStream a(&data, false);
  a.SetFileNameW(u"report-q4.pdf");
  SetLastAttachmentDir(Utf8ToUtf16(dir.Path()));
  struct TCase {
    const char *Name;
    bool Accept;
  } cases[] = {{"accepted", true}, {"cancelled", false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string target = dir.Path() + "/" + c.Name + ".pdf";
    QString proposed, shownDir;
    SetFileDialogHook([&](QFileDialog &D) {
      proposed = D.selectedFiles().value(0);
      shownDir = D.directory().absolutePath();
      TFileDialogAnswer answer;
      if (c.Accept) answer.Files << QString::fromStdString(target);
      return answer;
    });
    if (c.Accept) {
      EXPECT_TRUE(a.SaveW(0, nullptr, u""));
    } else {
      EXPECT_THROW(a.SaveW(0, nullptr, u""), EAttachSaveCancel);
    }
    SetFileDialogHook(nullptr);
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("report-q4.pdf"));
    EXPECT_EQ(shownDir, QString::fromStdString(dir.Path()));
    EXPECT_EQ(std::filesystem::exists(target), c.Accept);
    if (c.Accept) {
      EXPECT_EQ(ReadAll(target), bytes);
    }
  }
  SetLastAttachmentDir(u"");
}

}  // namespace
