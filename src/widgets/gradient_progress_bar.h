#pragma once
// TGradientProgressBar: a progress bar that draws its track and bar itself: a solid bar, a row
// of blocks, a colour gradient, a row of gradient blocks or a row of pictures, horizontal or
// vertical, with optional one-pixel bevels and an optional centred text.
//
// Every paint builds the whole picture off screen and copies it in one go, so the bar never
// shows intermediate states. A change of Position repaints at once only the strip between the
// old and the new end of the bar (plus the text area), so frequent updates stay cheap.
// `Color` is the widget's palette Window colour; the text is drawn in the widget's font and its
// palette WindowText colour.
#include <QImage>
#include <QWidget>
#include <cstdint>

#include "widgets/color.h"

namespace rivu {

enum class TBarBevel { bvNone, bvLowered, bvRaised };
enum class TBarOrientation { orVertical, orHorizontal };
enum class TBarTextStyle { stsPercent, stsPosition };
enum class TBarStyle { sSolid, sRectangles, sExSolid, sExRectangles, sPictures };

class TGradientProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit TGradientProgressBar(QWidget* parent = nullptr);

  void SetBarBevelOuter(TBarBevel value);
  TColor BeginColor() const { return beginColor_; }
  void SetBeginColor(TColor value);
  TBarBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBarBevel value);
  TColor EndColor() const { return endColor_; }
  void SetEndColor(TColor value);
  // The picture repeated by sPictures. A non-empty glyph resizes the bar's thickness to the
  // glyph's plus 4 pixels.
  void SetGlyph(const QImage& value);
  std::int32_t Max() const { return max_; }
  void SetMax(std::int32_t value);  // ignored below Min
  std::int32_t Min() const { return min_; }
  void SetMin(std::int32_t value);  // ignored above Max
  TBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TBarOrientation value);
  std::int32_t Position() const { return position_; }
  void SetPosition(std::int32_t value);  // not limited to the range
  bool ShowText() const { return showText_; }
  void SetShowText(bool value);
  void SetShowTextStyle(TBarTextStyle value);
  std::int32_t Step() const { return step_; }
  void SetStep(std::int32_t value) { step_ = value; }
  TBarStyle Style() const { return style_; }
  void SetStyle(TBarStyle value);
  bool TransparentGlyph() const { return transparentGlyph_; }
  void SetTransparentGlyph(bool value);

  // The track's colour (the widget's palette Window colour).
  TColor Color() const;
  void SetColor(TColor value);

  // The whole picture of the control as a paint draws it.
  QImage RenderPicture() const;
  // The text the bar shows with ShowText ("50 %", or the decimal position).
  QString Text() const;
  // The strip that a change of Position from `oldPosition` to `newPosition` repaints at once;
  // empty when nothing changes.
  QRect PositionStrip(std::int32_t oldPosition, std::int32_t newPosition) const;
  // The area of the widest possible text.
  QRect TextArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The bar's far end measured from the near end of `area`, clamped to 0..length.
  int BarLength(std::int32_t position, int length) const;
  // The block size of the block styles for a track of the given thickness.
  int BlockSize(int thickness) const;
  void PaintBar(QPainter& painter, const QRect& track) const;
  void PaintBlocks(QPainter& painter, const QRect& track, const QRect& bar) const;
  void PaintText(QPainter& painter) const;
  void FillPiece(QPainter& painter, const QRect& piece, TColor color) const;
  void ApplyGlyphTransparency();
  bool Horizontal() const { return orientation_ == TBarOrientation::orHorizontal; }

  TBarBevel barBevelOuter_ = TBarBevel::bvNone;
  TColor beginColor_ = clNavy;
  TBarBevel bevelOuter_ = TBarBevel::bvLowered;
  TColor endColor_ = clWhite;
  QImage glyph_;
  QImage drawnGlyph_;  // glyph_ with its transparent colour left out when TransparentGlyph
  std::int32_t max_ = 100;
  std::int32_t min_ = 0;
  TBarOrientation orientation_ = TBarOrientation::orVertical;
  std::int32_t position_ = 0;
  bool showText_ = false;
  TBarTextStyle showTextStyle_ = TBarTextStyle::stsPercent;
  std::int32_t step_ = 10;
  TBarStyle style_ = TBarStyle::sRectangles;
  bool transparentGlyph_ = true;
};

}  // namespace rivu
