// The inbox analyser on a real X display: the rows of generated Inbox and
// Sent folders with the information pane of the selected row, grabbed from
// the screen of a private Xvfb server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>

#include <cstdlib>
#include <map>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "filters/ui/inbox_analyzer_window.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Handles events for the whole time instead of sleeping through it, since the window is shown and
// painted only while its events are processed.
void Pump(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Compares the widget's area on the screen with what the widget draws by itself, so a covered or
// unpainted window fails. Both pictures are brought to the same pixel format first.
bool OnScreenAsDrawn(const QImage &Screen, QWidget *Widget) {
  const QPoint at = Widget->mapToGlobal(QPoint(0, 0));
  const QImage drawn = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = Screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
  return ImagesMatch(shown, drawn, 8);
}

// Folders are their paths; nothing is executed in the picture.
class TPathActions : public IAnalyzerActions {
public:
  void *FindOrCreateFolder(TUser *, const std::u16string &P, bool &Existed) override {
    // Must be asked before the next line, because operator[] adds a missing path. Map elements
    // keep their address when others are added, so the pointer can serve as the folder's handle.
    Existed = Folders.count(P) != 0;
    return &Folders[P];
  }
  std::u16string FolderName(void *F) override {
    // The handle is the address of the map value, so the path is found by comparing addresses; an
    // unknown handle gives an empty name.
    for (auto &[p, v] : Folders)
      if (&v == F) return p;
    return {};
  }
  void CreateMoveFilter(const TAnalyzerRow &, bool, void *, const std::u16string &, bool) override {}
  void SetAnalyzerView(void *) override {}
  void MoveMessages(const TAnalyzerRow &, void *, bool) override {}
  void DeleteMessages(const TAnalyzerRow &, bool) override {}
  void WriteFilters(TUser *) override {}
  void *ChooseFolder(const TAnalyzerRow &) override { return nullptr; }
  void Warning(const std::u16string &) override {}
  std::map<std::u16string, int> Folders;
};

void Add(std::vector<TmEmailInfo> &L, int N, const char16_t *From, const char16_t *To, bool New) {
  for (int i = 0; i < N; ++i) {
    TmEmailInfo e;
    e.FromAddr = From;
    e.ToAddr = To;
    e.newmsg = New;
    L.push_back(e);
  }
}

// Runs on the Xvfb display only.
TEST(InboxAnalyzerScreenshot, DISABLED_ShowAndGrab) {
  // The folder for the picture comes in through the environment, and the test stops at once
  // without it.
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  // The window's placement goes to the picture's folder.
  SetStoreEncrypted(false);
  const std::u16string work = Utf8ToUtf16(std::string(dir) + "/");
  WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
  TUser account;
  account.SetName(u"Home");
  std::vector<TmEmailInfo> inbox, sent;
  inbox.reserve(400);
  sent.reserve(50);
  Add(inbox, 25, u"ann@friends.test", u"me@home.test", true);
  Add(sent, 5, u"me@home.test", u"ann@friends.test", false);
  Add(inbox, 25, u"news@shop.test", u"me@home.test", true);
  Add(inbox, 22, u"old@shop.test", u"me@home.test", false);
  Add(inbox, 12, u"a@list.test", u"club@list.test", true);
  Add(inbox, 12, u"b@list.test", u"club@list.test", true);
  Add(inbox, 12, u"c@list.test", u"club@list.test", true);
  TInboxAnalysisSettings settings;
  settings.SelectInbox = false;
  // Settings and actions are declared before the window, so they are destroyed after it.
  TPathActions actions;
  TAnalyzeSender w(settings, actions);
  w.SetEmails(AnalyzeAccount(&account, u"me@home.test", inbox, sent, settings));
  ASSERT_GE(w.List()->topLevelItemCount(), 4);
  w.move(0, 0);
  w.resize(760, 520);
  w.show();
  // The information pane belongs to the selected row, so a row is selected before the picture is
  // taken.
  w.List()->topLevelItem(0)->setSelected(true);
  w.List()->setFocus();
  // Gives the window time to appear and paint before the screen is grabbed.
  Pump(800);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  // The picture is saved before the comparison, so it is there to look at even when the comparison
  // fails.
  ASSERT_TRUE(screen.copy(w.frameGeometry()).save(QDir(QString::fromLocal8Bit(dir)).filePath("shot.png"), "PNG"));
  EXPECT_TRUE(OnScreenAsDrawn(screen, &w));
  // The hook and the encryption switch are global to the process, so both are set again at the
  // end.
  WorkplaceSectionHooks().WorkingDirectory = nullptr;
  SetStoreEncrypted(true);
}

TEST(InboxAnalyzerScreenshot, RowsAndTheSelectedRowsPaneAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("analyzer-shot");
  // The name must match the disabled test above, which does the drawing and leaves shot.png in
  // this folder.
  EXPECT_TRUE(RunShotOnOwnDisplay("InboxAnalyzerScreenshot.DISABLED_ShowAndGrab", dir.Path()));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  // A picture that could not be loaded has width 0, so a missing file fails here too.
  EXPECT_GE(shot.width(), 740);
  // The shot lies in a temporary folder; the variable names a file that receives a lasting copy.
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep), "PNG");
}

}  // namespace
