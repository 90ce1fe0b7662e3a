#pragma once

#include <QPixmap>
#include <QString>

namespace quorrel {

// The freedesktop icon-theme name standing in for a system symbol name ("" when none does).
QString themeIconNameForSymbol(const QString& symbolName);

// The symbol drawn in one colour into a square of `side` logical pixels: the icon theme's
// icon when the theme has one, else our own drawing.
QPixmap renderSymbol(const QString& symbolName, int side, const QColor& color, qreal pixelRatio);

}  // namespace quorrel
