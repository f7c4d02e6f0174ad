#include "scroll_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *scrolling_layout(QWidget *page)
{
    auto *page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("page_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The Tab key goes from control to control; the area scrolls to each one it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    page_layout->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page_content"));
    // The content has the page's margins, as the page's own layout had them.
    auto *content_layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    // setWidget() makes the content paint its own background; the page's shows through instead.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return content_layout;
}
