/*
 * Lists the subfolders of a folder, sorted by shown name, and drives a dialog that walks folders
 * with the list, keys and an Up button. chosen() returns the selected entry, or the open folder
 * when none is selected. The start path is made absolute and backed off to its nearest existing
 * folder, then falls back to HOME, then to "/".
 */
#include "platform/qt/QtFolderPicker.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt/QtKeyFilter.h"
#include "platform/qt/QtText.h"
#include "platform/text/CodePage.h"

namespace {
bool IsFolder(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // Joining with "/" gives "/a", not "//a".
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// "/a" gives "/" and "/a/b" gives "/a".
std::string Parent(const std::string& folder)
{
    std::size_t slash = FindLastSeparator(folder);
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

// An absolute path without a trailing separator; links are kept as typed,
// so that the picked path reads like the one the user gave.
std::string Absolute(std::string path)
{
    if (!path.starts_with('/')) {
        // If getcwd fails, the path stays relative.
        std::vector<char> here(4096);
        if (::getcwd(here.data(), here.size()))
            path = Join(here.data(), path);
    }
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// The folder itself or the nearest of its parents that exists: a proposed
// folder not made yet opens the picker where it would be made.
std::string NearestFolder(std::string path)
{
    // "/home/u/new/sub", when only "/home/u" exists, gives "/home/u". A relative path with no
    // separator gives an empty string.
    while (!path.empty() && !IsFolder(path)) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        path.resize(slash == 0 ? 1 : slash);
    }
    return path;
}
} // namespace

std::vector<FolderEntry> ListFolders(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // When d_type is a link or unknown, stat decides, so links to folders are listed.
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            folderEntry = IsFolder(Join(folder, name));
        if (folderEntry)
            entries.push_back({ name, lumora_qt::DisplayName(name) });
    }
    ::closedir(dir);
    // Names that compare equal ignoring case are ordered by their raw bytes, so the order is
    // fixed.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

QtFolderPicker::QtFolderPicker(QWidget* parent, const QString& title, const std::string& start) : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_where = new QLabel(this);
    m_where->setTextFormat(Qt::PlainText);
    m_where->setWordWrap(true);
    m_up = new QPushButton(QStringLiteral("上へ(&U)"), this);
    // Not auto-default, so Enter does not press Up.
    m_up->setAutoDefault(false);
    top->addWidget(m_where, 1);
    top->addWidget(m_up);
    layout->addLayout(top);

    auto* caption = new QLabel(QStringLiteral("フォルダ(&F):"), this);
    m_list = new QListWidget(this);
    // Tab leaves the list instead of moving within it.
    m_list->setTabKeyNavigation(false);
    caption->setBuddy(m_list);
    layout->addWidget(caption);
    layout->addWidget(m_list, 1);
    m_choice = new QLabel(this);
    m_choice->setTextFormat(Qt::PlainText);
    m_choice->setWordWrap(true);
    layout->addWidget(m_choice);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    layout->addWidget(buttons);
    resize(480, 420);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_up, &QPushButton::clicked, this, &QtFolderPicker::GoUp);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OpenHighlighted(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { ShowChosen(); });
    // In the list Enter and Right go into the folder, Backspace and Left up;
    // Enter elsewhere is OK.
    m_keys = std::make_unique<QtKeyFilter>([this](QKeyEvent* event) {
        // Any modifier other than the keypad passes the key on, so shortcuts still reach the
        // dialog.
        if (event->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Right:
            OpenHighlighted();
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Left:
            GoUp();
            return true;
        default:
            return false;
        }
    });
    m_list->installEventFilter(m_keys.get());

    // An empty start, or one with no existing folder, falls back to HOME.
    std::string first = start.empty() ? std::string() : NearestFolder(Absolute(start));
    if (first.empty()) {
        const char* home = std::getenv("HOME");
        first = (home && IsFolder(home)) ? Absolute(home) : std::string("/");
    }
    Open(first);
    m_list->setFocus();
}

QtFolderPicker::~QtFolderPicker() = default;

void QtFolderPicker::Open(const std::string& folder)
{
    m_folder = folder;
    m_entries = ListFolders(folder);
    m_list->clear();
    for (const FolderEntry& entry : m_entries)
        m_list->addItem(entry.shown);
    m_where->setText(lumora_qt::DisplayName(m_folder));
    // "/" has no parent to go up to.
    m_up->setEnabled(m_folder != "/");
    // No row is current after opening, so chosen() is the folder itself.
    m_list->setCurrentRow(-1);
    ShowChosen();
}

void QtFolderPicker::OpenHighlighted()
{
    int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return;
    Open(Join(m_folder, m_entries[static_cast<std::size_t>(row)].name));
}

void QtFolderPicker::GoUp()
{
    if (m_folder == "/")
        return;
    // The name of the folder being left: for "/a" the separator is at 0, which gives "a".
    std::string left = m_folder.substr(FindLastSeparator(m_folder) + 1);
    Open(Parent(m_folder));
    // Back where we came from, so that Enter and Backspace undo each other.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name == left)
            m_list->setCurrentRow(static_cast<int>(i));
    }
}

std::string QtFolderPicker::chosen() const
{
    int row = m_list->currentRow();
    // A row can be current without being selected; in that case the open folder is the choice.
    if (row >= 0 && row < static_cast<int>(m_entries.size()) && m_list->currentItem()->isSelected())
        return Join(m_folder, m_entries[static_cast<std::size_t>(row)].name);
    return m_folder;
}

void QtFolderPicker::ShowChosen()
{
    m_choice->setText(QStringLiteral("選択: ") + lumora_qt::DisplayName(chosen()));
}
