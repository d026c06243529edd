/*
 * Drives the packing dialog from a line-by-line script: ReadAction supplies cleaned lines, Run
 * applies leading setting lines before opening the dialog, and RunDialog applies the rest to the
 * dialog on top of m_stack until it closes. Apply splits a line into words, tries ApplySetting
 * first, and otherwise maps the verb to a user action on a control or to an answer queued on the
 * scripted desktop. Each failing line goes through Fail, which writes to the error stream and sets
 * m_failed; that flag sets the exit code and, with stop-at-first-failure, ends reading.
 */
#include "tools/DriveSession.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "platform/system/Time.h"
#include "platform/text/CodePage.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "settings/RegistryKey.h"
#include "tools/DriveSettingsPlace.h"
#include "tools/DriveSystem.h"

namespace {
// Splits on any whitespace, so runs of blanks collapse and a blank line gives no words.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// The rest of the line after the first n words, as typed.
std::string RestAfter(const std::string& line, int n)
{
    // Each pass skips blanks and then one word; for "type 1001  a b" with n of 2, pos stops after
    // "1001" and the blanks are skipped to give "a b". Fewer than n words, or nothing after them,
    // gives an empty string.
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos)
            return {};
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; the whole text must be consumed,
// so "12x" or "08" fail, and stoll's throw on empty text or on overflow becomes false.
bool ParseInt(const std::string& text, long long& value)
{
    try {
        std::size_t used = 0;
        value = std::stoll(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Wider than any screen; keeps a typo from becoming an overflowed int.
constexpr long long kMaxWidth = 100000;

// Checks a column number against the live column count before it is narrowed to int.
bool HasColumn(const ListViewModel& list, long long column)
{
    return column >= 0 && column < list.GetColumnCount();
}
} // namespace

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    // Walks the text one UTF-8 character at a time, so valid multibyte sequences are copied whole.
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = CharacterLength(bytes, i, CodePage::Utf8);
        // A high byte that starts no valid sequence is written as an escaped backslash and xNN,
        // which a JSON reader sees as the text \xNN.
        if (c >= 0x80 && length == 1) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\\\x%02X", c);
            out += buffer;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
        } else {
            out.append(bytes, i, length);
        }
        i += length;
    }
    return out + "\"";
}

DriveSession::DriveSession(std::istream& script, std::ostream& out, std::ostream& errors)
    : m_script(script), m_out(out), m_errors(errors)
{
}

// Returns false so an action can report and give up in one return; the line number is that of the
// last raw line read.
bool DriveSession::Fail(const std::string& line, const std::string& why)
{
    m_errors << "lumora-drive: line " << m_lineNumber << ": " << why << ": " << line << "\n";
    m_failed = true;
    return false;
}

bool DriveSession::ReadAction(std::string& line)
{
    // Once stopped, no further line is handed out, not even a pending one.
    if (Stopped())
        return false;
    // A line pushed back by Run comes first; it was counted when first read, so the line number
    // does not advance.
    if (!m_pending.empty()) {
        line = m_pending.front();
        m_pending.erase(m_pending.begin());
        return true;
    }
    while (std::getline(m_script, line)) {
        // Every raw line is counted, blank and comment lines too, so errors name the script's own
        // line numbers.
        ++m_lineNumber;
        // Comments start with " #" or at the line's start; paths may hold '#'.
        std::size_t hash = line.find(" #");
        // A '#' after a tab does not start a comment; only one at the very start or after a space
        // does.
        if (line.starts_with('#'))
            line.clear();
        else if (hash != std::string::npos)
            line.resize(hash);
        // Trailing CR is stripped as well, so scripts with CRLF line ends parse the same.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            return true;
    }
    return false;
}

