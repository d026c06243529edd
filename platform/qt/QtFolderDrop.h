#pragma once
// Files and folders dropped on a window from a file manager: a folder goes
// into one edit as if the user had typed it, a file as the folder it is in.
// Nothing else happens; the dialog acts only when the user asks it to.
#include <QObject>
#include <QString>

class QDropEvent;
class QMimeData;
class QtControlHost;
class QWidget;
class EditModel;

class QtFolderDrop final : public QObject {
    Q_OBJECT
public:
    // Watches window and every widget inside it; edit outlives this.
    QtFolderDrop(QWidget& window, QtControlHost& host, EditModel& edit);

    // The folder a drop names: the first local path, itself when a folder,
    // else the folder it is in. Empty when the drop holds no local path.
    static QString FolderOf(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QWidget& widget);
    void Drop(const QString& folder);

    QtControlHost& m_host;
    EditModel& m_edit;
};
