#pragma once
// The folder picker: the folders of one folder at a time, read with
// readdir, so that every name shows (also one that is not UTF-8) and the
// picked path keeps its exact bytes.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QtKeyFilter;

struct FolderEntry {
    std::string name;  // the bytes on disc
    QString shown;
};

// The sub-folders of folder (links to folders included), in the order shown.
std::vector<FolderEntry> ListFolders(const std::string& folder);

class QtFolderPicker final : public QDialog {
    Q_OBJECT
public:
    // start: the folder to open at; an empty or missing one opens at the home folder.
    QtFolderPicker(QWidget* parent, const QString& title, const std::string& start);
    ~QtFolderPicker() override;

    // Where the picker is and what it lists now.
    const std::string& folder() const { return m_folder; }
    const std::vector<FolderEntry>& entries() const { return m_entries; }
    QListWidget* list() const { return m_list; }
    // The path OK returns: the highlighted folder, else the one shown.
    std::string chosen() const;

    void Open(const std::string& folder);
    void OpenHighlighted();
    void GoUp();

private:
    void ShowChosen();

    std::string m_folder;
    std::vector<FolderEntry> m_entries;
    QLabel* m_where = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_choice = nullptr;
    QPushButton* m_up = nullptr;
    std::unique_ptr<QtKeyFilter> m_keys;
};
