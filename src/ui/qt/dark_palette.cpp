#include "ui/qt/dark_palette.h"

#include <QColor>

namespace quorrel::ui {

QPalette darkPalette() {
  const QColor window(0x2b, 0x2b, 0x2d);
  const QColor text(0xf2, 0xf2, 0xf2);
  const QColor base(0x1e, 0x1e, 0x1e);
  const QColor button(0x3a, 0x3a, 0x3c);
  QPalette palette(button, window);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0xf2, 0xf2, 0xf2, 140));
  palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2, 90));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xf2, 0xf2, 0xf2, 90));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2, 90));
  return palette;
}

}  // namespace quorrel::ui
