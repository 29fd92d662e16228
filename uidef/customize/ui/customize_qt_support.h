#pragma once
// Key presses and a recording message-box presenter for the dialog tests.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "foundation/message_boxes.h"

// Presses and releases Key on W, as the keyboard would.
inline void PressKey(QWidget *W, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, Key, Mods);
  QApplication::sendEvent(W, &press);
  QKeyEvent release(QEvent::KeyRelease, Key, Mods);
  QApplication::sendEvent(W, &release);
}

// Answers every box with Answer and keeps the texts asked.
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &Request) override {
    Asked.push_back(Request.Text);
    return Answer;
  }
  bool AskInput(const TInputRequest &Request, std::u16string &A) override {
    Inputs.push_back(Request.Prompt);
    if (Input.empty()) return false;
    A = Input;
    return true;
  }
  int Answer = IDNO;
  std::u16string Input;
  std::vector<std::u16string> Asked, Inputs;
};

// Installs a recording presenter for the life of the object.
struct TBoxesInstalled {
  TBoxesInstalled() : Boxes(std::make_shared<TRecordingBoxes>()) { SetMessageBoxPresenter(Boxes); }
  ~TBoxesInstalled() { SetMessageBoxPresenter(nullptr); }
  std::shared_ptr<TRecordingBoxes> Boxes;
};
