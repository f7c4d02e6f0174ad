#pragma once

class QVBoxLayout;
class QWidget;

// Gives a tab page a frameless scroll area that fills it and returns the layout of the area's
// content, for the page to build on in place of a layout of its own. The page stays the widget the
// tab widget holds; its content looks as it did and scrolls only where the page is smaller than
// the content's minimum size (a large font, a high scale, a small window).
QVBoxLayout *scrolling_layout(QWidget *page);
