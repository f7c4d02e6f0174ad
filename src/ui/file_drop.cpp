/*
 * Turns a widget's drag and drop events into two signals through an event filter, with a loose
 * check while the drag moves and the strict one at the drop.
 */
#include "file_drop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>

namespace {

// One local file among the URLs is enough: a web link plus a local file passes here, yet its two
// URLs end in `refused` at the drop.
bool carries_local_file(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

} // namespace

// `target` must not be null; as the parent, it also deletes this filter.
FileDrop::FileDrop(QWidget *target) : QObject(target)
{
    setObjectName(QStringLiteral("file_drop"));
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (carries_local_file(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Null mime data becomes an empty list, which ends in `refused`.
        const QList<QUrl> urls = drop->mimeData() ? drop->mimeData()->urls() : QList<QUrl>();
        drop->acceptProposedAction();
        // A folder is refused here: the file checks would call it "not a regular file", which
        // says less about what to drop.
        if (urls.size() == 1 && urls.first().isLocalFile() && !QFileInfo(urls.first().toLocalFile()).isDir())
            emit dropped(urls.first().toLocalFile());
        else
            emit refused();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
