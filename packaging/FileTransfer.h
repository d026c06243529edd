#pragma once
// Moving or copying files into a folder, one shell file operation per file.
#include <vector>

#include "packaging/PackagingOperation.h"
#include "platform/types/WinTypes.h"

// How many of the files landed. Each file is one operation of its own, so
// one that fails or is declined does not stop the others.
int TransferFiles(PackagingOperation transfer, const std::vector<CString>& paths, const CString& folderPath,
                  void* owner);
