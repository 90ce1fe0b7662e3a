#pragma once

#include <QImage>

#include "hud/hud_content.h"

class QPainter;

namespace quorrel {

// Draws the indicator's backdrop and content into the 204 × 204 square at the painter's origin.
void paintHUD(QPainter& painter, const HUDContent& content, qreal pixelRatio);

// The indicator as an image of 204 × 204 logical pixels, for checks and screenshots.
QImage renderHUDImage(const HUDContent& content, qreal pixelRatio = 1.0);

}  // namespace quorrel
