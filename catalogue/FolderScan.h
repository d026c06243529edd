#pragma once
// The entries of a scanned folder, and the output folder a scan proposes.
#include <functional>

#include "platform/system/FileApi.h"
#include "platform/system/Time.h"
#include "platform/text/CString.h"

// Every entry of the folder ("." and ".." included) as a full path, in the
// order the system returns them.
void ForEachFolderEntry(const CString& folder, const std::function<void(const CString& path)>& visit);
// The same with what the search learnt of each entry, so that nobody needs to
// ask the system about it again.
void ForEachFolderEntry(const CString& folder,
                        const std::function<void(const CString& path, const FileLook& look)>& visit);

// The source folder with separator and "pack" followed by the local time.
CString ProposedOutputFolder(const CString& sourceFolder, const CTime& now);
