#pragma once

#include <QRect>

class QWidget;

// The window's frame moved, and shrunk only where moving is not enough, just so far that it lies
// inside the screen's available area; a frame that fits already comes back unchanged.
QRect fit_frame(const QRect &frame, const QRect &available);

// Moves and shrinks a top-level window just enough for its frame to fit the available area of the
// screen it stands on.
void fit_to_screen(QWidget &window);
