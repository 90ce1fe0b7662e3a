#pragma once

#include <QPixmap>
#include <QString>

namespace quorrel {

// The best of the icon-theme names standing in for a system symbol that the current theme has
// ("" when it has none of them).
QString themeIconForSymbol(const QString& symbolName);

// The symbol drawn in one colour into a square of `side` logical pixels: the icon theme's
// icon when the theme has one, else our own drawing.
QPixmap renderSymbol(const QString& symbolName, int side, const QColor& color, qreal pixelRatio);

}  // namespace quorrel
