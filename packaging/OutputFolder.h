#pragma once
// The output folder as the operations use it.
#include "platform/text/CString.h"

// The folder with its separator, ready for names to be appended.
CString OutputFolderPath(const CString& typedFolder);
bool OutputFolderExists(const CString& folderPath);
// Creates every missing folder of the path.
void CreateOutputFolder(const CString& folderPath);
