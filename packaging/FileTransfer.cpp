#include "packaging/FileTransfer.h"

#include <string>

#include "platform/fileop/ShellFileOperation.h"

namespace {
// A shell path list: the path and the two NULs that end the list.
std::string PathList(const CString& path)
{
    std::string list = path.str();
    list.push_back('\0');
    list.push_back('\0');
    return list;
}
} // namespace

int TransferFiles(PackagingOperation transfer, const std::vector<CString>& paths, const CString& folderPath,
                  void* owner)
{
    // Whole paths, however long: a path cut to a fixed buffer could name another file.
    const std::string to = PathList(folderPath);
    SHFILEOPSTRUCTA operation {};
    operation.hwnd = owner;
    operation.wFunc = transfer == PackagingOperation::Move ? FO_MOVE : FO_COPY;
    operation.pTo = to.c_str();
    operation.fFlags = FOF_ALLOWUNDO;
    operation.lpszProgressTitle = TextsFor(transfer).progressTitle;
    int succeeded = 0;
    for (const CString& path : paths) {
        const std::string from = PathList(path);
        operation.pFrom = from.c_str();
        if (SHFileOperationA(&operation) == 0)
            ++succeeded;
    }
    return succeeded;
}
