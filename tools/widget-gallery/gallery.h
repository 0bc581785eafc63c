#pragma once
// The gallery page: every bar style in both orientations, every button state, frame style and
// layout, and the shape of a skin picture.
#include <QWidget>

namespace rivu::gallery {

class Gallery : public QWidget {
 public:
  Gallery();
  // Opens a real shaped window (interactive use; not part of the screenshot).
  void ShowShapedWindow();

 private:
  void AddBars();
  void AddButtons();
  void AddShape();
  void Label(const QString& text, int x, int y, int width = 160);
};

}  // namespace rivu::gallery
