#pragma once
// The entries of a scanned folder, and the output folder a scan proposes.
#include <functional>

#include "platform/system/Time.h"
#include "platform/text/CString.h"

// Every entry of the folder ("." and ".." included) as a full path, in the
// order the system returns them.
void ForEachFolderEntry(const CString& folder, const std::function<void(const CString& path)>& visit);

// The source folder with separator and "pack" followed by the local time.
CString ProposedOutputFolder(const CString& sourceFolder, const CTime& now);
