#pragma once
// The player's input while the game start runs.
//
// The start waits for processes (a wine preparation of minutes, maybe) and pumps the window's
// events meanwhile, so the window keeps painting. Clicks and keys must not re-enter the window
// then (a full check, a second start), yet Esc has to reach the start to stop it. While a
// TStartInputHold lives it filters the whole application's events: every user input event
// (keys, mouse, wheel, touch, drag and drop, input method) and every close request is
// swallowed, and a press of Esc is recorded as the player's wish to stop.
#include <QObject>

namespace rivu {

class TStartInputHold : public QObject {
 public:
  TStartInputHold();
  ~TStartInputHold() override;
  TStartInputHold(const TStartInputHold&) = delete;
  TStartInputHold& operator=(const TStartInputHold&) = delete;

  // True once Esc was pressed while the hold lived.
  bool StopAsked() const { return stopAsked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool stopAsked_ = false;
};

}  // namespace rivu
