#include "hud/qt/hud_content_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "hud/hud_placement.h"
#include "hud/qt/hud_symbol_icons.h"

namespace quorrel {

namespace {

// The layout, in logical pixels of the 204 × 204 square, laid out from the bottom up: the bar
// with its padding, then the two text lines, then the symbol's frame; the flexible space above
// takes the rest.
constexpr qreal kCornerRadius = 22;
constexpr qreal kBorderWidth = 1;
constexpr qreal kBorderOpacity = 0.16;
constexpr qreal kStackSpacing = 12;
constexpr qreal kTextSpacing = 3;
constexpr qreal kTextLineHeight = 13;
constexpr qreal kSymbolFrameHeight = 64;
constexpr int kSymbolSide = 56;
constexpr int kCaptionFontSize = 11;
constexpr int kValueFontSize = 11;
constexpr qreal kBarHeight = 7;
constexpr qreal kBarSpacing = 2.5;
constexpr qreal kBarSideInset = 18;
constexpr qreal kBarBottomInset = 16;
constexpr qreal kSegmentRadius = 1.5;
constexpr qreal kTextSideInset = 12;

// The backdrop where no blur behind the window is available: a dark translucent fill.
const QColor kBackdropFill(22, 22, 24, 214);

QColor toQColor(const RGBAColor& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

void paintBackdrop(QPainter& painter, const QRectF& bounds) {
  QPainterPath outline;
  outline.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
  painter.fillPath(outline, kBackdropFill);
  QPainterPath border;
  const qreal inset = kBorderWidth / 2;
  border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                        kCornerRadius - inset);
  painter.setPen(QPen(toQColor(palette::white.withAlpha(kBorderOpacity)), kBorderWidth));
  painter.drawPath(border);
}

void paintBar(QPainter& painter, const HUDContent& content, qreal top) {
  const qreal width = kHUDSide - 2 * kBarSideInset;
  const qreal segmentWidth = (width - (kHUDSegmentCount - 1) * kBarSpacing) / kHUDSegmentCount;
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < kHUDSegmentCount; ++i) {
    const QRectF segment(kBarSideInset + i * (segmentWidth + kBarSpacing), top, segmentWidth,
                         kBarHeight);
    const HUDSegment& shown = content.segments[static_cast<std::size_t>(i)];
    if (!shown.isLit || shown.fill >= 1) {
      painter.setBrush(toQColor(shown.color));
      painter.drawRoundedRect(segment, kSegmentRadius, kSegmentRadius);
      continue;
    }
    // A segment the level ends in: the track, then the covered part from the left.
    painter.setBrush(toQColor(shown.trackColor));
    painter.drawRoundedRect(segment, kSegmentRadius, kSegmentRadius);
    painter.save();
    painter.setClipRect(QRectF(segment.x(), segment.y(), segment.width() * shown.fill, segment.height()));
    painter.setBrush(toQColor(shown.color));
    painter.drawRoundedRect(segment, kSegmentRadius, kSegmentRadius);
    painter.restore();
  }
}

void paintTextLine(QPainter& painter, const QString& text, const QFont& font, const QColor& color,
                   qreal top) {
  painter.setFont(font);
  painter.setPen(color);
  const QRectF line(kTextSideInset, top, kHUDSide - 2 * kTextSideInset, kTextLineHeight);
  const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideRight, line.width());
  painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine, elided);
}

QFont captionFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(kCaptionFontSize);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont valueFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(kValueFontSize);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

void paintHUD(QPainter& painter, const HUDContent& content, qreal pixelRatio) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paintBackdrop(painter, QRectF(0, 0, kHUDSide, kHUDSide));

  const qreal barTop = kHUDSide - kBarBottomInset - kBarHeight;
  const qreal valueTop = barTop - kStackSpacing - kTextLineHeight;
  const qreal captionTop = valueTop - kTextSpacing - kTextLineHeight;
  const qreal symbolTop = captionTop - kStackSpacing - kSymbolFrameHeight;

  const QPixmap symbol = renderSymbol(QString::fromStdString(content.symbolName), kSymbolSide,
                                      toQColor(content.symbolColor), pixelRatio);
  painter.drawPixmap(QPointF((kHUDSide - kSymbolSide) / 2,
                             symbolTop + (kSymbolFrameHeight - kSymbolSide) / 2),
                     symbol);
  paintTextLine(painter, QString::fromStdString(content.subtitle), captionFont(),
                toQColor(content.subtitleColor), captionTop);
  paintTextLine(painter, QString::fromStdString(content.valueText), valueFont(),
                toQColor(content.valueTextColor), valueTop);
  paintBar(painter, content, barTop);
}

QImage renderHUDImage(const HUDContent& content, qreal pixelRatio) {
  const int side = qRound(kHUDSide * pixelRatio);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintHUD(painter, content, pixelRatio);
  return image;
}

}  // namespace quorrel
