#include "packaging/ListExport.h"

#include "platform/system/SafeFileWriter.h"

bool WriteList(const CString& listPath, const std::vector<CString>& paths, const char* separator)
{
    SafeFileWriter list;
    if (!list.Open(listPath))
        return false;
    const CString separatorText(separator);
    bool written = true;
    for (std::size_t i = 0; i < paths.size() && written; ++i)
        written = list.Write(paths[i]) && list.Write(separatorText);
    // A full disk or a failed flush is a failure, never a success.
    if (!written || !list.Commit()) {
        list.Abandon();
        return false;
    }
    return true;
}
