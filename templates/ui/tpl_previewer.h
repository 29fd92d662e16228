#pragma once
// "Preview Template": runs the template being edited against a stored test
// message, as a reply, a new message or a forward, and shows the headers,
// the text (plain or HTML), the attachments and the message options that the
// template produces. The options shown can be copied as macro text.
//
// The HTML view fetches nothing: its pictures come only from the parts of
// the test message and from files that the template text itself names.

#include <QTextBrowser>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/ui/html_pane_view.h"
#include "templates/account_template.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TDataContainer;
class TMailFolder;
class TMsgContent;
class TTemplatePreviewer;
class TUser;

enum TTplPreviewMode { tpmReply, tpmNewMsg, tpmForward };

// The template processor of the preview: reads its headers from the window's
// header list and records what the template asked for (options, vCards).
class TPreviewTemplate : public TAccountTemplate {
public:
  // Value of the PGP/MIME mode: 1 automatic, 100 on, -1 off, 0 not set.
  static constexpr std::int32_t tvPgpMimeMode = 285;

  explicit TPreviewTemplate(TTemplatePreviewer *AE);
  ~TPreviewTemplate() override;
  const char *ClassName() const override { return "TPreviewTemplate"; }
  // Takes the header list's values as the template's (and keeps them to compare).
  void SetPreview(TTemplatePreviewer *AE);
  // The account the preview starts with; later switches show in the window.
  void SetUser(TUser *AUser);
  std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params) override;
  // Writes back to the header list what the template changed.
  void CheckInHeaders();

  TTemplatePreviewer *E;
  bool OKUserChange = false;
  bool UserChanged = false;

private:
  std::unique_ptr<TDataContainer> StoredFields;
  std::u16string _StdFields;
};

// The HTML view of the preview, in the rendering engine: pictures only from
// the test message's parts and from the files the template names; links
// open nothing.
class TPreviewHtmlView : public render::THtmlPaneView {
public:
  explicit TPreviewHtmlView(QWidget *Parent = nullptr);
  // Answers a picture's bytes by its name (a local file's URL as its path); empty when there is none.
  std::function<QByteArray(const QString &Name)> OnPicture;
};

class TTemplatePreviewer : public QWidget {
  Q_OBJECT
public:
  explicit TTemplatePreviewer(QWidget *Owner = nullptr);
  ~TTemplatePreviewer() override;

  // Previews a template text; the same text as last time does nothing.
  void SetTemplate(const std::u16string &Text);
  std::u16string Template() const { return fTemplate; }
  // Loads the message at base position APos of the folder as the test
  // message (a missing folder only refreshes).
  void SetMsg(TMailFolder *AFolder, std::int32_t APos);
  // Takes a loaded message as the test message (nullptr: none).
  void SetMsgContent(std::unique_ptr<TMsgContent> AMsg);
  void SetViewerProfile(std::uint32_t V);
  std::uint32_t ViewerProfileDw() const { return fViewerProfile; }
  // Runs the last template again.
  void Refresh();
  TTplPreviewMode Mode() const;
  // Fills the account and character-set boxes when they are empty.
  void FillUsers();
  // Lists the vCards and files to attach; shows the pane when it has items.
  void FillAttachPane();
  // The options shown as macros (what "Copy as Macros" puts on the clipboard).
  std::u16string OptionsAsMacros() const;
  void StorePlacement();

  // The header list: the value of a header by name ("" when it has no row).
  std::u16string HeaderValue(const std::u16string &Name) const;
  void SetHeaderValue(const std::u16string &Name, const std::u16string &Value);
  // The names of the header list's rows, in order.
  std::vector<std::u16string> HeaderNames() const;
  // The picture bytes of a name the HTML view asks for.
  QByteArray ImageData(const QString &Name) const;
  // The text shown (plain text, or the HTML view's text).
  std::u16string ShownText() const;
  // How many times a template ran (for the owner's status and the tests).
  int Runs() const { return fRuns; }

  TUser *User = nullptr;
  std::function<void()> OnUserNeeded;
  std::vector<std::u16string> Attachments;
  std::vector<std::u16string> VCards;
  bool AttachVCard = false;

  QComboBox *cbMode;
  QTabWidget *Book;
  QTreeWidget *xtHeader;
  QSplitter *pnSplit;
  QWidget *pnFiles;
  QListWidget *lvFiles;
  QWidget *pnEditor;
  QPlainTextEdit *eText;
  TPreviewHtmlView *eHtmlText = nullptr;
  QComboBox *cbUser, *cbCharset, *cbPriority;
  QCheckBox *cbRRQ, *cbRCR, *cbSign, *cbEncrypt, *cbUseSMIME, *cbUsePGP, *cbSplit;
  QRadioButton *cbPGPMIMEauto, *cbPGPMIMEon, *cbPGPMIMEoff;
  QButtonGroup *gPGPMIME;
  QPushButton *bCopy;

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void moveEvent(QMoveEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  friend class TPreviewTemplate;
  QTreeWidgetItem *HeaderItem(const std::u16string &Name) const;
  void SelectAccount(TUser *U);
  void ShowOutput(TPreviewTemplate &T, std::u16string O, bool Html);
  void ShowOptions(TPreviewTemplate &T);
  std::u16string fTemplate;
  std::unique_ptr<TMsgContent> fMsg;
  TMailFolder *fFolder = nullptr;
  std::uint32_t fViewerProfile = 0;
  int fRuns = 0;
  class QTimer *fPlacementTimer;
};
