/*
 * Builds the body of a preferences page and hooks it to the dialog. PageColumn puts a scroll area
 * into the page and returns the layout inside it; the control builders append to that layout, so
 * the order of calls is the order on screen. Controls pass through Add, whose object name lets
 * findChild reach them later. Install then ties a page name to two functions, one filling the
 * controls and one writing them back, which the dialog reaches through TFnPage.
 */
#pragma once
// The small builders the preferences pages share: a page's scrolling column
// of named controls, the page handler made of two functions, and the
// neighbours' services with their stand-ins.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "config/config_db.h"
#include "config/pref_general_pages.h"
#include "config/ui/pref_dialog.h"
#include "config/ui/pref_program_services.h"

namespace pref_kit {

inline QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }
inline std::u16string U(const QString &s) { return s.toStdU16String(); }

// The scrolling column of controls below a page's title.
inline QVBoxLayout *PageColumn(QWidget *Page) {
  // The cast is unchecked, so the page must already have a QVBoxLayout. With a title and a closing
  // stretch, count() is 2 and the scroll area goes in at index 1, between them.
  auto *outer = static_cast<QVBoxLayout *>(Page->layout());
  auto *scroll = new QScrollArea(Page);
  scroll->setObjectName(Page->objectName() + QStringLiteral("Scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *inner = new QWidget(scroll);
  auto *column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(inner);
  // Before the stretch that closes the page.
  outer->insertWidget(outer->count() - 1, scroll, 1);
  return column;
}

// Adding to the layout also gives the widget its parent, which then owns it; callers keep the
// returned pointer without deleting it.
template <class W> W *Add(QVBoxLayout *Column, const char *Name, W *Widget) {
  Widget->setObjectName(QString::fromLatin1(Name));
  Column->addWidget(Widget);
  return Widget;
}

inline QCheckBox *Check(QVBoxLayout *Column, const char *Name, const char *Caption) {
  return Add(Column, Name, new QCheckBox(QString::fromUtf8(Caption)));
}

inline QComboBox *Combo(QVBoxLayout *Column, const char *Name, std::initializer_list<const char *> Items,
                        const char *Label = nullptr) {
  // The label is a separate, unnamed row above the control; a null Label leaves that row out.
  if (Label) Column->addWidget(new QLabel(QString::fromUtf8(Label)));
  auto *c = Add(Column, Name, new QComboBox);
  for (const char *i : Items) c->addItem(QString::fromUtf8(i));
  return c;
}

inline QSpinBox *Spin(QVBoxLayout *Column, const char *Name, int Min, int Max, const char *Label = nullptr) {
  if (Label) Column->addWidget(new QLabel(QString::fromUtf8(Label)));
  auto *s = Add(Column, Name, new QSpinBox);
  s->setRange(Min, Max);
  return s;
}

inline QLineEdit *Edit(QVBoxLayout *Column, const char *Name, const char *Label = nullptr) {
  if (Label) Column->addWidget(new QLabel(QString::fromUtf8(Label)));
  return Add(Column, Name, new QLineEdit);
}

inline QPushButton *Button(QVBoxLayout *Column, const char *Name, const char *Caption) {
  return Add(Column, Name, new QPushButton(QString::fromUtf8(Caption)));
}

inline QRadioButton *Radio(QVBoxLayout *Column, QButtonGroup *Group, const char *Name, const char *Caption) {
  // Without an explicit id the group assigns a negative one, so checkedId() is no index for radios
  // made here.
  auto *r = Add(Column, Name, new QRadioButton(QString::fromUtf8(Caption)));
  Group->addButton(r);
  return r;
}

inline QTreeWidget *List(QVBoxLayout *Column, const char *Name, const QStringList &Columns) {
  auto *l = Add(Column, Name, new QTreeWidget);
  l->setHeaderLabels(Columns);
  l->setRootIsDecorated(false);
  return l;
}

// The neighbours' services, or the program's, whose calls fall back to
// stand-ins that do nothing while their owners are missing.
inline TPrefPageServices &Services(const TPrefNeighbours &N) {
  return N.PageServices ? *N.PageServices : ProgramPrefPageServices();
}
inline TConfigDB *Db(const TPrefNeighbours &N) { return N.ConfigDB ? N.ConfigDB : GetConfigDB(); }

// A page handler made of two functions.
class TFnPage : public TPrefPageHandler {
public:
  TFnPage(std::function<void()> L, std::function<void()> S) : fLoad(std::move(L)), fStore(std::move(S)) {}
  // The dialog argument is dropped, so the functions must capture what they need. Both must be
  // set: calling an empty std::function throws std::bad_function_call.
  void Load(TGlobalPrefDlg &) override { fLoad(); }
  void Store(TGlobalPrefDlg &) override { fStore(); }

private:
  std::function<void()> fLoad, fStore;
};

// The handler is handed over as a unique_ptr, so captured state lives as long as its new owner
// keeps it.
inline void Install(TGlobalPrefDlg &D, const char *Page, TPrefLoadTime When, std::function<void()> Load,
                    std::function<void()> Store) {
  D.SetPageHandler(QString::fromLatin1(Page), When, std::make_unique<TFnPage>(std::move(Load), std::move(Store)));
}

}  // namespace pref_kit
