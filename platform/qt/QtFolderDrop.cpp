/*
 * Watches a window and every child it has at construction for drags and drops. Drag enter and move
 * are accepted as a copy only when the data yields a folder. A drop writes that folder into the
 * edit as user input and then tells the host. Children added after construction are not watched.
 */
#include "platform/qt/QtFolderDrop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/controls/ControlModel.h"
#include "platform/qt/QtControlHost.h"
#include "platform/qt/QtRedrawQueue.h"
#include "platform/qt/QtText.h"

QtFolderDrop::QtFolderDrop(QWidget& window, QtControlHost& host, EditModel& edit)
    : QObject(&window), m_host(host), m_edit(edit)
{
    // Parented to the window, so the filter goes away with it.
    Watch(window);
    // An edit would otherwise take the drop as text and insert the URL.
    for (QWidget* child : window.findChildren<QWidget*>())
        Watch(*child);
}

void QtFolderDrop::Watch(QWidget& widget)
{
    widget.setAcceptDrops(true);
    widget.installEventFilter(this);
}

QString QtFolderDrop::FolderOf(const QMimeData& data)
{
    if (!data.hasUrls())
        return {};
    // Only the first local URL with a non-empty path counts; any later ones are never looked at.
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // A folder named with its closing separator is the same folder.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // The path as dropped, links kept: the scan reads the folder the user named.
        return info.isDir() ? path : info.absolutePath();
    }
    return {};
}

bool QtFolderDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (FolderOf(*drag->mimeData()).isEmpty()) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        // The event is consumed even when ignored, so the watched widget never handles a drag or
        // drop itself.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString folder = FolderOf(*drop->mimeData());
        if (folder.isEmpty()) {
            drop->ignore();
        } else {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            Drop(folder);
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void QtFolderDrop::Drop(const QString& folder)
{
    {
        // The edit is changed while command is alive; AfterInput runs only after it is gone.
        QtRedrawQueue::Command command;
        m_edit.UserSetText(lumora_qt::FromQString(folder));
    }
    m_host.AfterInput();
}
