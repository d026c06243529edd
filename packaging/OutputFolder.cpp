/*
 * Thin wrappers for the output folder: the typed path gains its separator, existence means its
 * attributes can be read, and creation is left to MakeSureDirectoryPathExists.
 */
#include "packaging/OutputFolder.h"

#include "platform/system/FileApi.h"
#include "platform/text/CodePage.h"

CString OutputFolderPath(const CString& typedFolder)
{
    return WithFolderSeparator(typedFolder);
}

bool OutputFolderExists(const CString& folderPath)
{
    return GetFileAttributesA(folderPath) != INVALID_FILE_ATTRIBUTES;
}

void CreateOutputFolder(const CString& folderPath)
{
    MakeSureDirectoryPathExists(folderPath);
}
