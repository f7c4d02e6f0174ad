#pragma once

#include <QRect>

// The window's frame moved, and shrunk only where moving is not enough, just so far that it lies
// inside the screen's available area; a frame that fits already comes back unchanged.
QRect fit_frame(const QRect &frame, const QRect &available);
