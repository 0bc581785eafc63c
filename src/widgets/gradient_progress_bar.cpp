/*
 * Implements the progress bar's properties and the geometry that painting and partial repaints
 * share. Setters store a value and schedule a repaint only when the change can show in the current
 * style. SetPosition instead repaints the changed strip at once through PositionStrip, which uses
 * the same BarLength and BlockSize as the painting code. Min and Max are kept ordered, so the
 * range arithmetic never sees Max below Min.
 */
#include "widgets/gradient_progress_bar.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace rivu {

TGradientProgressBar::TGradientProgressBar(QWidget* parent) : QWidget(parent) {
  resize(150, 16);
  setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the whole control
}

void TGradientProgressBar::SetBarBevelOuter(TBarBevel value) {
  if (barBevelOuter_ == value) return;
  barBevelOuter_ = value;
  update();
}

void TGradientProgressBar::SetBeginColor(TColor value) {
  if (beginColor_ == value) return;
  beginColor_ = value;
  // Every style except sPictures paints with the begin colour, so only those styles need a
  // repaint.
  if (style_ != TBarStyle::sPictures) update();
}

void TGradientProgressBar::SetBevelOuter(TBarBevel value) {
  if (bevelOuter_ == value) return;
  bevelOuter_ = value;
  update();
}

void TGradientProgressBar::SetEndColor(TColor value) {
  if (endColor_ == value) return;
  endColor_ = value;
  // Only the two gradient styles use the end colour.
  if (style_ == TBarStyle::sExSolid || style_ == TBarStyle::sExRectangles) update();
}

void TGradientProgressBar::SetGlyph(const QImage& value) {
  if (glyph_ == value) return;
  glyph_ = value;
  // Only the thickness follows the glyph (its height for a horizontal bar, its width for a
  // vertical one); the length is left unchanged.
  if (!glyph_.isNull() && glyph_.width() > 0 && glyph_.height() > 0) {
    if (Horizontal()) {
      resize(width(), glyph_.height() + 4);
    } else {
      resize(glyph_.width() + 4, height());
    }
  }
  ApplyGlyphTransparency();
  if (style_ == TBarStyle::sPictures) update();
}

void TGradientProgressBar::SetMax(std::int32_t value) {
  // Since Min may not exceed Max, moving 0..100 to 200..300 needs SetMax(300) before SetMin(200);
  // in the other order SetMin is dropped.
  if (max_ == value || value < min_) return;
  max_ = value;
  update();
}

void TGradientProgressBar::SetMin(std::int32_t value) {
  if (min_ == value || value > max_) return;
  min_ = value;
  update();
}

void TGradientProgressBar::SetOrientation(TBarOrientation value) {
  if (orientation_ == value) return;
  orientation_ = value;
  update();
}

void TGradientProgressBar::SetPosition(std::int32_t value) {
  if (position_ == value) return;
  const std::int32_t old = position_;
  // The old text is taken before position_ changes, because its area can differ from the new
  // text's.
  const QString oldText = Text();
  position_ = value;
  const QRect strip = PositionStrip(old, value);
  // repaint, unlike update, paints the strip before SetPosition returns instead of waiting for the
  // event loop.
  if (!strip.isEmpty()) repaint(strip);
  if (showText_) {
    // The widest possible text, and the old and new texts, which may be wider when Position
    // lies outside the range.
    const QFontMetrics metrics(font());
    auto area = [&](const QString& text) {
      const int tw = metrics.horizontalAdvance(text), th = metrics.height();
      return Horizontal() ? QRect((width() - tw) / 2, (height() - th) / 2, tw, th)
                          : QRect((width() - th) / 2, (height() - tw) / 2, th, tw);
    };
    update(TextArea() | area(oldText) | area(Text()));
  }
}

void TGradientProgressBar::SetShowText(bool value) {
  if (showText_ == value) return;
  showText_ = value;
  update();
}

void TGradientProgressBar::SetShowTextStyle(TBarTextStyle value) {
  if (showTextStyle_ == value) return;
  showTextStyle_ = value;
  if (showText_) update();
}

void TGradientProgressBar::SetStyle(TBarStyle value) {
  if (style_ == value) return;
  style_ = value;
  update();
}

void TGradientProgressBar::SetTransparentGlyph(bool value) {
  if (transparentGlyph_ == value) return;
  transparentGlyph_ = value;
  ApplyGlyphTransparency();
  update();
}

TColor TGradientProgressBar::Color() const {
  return QColorToColor(palette().color(QPalette::Window));
}

void TGradientProgressBar::SetColor(TColor value) {
  if (Color() == value) return;
  QPalette p = palette();
  p.setColor(QPalette::Window, ColorToQColor(value));
  setPalette(p);
  update();
}