int DriveSession::Run()
{
    // The scripted desktop and resources must be in place before any setting or dialog code runs;
    // the desktop is unset again at the end.
    Desktop::SetCurrent(&m_desktop);
    AfxSetResources(&ProgramResources());
    AfxSetAppNameForTesting("lumora");

    // Settings and set-up lines before the first other action run before the dialog opens.
    std::string line;
    // A failed setting still counts as a setting, so the loop goes on; the first line that is not
    // one is pushed back for the dialog to read.
    while (ReadAction(line)) {
        std::vector<std::string> words = Words(line);
        if (!ApplySetting(words, line)) {
            m_pending.push_back(line);
            break;
        }
    }
    if (!Stopped()) {
        // The lambda given to the desktop makes RunDialog apply script lines to each modal dialog.
        m_desktop.SetModalRunner([this](CDialog& dialog) { RunDialog(dialog); });
        CPackingDlg dialog;
        m_root = &dialog;
        // -1 from DoModal means the dialog could not be created.
        if (dialog.DoModal() == -1) {
            m_errors << "lumora-drive: the dialog could not be created\n";
            m_failed = true;
        }
        // m_root is cleared before the dialog it points to goes out of scope, so Dump cannot read
        // it afterwards.
        m_root = nullptr;
        ReportUnrunLines();
    }
    if (Stopped())
        m_errors << "lumora-drive: stopped after line " << m_lineNumber << "\n";
    Desktop::SetCurrent(nullptr);
    return m_failed ? 2 : 0;
}

// Lines after the window was closed would otherwise be dropped without a word,
// and a script would pass although its last checks never ran.
void DriveSession::ReportUnrunLines()
{
    // Each remaining line fails on its own, so every unrun line is named in the errors.
    std::string line;
    while (ReadAction(line))
        Fail(line, "the window is already closed");
}

void DriveSession::RunDialog(CDialog& dialog)
{
    // The loop stops when this dialog closes, the script ends or the session stops. Apply's result
    // is not used, because failures are already kept in m_failed.
    m_stack.push_back(&dialog);
    std::string line;
    while (dialog.is_open() && ReadAction(line)) {
        CDialog& top = *m_stack.back();
        Apply(top, line);
    }
    m_stack.pop_back();
}

// Returns true when the line is a setting, even a failed one, so callers do not also report it as
// an unknown action; false means the verb is not a setting or its word count does not fit.
bool DriveSession::ApplySetting(const std::vector<std::string>& words, const std::string& line)
{
    if (words.empty())
        return false;
    const std::string& verb = words[0];
    if (verb == "store" && words.size() >= 2) {
        // An empty reason means the place was accepted; store and cd take the rest of the line, so
        // paths may hold spaces.
        const std::string why = UseSettingsPlace(RestAfter(line, 1));
        if (!why.empty())
            return Fail(line, why) || true;
    } else if (verb == "cd" && words.size() >= 2) {
        if (!ChangeFolder(RestAfter(line, 1)))
            return Fail(line, "no such folder") || true;
    } else if (verb == "time" && words.size() == 2) {
        long long seconds = 0;
        if (!ParseInt(words[1], seconds))
            return Fail(line, "time takes seconds since 1970") || true;
        SetFixedCurrentTimeForTesting(seconds);
    } else if (verb == "set-dword" && words.size() == 3) {
        long long value = 0;
        if (!ParseInt(words[2], value))
            return Fail(line, "set-dword takes a number") || true;
        CRegistryKey key(kSettingsKey);
        key.CreateKey(kHiveCurrentUser);
        // ParseInt allows negative and large values, and the cast wraps them: -1 is stored as
        // 0xFFFFFFFF.
        key.WriteDword(kHiveCurrentUser, words[1].c_str(), static_cast<DWORD>(value));
    } else if (verb == "set-string" && words.size() >= 2) {
        CRegistryKey key(kSettingsKey);
        key.CreateKey(kHiveCurrentUser);
        // The value is the rest of the line after the name, which is empty when only the name is
        // given.
        key.WriteString(kHiveCurrentUser, words[1].c_str(), RestAfter(line, 2).c_str());
    } else if (verb == "set-bytes" && words.size() >= 3) {
        // set-bytes NAME TYPE HEX...: a value as raw bytes of any type and length.
        long long type = 0;
        if (!ParseInt(words[2], type) || type < 0)
            return Fail(line, "set-bytes takes a value type number") || true;
        std::vector<BYTE> bytes;
        for (std::size_t i = 3; i < words.size(); ++i) {
            long long byte = 0;
            // Each word is read as hex by prefixing 0x: "set-bytes Unit 3 01 ff" writes type 3
            // with bytes 01 and FF; no byte words write an empty value.
            if (!ParseInt("0x" + words[i], byte) || byte < 0 || byte > 0xFF)
                return Fail(line, "set-bytes takes bytes in hexadecimal") || true;
            bytes.push_back(static_cast<BYTE>(byte));
        }
        HKEY key = nullptr;
        // If the key cannot be created or opened, nothing is written and the line still counts as
        // done.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            static_cast<LONG>(ERROR_SUCCESS)) {
            RegSetValueExA(key, words[1].c_str(), 0, static_cast<DWORD>(type), bytes.data(),
                           static_cast<DWORD>(bytes.size()));
            RegCloseKey(key);
        }
    } else if (verb == "delete-value" && words.size() == 2) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key) == static_cast<LONG>(ERROR_SUCCESS)) {
            RegDeleteValueA(key, words[1].c_str());
            RegCloseKey(key);
        }
    } else if (verb == "delete-key" && words.size() == 1) {
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
    } else {
        return false;
    }
    return true;
}

