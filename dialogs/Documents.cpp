#include "dialogs/Documents.h"

#include "platform/framework/WinApp.h"
#include "platform/system/FileApi.h"

CString FindProgramDocument(const CString& relativePath)
{
    // Beside the program (the build tree), then where it is installed.
    const CString folder = AfxGetProgramFolder();
    const CString candidates[] = { folder + relativePath, folder + "../share/lumora/" + relativePath };
    for (const CString& candidate : candidates) {
        if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES)
            return GetFullPathName(candidate);
    }
    return relativePath;
}
