#pragma once
// Two dialogs that filter actions bring instead of the shared action setup
// form: "Configure Sorting Action" for the actions that carry a message
// template (one template editor that moves to the page shown), and "Export
// S/MIME Signature or Certificate". Actions fill and read both through a
// TDialogController by control name.

#include <QDialog>

#include <functional>
#include <string>

#include "filters/ui/filter_address_picker.h"

class QLineEdit;
class QStackedWidget;
class QWidget;
class TMailFolder;
class TTemplateFrame;
class TUser;

class TTplSortActionSettings : public QDialog {
  Q_OBJECT
public:
  enum TPage { tsNewFiltered, tsNew, tsReply, tsForward };
  explicit TTplSortActionSettings(QWidget *AParent = nullptr);

  // Shows page AIndex and moves the template frame onto its panel.
  void SetPage(int AIndex);
  // Moves TplFrame onto the template panel of the active page, unmodified.
  void BookChange();
  TTemplateFrame *TplFrame() const { return fTplFrame; }
  QWidget *TemplatePanel(int AIndex) const;
  QStackedWidget *Book;
  TUser *User = nullptr;
  bool Closed = false;
  // The address picker, by default the program-wide one for User.
  std::function<bool(std::u16string &Addresses)> PickAddresses = [this](std::u16string &A) {
    return PickFilterAddresses(User, A);
  };
  // The folder selector opened at AFolder (nullptr: no folder); the default keeps the value.
  std::function<bool(TMailFolder *&AFolder)> SelectFolder = [](TMailFolder *&) { return false; };

protected:
  void done(int r) override;

private:
  TTemplateFrame *fTplFrame;
  QWidget *fPanels[4];
};

class TDlgExportMsgSignature : public QDialog {
  Q_OBJECT
public:
  explicit TDlgExportMsgSignature(QWidget *AParent = nullptr);
  // The file dialog behind "Browse"; the default is the system's.
  std::function<bool(const std::u16string &Title, std::u16string &Path)> BrowseFile;
};
