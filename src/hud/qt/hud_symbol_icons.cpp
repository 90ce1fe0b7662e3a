#include "hud/qt/hud_symbol_icons.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

#include "hud/symbol_stand_ins.h"

namespace quorrel {

namespace {

// Our own drawing of the symbol, white on transparent.
QImage drawFallback(const QString& symbolName, QSize pixels) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const std::string path = indicatorDrawingPath(symbolName.toStdString());
  if (path.empty()) return image;
  QSvgRenderer svg(QString::fromStdString(path));
  if (svg.isValid()) {
    QPainter painter(&image);
    svg.render(&painter);
  }
  return image;
}

}  // namespace

QString themeIconForSymbol(const QString& symbolName) {
  for (std::string_view name : themeIconNames(symbolName.toStdString())) {
    const QString themeName = QString::fromUtf8(name.data(), qsizetype(name.size()));
    if (QIcon::hasThemeIcon(themeName)) return themeName;
  }
  return {};
}

QPixmap renderSymbol(const QString& symbolName, int side, const QColor& color, qreal pixelRatio) {
  const QSize pixels(qRound(side * pixelRatio), qRound(side * pixelRatio));
  const QString themeName = themeIconForSymbol(symbolName);
  QImage image;
  if (!themeName.isEmpty()) {
    image = QIcon::fromTheme(themeName).pixmap(pixels).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
  } else {
    image = drawFallback(symbolName, pixels);
  }
  // Keep only the shape and paint it in the requested colour.
  QPainter tint(&image);
  tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
  tint.fillRect(image.rect(), color);
  tint.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(pixelRatio);
  return pixmap;
}

}  // namespace quorrel
