#pragma once

class QSize;
class QWidget;

// Fixes a dialog's size, so the user cannot resize it, at `nominal`, or larger where its laid-out
// content needs more (a larger font, a higher scale, a longer translation), so that no line is
// clipped. Call it once the dialog's layout is built.
void fix_size_to_fit(QWidget *dialog, const QSize &nominal);
