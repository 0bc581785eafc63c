// Painting of TGradientProgressBar: the track, the bevels, the bar by style and the text.
#include <QFontMetrics>
#include <QPainter>

#include "widgets/edge.h"
#include "widgets/gradient_color.h"
#include "widgets/gradient_progress_bar.h"

namespace rivu {
namespace {

// A rectangle given by its edges, right and bottom exclusive.
QRect Span(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}

void DrawBevel(QPainter& painter, const QRect& rect, TBarBevel bevel) {
  if (bevel == TBarBevel::bvNone) return;
  const EdgeKind kind = bevel == TBarBevel::bvLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER;
  DrawEdge(painter, rect, kind, BF_TOPLEFT);
  DrawEdge(painter, rect, kind, BF_BOTTOMRIGHT);
}

}  // namespace

QImage TGradientProgressBar::RenderPicture() const {
  QImage picture(size(), QImage::Format_RGB32);
  if (picture.isNull()) return picture;
  QPainter painter(&picture);
  const QRect client = rect();
  painter.fillRect(client, palette().color(QPalette::Window));
  DrawBevel(painter, client, bevelOuter_);
  const QRect track = bevelOuter_ == TBarBevel::bvNone ? client : client.adjusted(2, 2, -2, -2);
  if (position_ != min_ && track.width() > 0 && track.height() > 0) {
    painter.save();
    painter.setClipRect(track);
    PaintBar(painter, track);
    painter.restore();
  }
  if (showText_) PaintText(painter);
  return picture;
}

void TGradientProgressBar::FillPiece(QPainter& painter, const QRect& piece, TColor color) const {
  if (piece.width() <= 0 || piece.height() <= 0) return;
  painter.fillRect(piece, ColorToQColor(color));
  DrawBevel(painter, piece, barBevelOuter_);
}

void TGradientProgressBar::PaintBar(QPainter& painter, const QRect& track) const {
  const bool horizontal = Horizontal();
  const int length = horizontal ? track.width() : track.height();
  const int bar = BarLength(position_, length);
  // Track edges, right and bottom exclusive; the bar grows rightward or upward.
  const int tl = track.left(), tt = track.top();
  const int tr = tl + track.width(), tb = tt + track.height();
  const QRect barRect = horizontal ? Span(tl, tt, tl + bar, tb) : Span(tl, tb - bar, tr, tb);

  switch (style_) {
    case TBarStyle::sSolid:
      FillPiece(painter, barRect, beginColor_);
      break;
    case TBarStyle::sExSolid: {
      // The gradient is fixed to the track; the bar uncovers it.
      if (horizontal) {
        for (int x = tl; x < tl + bar; ++x) {
          const TColor c = GradientColor(beginColor_, endColor_, x - tl, track.width());
          painter.fillRect(QRect(x, tt, 1, track.height()), ColorToQColor(c));
        }
      } else {
        for (int y = tb - 1; y >= tb - bar; --y) {
          const TColor c = GradientColor(beginColor_, endColor_, tb - y, track.height());
          painter.fillRect(QRect(tl, y, track.width(), 1), ColorToQColor(c));
        }
      }
      if (bar > 0) DrawBevel(painter, barRect, barBevelOuter_);
      break;
    }
    case TBarStyle::sRectangles:
    case TBarStyle::sExRectangles:
    case TBarStyle::sPictures:
      PaintBlocks(painter, track, barRect);
      break;
  }
}

void TGradientProgressBar::PaintBlocks(QPainter& painter, const QRect& track,
                                       const QRect& bar) const {
  const bool horizontal = Horizontal();
  const bool pictures = style_ == TBarStyle::sPictures;
  const bool gradient = style_ == TBarStyle::sExRectangles;
  if (pictures && (drawnGlyph_.width() <= 0 || drawnGlyph_.height() <= 0)) return;
  const int block = BlockSize(horizontal ? track.height() : track.width());
  if (block <= 0) return;
  const int length = horizontal ? track.width() : track.height();
  const int bl = bar.left(), bt = bar.top();
  const int br = bl + bar.width(), bb = bt + bar.height();
  auto colorAt = [&](int step) {
    return gradient ? GradientColor(beginColor_, endColor_, step, length) : beginColor_;
  };

  if (horizontal) {
    int last = bl;  // the end of the last complete block; the bar's start while there is none
    for (int x = bl + block; x < br; x += block) {
      if (pictures) {
        painter.drawImage(x - block, bt, drawnGlyph_);
      } else {
        FillPiece(painter, Span(x - block, bt, x - 2, bb), colorAt(x - bl));
      }
      last = x;
    }
    if (pictures) {
      if (position_ == max_) painter.drawImage(last, bt, drawnGlyph_);
    } else if (position_ >= max_) {
      FillPiece(painter, Span(last, bt, br, bb), colorAt(last - bl));
    }
  } else {
    int last = bb;  // the top of the last complete block; the bar's bottom while there is none
    for (int y = bb - 1 - block; y >= bt; y -= block) {
      if (pictures) {
        painter.drawImage(bl, y, drawnGlyph_);
      } else {
        FillPiece(painter, Span(bl, y + 2, br, y + block), colorAt(bb - y));
      }
      last = y;
    }
    if (pictures) {
      if (position_ == max_) painter.drawImage(bl, last - drawnGlyph_.height(), drawnGlyph_);
    } else if (position_ >= max_) {
      FillPiece(painter, Span(bl, bt, br, last), colorAt(bb - last));
    }
  }
}

void TGradientProgressBar::PaintText(QPainter& painter) const {
  const QString text = Text();
  const QFontMetrics metrics(font());
  const int tw = metrics.horizontalAdvance(text), th = metrics.height();
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
  if (Horizontal()) {
    painter.drawText((width() - tw) / 2, (height() - th) / 2 + metrics.ascent(), text);
    return;
  }
  // Running downward: the glyphs' tops face right, so the reference point is the right edge
  // of the text's cell. Qt rotates any font, so no substitute font is needed.
  painter.save();
  painter.translate(th + (width() - th) / 2, (height() - tw) / 2);
  painter.rotate(90);
  painter.drawText(0, metrics.ascent(), text);
  painter.restore();
}

}  // namespace rivu