void TGradientProgressBar::ApplyGlyphTransparency() {
  if (glyph_.isNull()) {
    drawnGlyph_ = QImage();
    return;
  }
  drawnGlyph_ = glyph_.convertToFormat(QImage::Format_ARGB32);
  if (!transparentGlyph_) return;
  // The transparent colour is the colour of the bottom-left pixel.
  const QRgb key = drawnGlyph_.pixel(0, drawnGlyph_.height() - 1) & RGB_MASK;
  for (int y = 0; y < drawnGlyph_.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(drawnGlyph_.scanLine(y));
    for (int x = 0; x < drawnGlyph_.width(); ++x) {
      if ((row[x] & RGB_MASK) == key) row[x] = 0;
    }
  }
}

int TGradientProgressBar::BarLength(std::int32_t position, int length) const {
  // The differences are taken in 64 bits because Max - Min and Position - Min can exceed 32 bits,
  // e.g. Max 2147483647 with Min -2147483648.
  const std::int64_t range = std::int64_t{max_} - min_;
  const std::int64_t offset = std::int64_t{position} - min_;
  std::int64_t bar;
  if (range == 0) {
    // An empty range: the bar is full above it and empty below it.
    bar = offset > 0 ? length : 0;
  } else {
    // Example with Min 0, Max 100 and length 150: Position 50 gives 75; Position 150 gives 225,
    // clamped to 150; Position -10 gives -15, clamped to 0.
    bar = offset * length / range;  // truncates toward zero
  }
  return static_cast<int>(std::clamp<std::int64_t>(bar, 0, std::max(length, 0)));
}

int TGradientProgressBar::BlockSize(int thickness) const {
  if (style_ == TBarStyle::sPictures) {
    return Horizontal() ? drawnGlyph_.width() : drawnGlyph_.height();
  }
  // A track 12 pixels thick gives blocks of 10, of which PaintBlocks fills 8 and leaves a 2-pixel
  // gap.
  return 2 * thickness / 3 + 2;
}

QString TGradientProgressBar::Text() const {
  if (showTextStyle_ == TBarTextStyle::stsPosition) return QString::number(position_);
  const std::int64_t range = std::int64_t{max_} - min_;
  const std::int64_t scaled = (std::int64_t{position_} - min_) * 100;
  std::int64_t percent;
  // An empty range reads 100 % above Min and 0 % at or below it, matching BarLength.
  if (range == 0) {
    percent = scaled > 0 ? 100 : 0;
  } else {
    // round(scaled / range), halves to even, computed exactly.
    percent = scaled / range;
    const std::int64_t remainder = scaled % range;
    const std::int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
    const int direction = scaled < 0 ? -1 : 1;
    // With Min 0 and Max 8, Position 1 gives 12.5, which stays 12, and Position 3 gives 37.5,
    // which rounds to 38; for negative quotients, direction moves the result away from zero.
    if (twice > range || (twice == range && percent % 2 != 0)) percent += direction;
  }
  return QString::number(percent) + QStringLiteral(" %");
}

QRect TGradientProgressBar::TextArea() const {
  const QString widest =
      showTextStyle_ == TBarTextStyle::stsPercent ? QStringLiteral("100 %") : QString::number(max_);
  const QFontMetrics metrics(font());
  const int tw = metrics.horizontalAdvance(widest), th = metrics.height();
  if (Horizontal()) return QRect((width() - tw) / 2, (height() - th) / 2, tw, th);
  return QRect((width() - th) / 2, (height() - tw) / 2, th, tw);
}

QRect TGradientProgressBar::PositionStrip(std::int32_t oldPosition,
                                          std::int32_t newPosition) const {
  const QRect client = rect();
  const bool horizontal = Horizontal();
  const int length = horizontal ? client.width() : client.height();
  auto end = [&](std::int32_t position) {
    // Position equal to Min counts as no bar, because RenderPicture paints no bar in that case.
    const int bar = position == min_ ? 0 : BarLength(position, length);
    return horizontal ? bar : length - bar;  // vertical ends are measured from the bottom
  };
  const int oldEnd = end(oldPosition), newEnd = end(newPosition);
  int from = std::min(oldEnd, newEnd) - 2;
  int to = std::max(oldEnd, newEnd) + 2;
  if (style_ == TBarStyle::sRectangles || style_ == TBarStyle::sExRectangles ||
      style_ == TBarStyle::sPictures) {
    // In the block styles a block appears only once it is complete, and the last partial piece
    // depends on Position reaching Max, so pixels up to a block behind the end can change; the
    // strip therefore grows by one block each way.
    const int block = BlockSize(horizontal ? client.height() : client.width());
    from -= block;
    to += block;
  }
  const QRect strip = horizontal ? QRect(from, 0, to - from, client.height())
                                 : QRect(0, from, client.width(), to - from);
  // Clipped to the control, so an empty control gives an empty strip and no repaint.
  return strip & client;
}

void TGradientProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, RenderPicture());
}

}  // namespace rivu
