#pragma once
// The dialog "Viewer/Editor Colour and Font Profiles": a profile's name and
// the character sets whose messages it shows.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QTreeWidget;
class TMsgViewerProfile;

class TVProfileEditor : public QDialog {
public:
  struct TCharset {
    std::u16string Display;
    std::string Name;
    bool Listed = false;  // among the offered sets
    bool Checked = false;
  };

  // Profiles holds every profile (the names are checked against them); Data
  // the one edited, or null for a new one.
  TVProfileEditor(const std::vector<TMsgViewerProfile *> &Profiles, TMsgViewerProfile *Data,
                  QWidget *Parent = nullptr);
  // Puts the dialog's name and checked sets into P; a new profile (stored
  // identifier -1) when P is null.
  TMsgViewerProfile *GetData(TMsgViewerProfile *P);
  QLineEdit *NameEdit() const { return fName; }
  QCheckBox *ShowAll() const { return fShowAll; }
  QTreeWidget *CharsetList() const { return fList; }
  // Shows a refusal of the name (an error box unless replaced).
  std::function<void(const QString &)> ShowError;
  void accept() override;

private:
  void Rebuild();
  void KeepChecks();

  std::vector<TCharset> fCharsets;
  std::vector<TMsgViewerProfile *> fProfiles;
  TMsgViewerProfile *fData;
  QLineEdit *fName;
  QCheckBox *fShowAll;
  QTreeWidget *fList;
};

// The profile dialog on P, modal, its name checked against the stored
// profiles; true for OK.
bool EditViewerProfile(TMsgViewerProfile &P);
