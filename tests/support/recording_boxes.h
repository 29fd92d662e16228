// A message-box presenter for tests that records each box's text and
// answers it with the next of Answers, or OK once they are used up, so that a
// box shown during a test never waits for a user.
#pragma once

#include <string>
#include <vector>

#include "foundation/message_boxes.h"

class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    if (Answers.empty()) return 1;
    const int answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }
  std::vector<std::u16string> Texts;
  std::vector<int> Answers;
};
