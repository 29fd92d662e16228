/*
 * Connects Qt's own events to what the windows supply: clipboard changes and paint events go to
 * handlers that may be unset, help clicks go to the message boxes' help callback, and the button
 * box drives its dialog's accept and reject. Each connection has a receiver or context object and
 * ends with it.
 */
#include "dialogs/ui/small_controls.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QPushButton>

#include "foundation/message_boxes.h"

TClipboardTracker::TClipboardTracker(QObject *AOwner, std::function<void(TClipboardTracker *Sender)> AHandler)
    : QObject(AOwner) {
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
  OnChange = std::move(AHandler);
}

TDrawPanel::TDrawPanel(QWidget *Parent) : QFrame(Parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
}

void TDrawPanel::paintEvent(QPaintEvent *Event) {
  if (!OnRepaint) {
    QFrame::paintEvent(Event);
    return;
  }
  QPainter painter(this);
  // The painter lives only for this call, so the handler is lent a pointer that is cleared before
  // the painter is destroyed.
  fCanvas = &painter;
  OnRepaint(this);
  fCanvas = nullptr;
}

void ConnectHelpButton(QAbstractButton *Button, std::uint32_t Context) {
  QObject::connect(Button, &QAbstractButton::clicked, Button, [Context] {
    TMessageBoxRequest r;
    r.HelpContext = Context;
    MsgBoxHelpCallback(r);
  });
}

void AddDialogButtons(QDialog *Dialog, QBoxLayout *Layout, QPushButton *&OK, QPushButton *&Cancel,
                      QPushButton **Help) {
  // The button box arranges its buttons by role after the platform's habit, so the order of these
  // calls does not decide what the user sees.
  auto *buttons = new QDialogButtonBox(Dialog);
  OK = buttons->addButton(QDialogButtonBox::tr("&OK"), QDialogButtonBox::AcceptRole);
  Cancel = buttons->addButton(QDialogButtonBox::tr("Cancel"), QDialogButtonBox::RejectRole);
  if (Help) *Help = buttons->addButton(QDialogButtonBox::tr("Help"), QDialogButtonBox::HelpRole);
  OK->setDefault(true);
  Layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
}

void AddButtonRow(QBoxLayout *Column, std::initializer_list<QPushButton *> Buttons) {
  auto *row = new QHBoxLayout;
  for (QPushButton *b : Buttons) row->addWidget(b);
  row->addStretch();
  Column->addLayout(row);
}
