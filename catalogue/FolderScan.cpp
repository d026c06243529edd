#include "catalogue/FolderScan.h"

#include "platform/system/FileApi.h"
#include "platform/text/CodePage.h"

void ForEachFolderEntry(const CString& folder, const std::function<void(const CString& path)>& visit)
{
    CFileFind finder;
    if (finder.FindFile(WithFolderSeparator(folder) + "*")) {
        // FindNextFile makes the next entry current and reports whether another follows.
        while (finder.FindNextFile())
            visit(finder.GetFilePath());
        visit(finder.GetFilePath());
    }
    finder.Close();
}

CString ProposedOutputFolder(const CString& sourceFolder, const CTime& now)
{
    return WithFolderSeparator(sourceFolder) + now.Format("pack%y%m%d%H%M%S");
}
