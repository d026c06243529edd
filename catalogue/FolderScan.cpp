/*
 * Walks the entries of one folder with CFileFind and hands each full path to a callback; one
 * overload also passes the search's FileLook. It also builds the name of the output folder a scan
 * proposes.
 */
#include "catalogue/FolderScan.h"

#include "platform/text/CodePage.h"

void ForEachFolderEntry(const CString& folder, const std::function<void(const CString& path)>& visit)
{
    CFileFind finder;
    if (finder.FindFile(WithFolderSeparator(folder) + "*")) {
        // FindNextFile makes the next entry current and reports whether another follows.
        while (finder.FindNextFile())
            visit(finder.GetFilePath());
        // The loop ends with the last entry current but not yet visited.
        visit(finder.GetFilePath());
    }
    finder.Close();
}

void ForEachFolderEntry(const CString& folder,
                        const std::function<void(const CString& path, const FileLook& look)>& visit)
{
    CFileFind finder;
    if (finder.FindFile(WithFolderSeparator(folder) + "*")) {
        while (finder.FindNextFile())
            visit(finder.GetFilePath(), finder.GetLook());
        visit(finder.GetFilePath(), finder.GetLook());
    }
    finder.Close();
}

CString ProposedOutputFolder(const CString& sourceFolder, const CTime& now)
{
    // Twelve digits follow "pack": two each for year, month, day, hour, minute and second.
    return WithFolderSeparator(sourceFolder) + now.Format("pack%y%m%d%H%M%S");
}
