#include "hud/qt/hud_symbol_icons.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace quorrel {

namespace {

struct SymbolMapping {
  const char* symbol;
  const char* themeIcon;
};

constexpr SymbolMapping kSymbolMappings[] = {
    {"sun.min.fill", "display-brightness-low-symbolic"},
    {"sun.max.fill", "display-brightness-high-symbolic"},
    {"speaker.slash.fill", "audio-volume-muted-symbolic"},
    {"speaker.wave.1.fill", "audio-volume-low-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-medium-symbolic"},
    {"speaker.wave.3.fill", "audio-volume-high-symbolic"},
};

// Our own drawing of the symbol, white on transparent.
QImage drawFallback(const QString& symbolName, QSize pixels) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer svg(QStringLiteral(":/hud/symbols/%1.svg").arg(symbolName));
  if (svg.isValid()) {
    QPainter painter(&image);
    svg.render(&painter);
  }
  return image;
}

}  // namespace

QString themeIconNameForSymbol(const QString& symbolName) {
  for (const SymbolMapping& mapping : kSymbolMappings) {
    if (symbolName == QLatin1String(mapping.symbol)) return QString::fromLatin1(mapping.themeIcon);
  }
  return {};
}

QPixmap renderSymbol(const QString& symbolName, int side, const QColor& color, qreal pixelRatio) {
  const QSize pixels(qRound(side * pixelRatio), qRound(side * pixelRatio));
  const QString themeName = themeIconNameForSymbol(symbolName);
  QImage image;
  if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) {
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
