/*
 * Runs EditTemplateText modally twice, each time with a queued closer that types into the dialog
 * and then accepts or rejects it, and checks the returned text and the stored placement.
 */
#include "templates/ui/tpl_edit_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "config/window_layout.h"
#include "templates/ui/template_frame.h"
#include "templates/ui/tpl_txt_editor.h"

namespace {

// Closes the dialog that runs next, after typing Typed into its frame.
void CloseNextDialog(bool Accept, const QString &Typed) {
  // The zero timer fires once the modal dialog's event loop runs, so it must be queued before
  // EditTemplateText blocks.
  QTimer::singleShot(0, [Accept, Typed] {
    auto *D = qobject_cast<TTplEditDlg *>(QApplication::activeModalWidget());
    ASSERT_NE(D, nullptr);
    if (!Typed.isEmpty() && D->Frame->TxtDriver) D->Frame->TxtDriver->InsertText(Typed.toStdU16String());
    if (Accept)
      D->accept();
    else
      D->reject();
  });
}

}  // namespace

TEST(TplEditDlg, OKGivesTheEditedTextAndKeepsThePlacement) {
  TViewerSettings Saved = ViewSections().Viewer;
  ViewSections().Viewer.TplEditWidth = 0;
  CloseNextDialog(true, QStringLiteral("Hello "));
  EXPECT_EQ(EditTemplateText(u"%TONAME", nullptr), u"Hello %TONAME");
  EXPECT_GE(ViewSections().Viewer.TplEditWidth, 400);
  EXPECT_GE(ViewSections().Viewer.TplEditHeight, 400);

  // Zeroed again so that the size stored by the accepted run cannot be mistaken for one stored on
  // Cancel.
  ViewSections().Viewer.TplEditWidth = 0;
  CloseNextDialog(false, QStringLiteral("lost"));
  EXPECT_EQ(EditTemplateText(u"%TONAME", nullptr), u"");
  EXPECT_EQ(ViewSections().Viewer.TplEditWidth, 0) << "Cancel stores no placement";
  ViewSections().Viewer = Saved;
}