bool DriveSession::Apply(CDialog& dialog, const std::string& line)
{
    std::vector<std::string> words = Words(line);
    // Setting verbs also work while a dialog is open, and they are matched before any dialog verb.
    if (ApplySetting(words, line))
        return true;
    const std::string& verb = words[0];
    // Ids and column numbers beyond an int would wrap round to some other control.
    auto id = [&](std::size_t index, long long& value) {
        return index < words.size() && ParseInt(words[index], value) && value >= 0 &&
               value <= std::numeric_limits<int>::max();
    };
    auto* list = dialog.Control<ListViewModel>(IDC_FILE_LIST);
    // A row by its index, or by the text of its name cell.
    auto rowOf = [&](const std::string& word) -> int {
        long long index = 0;
        // A word that parses as a number is only ever an index, so an out-of-range number gives -1
        // instead of matching a row with that name; with no file list every lookup gives -1.
        if (ParseInt(word, index))
            return list && index >= 0 && index < list->GetItemCount() ? static_cast<int>(index) : -1;
        for (int row = 0; list && row < list->GetItemCount(); ++row) {
            // The name is compared with column 0, and the first matching row wins.
            if (list->ItemText(row, 0) == CString(word))
                return row;
        }
        return -1;
    };

    long long control = 0;
    if (verb == "dump") {
        Dump(dialog);
    } else if (verb == "type" && id(1, control)) {
        ControlModel* target = dialog.GetDlgItem(static_cast<int>(control));
        // The text is everything after the id as typed, inner spaces included.
        CString text(RestAfter(line, 2));
        if (auto* edit = dynamic_cast<EditModel*>(target))
            edit->UserSetText(text);
        else if (auto* rich = dynamic_cast<RichEditModel*>(target))
            rich->UserSetText(text);
        else
            return Fail(line, "no edit with that id");
    } else if (verb == "click" && id(1, control)) {
        auto* button = dynamic_cast<ButtonModel*>(dialog.GetDlgItem(static_cast<int>(control)));
        if (!button)
            return Fail(line, "no button with that id");
        // Focus moves to the button before the click, as it would with a mouse.
        dialog.SetFocusTo(static_cast<int>(control));
        button->UserClick();
    } else if (verb == "select" && words.size() == 3 && id(1, control)) {
        long long index = 0;
        if (!ParseInt(words[2], index))
            return Fail(line, "select takes an item index");
        auto* items = dynamic_cast<ItemListModel*>(dialog.GetDlgItem(static_cast<int>(control)));
        if (!items)
            return Fail(line, "no list with that id");
        // A user can only pick an item that is there; the control itself would
        // ignore any other index, and the script would go on as if it had worked.
        if (index < 0 || index >= items->GetCount())
            return Fail(line, "no item " + words[2] + " (the list has " + std::to_string(items->GetCount()) + ")");
        items->UserSelect(static_cast<int>(index));
    } else if ((verb == "check" || verb == "uncheck") && words.size() >= 2 && list) {
        int row = rowOf(RestAfter(line, 1));
        if (row < 0)
            return Fail(line, "no such row");
        // Toggles only when the state differs, so checking a row that is already checked changes
        // nothing.
        if ((list->GetCheck(row) != 0) != (verb == "check"))
            list->UserToggleCheck(row);
    } else if (verb == "highlight" && list) {
        std::vector<int> rows;
        for (std::size_t i = 1; i < words.size(); ++i) {
            int row = rowOf(words[i]);
            if (row < 0)
                return Fail(line, "no such row: " + words[i]);
            rows.push_back(row);
        }
        // Every row is looked up before any change; with no row words an empty set is passed.
        list->UserSetHighlight(rows);
    } else if (verb == "header" && id(1, control) && list) {
        if (!HasColumn(*list, control))
            return Fail(line, "no such column");
        list->UserClickHeader(static_cast<int>(control));
    } else if (verb == "width" && words.size() == 3 && id(1, control) && list) {
        long long width = 0;
        if (!ParseInt(words[2], width) || width < 0 || width > kMaxWidth)
            return Fail(line, "width takes a number of pixels");
        if (!HasColumn(*list, control))
            return Fail(line, "no such column");
        list->UserSetColumnWidth(static_cast<int>(control), static_cast<int>(width));
    } else if (verb == "answer" && words.size() == 2) {
        if (words[1] == "yes")
            m_desktop.QueueMessageAnswer(IDYES);
        else if (words[1] == "no")
            m_desktop.QueueMessageAnswer(IDNO);
        else if (words[1] == "ok")
            m_desktop.QueueMessageAnswer(IDOK);
        else
            return Fail(line, "answer takes yes, no or ok");
    } else if (verb == "pick" && words.size() >= 2) {
        std::string what = RestAfter(line, 1);
        if (what == "cancel")
            m_desktop.QueueFolderPick(FolderPick {});
        else if (what == "no-path")
            m_desktop.QueueFolderPick(FolderPick { FolderPick::Outcome::NoFileSystemPath, {} });
        else
            m_desktop.QueueFolderPick(FolderPick { FolderPick::Outcome::Picked, CString(what) });
    } else if (verb == "save" && words.size() >= 2) {
        std::string what = RestAfter(line, 1);
        m_desktop.QueueSavePath(what == "cancel" ? std::nullopt : std::optional<CString>(CString(what)));
    } else if (verb == "replace" && words.size() == 2) {
        static const std::pair<const char*, ReplaceAnswer> answers[] = {
            { "yes", ReplaceAnswer::Yes },           { "no", ReplaceAnswer::No },
            { "yes-to-all", ReplaceAnswer::YesToAll }, { "no-to-all", ReplaceAnswer::NoToAll },
            { "cancel", ReplaceAnswer::Cancel },
        };
        const auto* found = std::find_if(std::begin(answers), std::end(answers),
                                         [&](const auto& answer) { return words[1] == answer.first; });
        if (found == std::end(answers))
            return Fail(line, "replace takes yes, no, yes-to-all, no-to-all or cancel");
        m_desktop.QueueReplaceAnswer(found->second);
    } else if (verb == "cancel-job" && words.size() == 3 && (words[1] == "after-files" || words[1] == "after-bytes")) {
        // キャンセル in the next job's window: between files, or part way into a file.
        long long count = 0;
        // An after-bytes count only has to be non-negative, while an after-files count must also
        // fit an int.
        if (!ParseInt(words[2], count) || count < 0 ||
            (words[1] == "after-files" && count > std::numeric_limits<int>::max()))
            return Fail(line, "cancel-job takes a count");
        if (words[1] == "after-files")
            m_desktop.StopJobAfterFiles(static_cast<int>(count));
        else
            m_desktop.CancelProgressAfter(static_cast<std::uint64_t>(count));
    } else if (verb == "key" && words.size() == 2) {
        if (words[1] == "enter")
            dialog.PressEnter();
        else if (words[1] == "escape")
            dialog.PressEscape();
        else if (words[1] == "close")
            dialog.PressCloseBox();
        else
            return Fail(line, "key takes enter, escape or close");
    } else if (verb == "focus" && id(1, control)) {
        if (!dialog.GetDlgItem(static_cast<int>(control)))
            return Fail(line, "no control with that id");
        dialog.SetFocusTo(static_cast<int>(control));
    } else if (verb == "syscommand" && id(1, control)) {
        // The number is passed on as a system command with no control lookup.
        dialog.SystemCommand(static_cast<UINT>(control));
    } else if (verb == "minimize" && words.size() == 3) {
        long long width = 0, height = 0;
        if (!ParseInt(words[1], width) || !ParseInt(words[2], height) || width < 0 || height < 0 ||
            width > kMaxWidth || height > kMaxWidth)
            return Fail(line, "minimize takes the client width and height");
        // Marks the dialog iconic and sizes its client area before painting, so a later dump can
        // report where the icon was drawn.
        dialog.set_iconic(true);
        dialog.set_client_size(static_cast<int>(width), static_cast<int>(height));
        dialog.Paint();
    } else {
        // Also reached when a known verb has the wrong word count, a bad id, or needs a file list
        // the dialog lacks.
        return Fail(line, "unknown action");
    }
    return true;
}
