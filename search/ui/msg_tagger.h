#pragma once
// The "Tag Message" dialog: the tags of the messages, one row per tag, a
// field that adds a tag (Enter adds while the field holds text, and closes the
// dialog with OK once it is empty), the cloud of the known tags the field's
// text occurs in, where a click adds or takes out a tag, and OK that gives
// every message the rows as its tags.

#include <string>
#include <vector>

#include "search/tags/tag_choice.h"
#include "search/tags/tag_cloud.h"
#include "search/ui/tag_list_frame.h"
#include "widgets/ui/basic_form.h"

class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class TDataContainer;
class QPushButton;
class TMailMessage;

class TMsgTagger : public TBasicForm {
  Q_OBJECT
public:
  // MessageTagTexts: the tag texts of the messages; KnownTags: the cloud's tags.
  TMsgTagger(const std::vector<std::u16string> &MessageTagTexts, std::vector<TCloudTag> KnownTags,
             QWidget *Owner = nullptr);

  const TTagChoice &Choice() const { return fChoice; }
  // Adds the field's text as a row and empties the field.
  void AddTyped();
  // Takes out the current row.
  void RemoveCurrent();
  // A click on a tag of the cloud: a chosen tag goes, another one comes.
  void ToggleKnown(const std::u16string &Name);
  // The cloud's document as shown.
  const std::u16string &CloudHtml() const { return tlFrame->Html(); }
  // As the editor of a tag action: Data's value 2002 gives the rows and value
  // 2001 the caption (1 "Add Tags", 2 "Clear Tags", else "Set Tags"); the
  // rows go back into value 2002.
  void SetActionEditData(TDataContainer &Data);
  void GetActionEditData(TDataContainer &Data) const;

  QLineEdit *edTag = nullptr;
  QPushButton *btAdd = nullptr;
  QPushButton *btRemove = nullptr;
  QPushButton *btOK = nullptr;
  QListWidget *lbTags = nullptr;
  TTagListFrame *tlFrame = nullptr;
  QTextBrowser *Cloud = nullptr;  // the cloud's view
  QDialogButtonBox *Buttons = nullptr;

protected:
  void showEvent(QShowEvent *Event) override;

private:
  void ShowRows();
  void UpdateDefaultButton();
  void ShowCloud();

  TTagChoice fChoice;
  std::vector<TCloudTag> fKnown;
};

// The tags the tag manager knows, sorted by name, with their uses and own colours.
std::vector<TCloudTag> KnownCloudTags();
// Shows the dialog for the messages; after OK writes the tags to them (one
// "set.Tags" action a folder) and counts a use of each tag none carried.
// Whether OK was pressed.
bool RunMsgTagger(const std::vector<TMailMessage *> &Messages, QWidget *Owner = nullptr);
// The dialog over a tag text, as the editor's tag field and the filter
// conditions hold one: after OK, Tags holds the rows. Whether OK was pressed.
bool PickTagText(std::u16string &Tags, QWidget *Owner = nullptr);
// The dialog as the editor of a tag action over its data (values 2001 and
// 2002, see SetActionEditData); whether OK was pressed.
bool EditTagActionData(TDataContainer &Data, QWidget *Owner = nullptr);
// Lets the list pane's tag command open the dialog (a start-up step).
void InstallMsgTaggerHooks();
