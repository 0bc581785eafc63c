#pragma once
// Where an image button draws its image and its caption.
#include <QPoint>
#include <QSize>

namespace rivu {

enum class TImageButtonLayout { pbsImageAbove, pbsImageBellow, pbsImageLeft, pbsImageRight };

struct ButtonPlacement {
  QPoint image;    // top-left of the image
  QPoint caption;  // top-left of the caption
};

// `text` is the caption's extent, (0, 0) without a caption; with a caption the image counts 4
// pixels higher (the gap between image and text). A pressed button moves its image and caption
// by 2 pixels: right and down for the layouts above and below, down only for left and right.
ButtonPlacement PlaceImageAndCaption(QSize button, QSize image, QSize text, bool hasCaption,
                                     TImageButtonLayout layout, bool pressed);

}  // namespace rivu
