.pragma library

// The colour at the given share of its own opacity.
function fade(color, opacity) {
    return Qt.rgba(color.r, color.g, color.b, color.a * opacity)
}
