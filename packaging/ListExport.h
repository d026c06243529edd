#pragma once
// Writing the paths of the checked files into a list file.
#include <vector>

#include "platform/desktop/FileJob.h"
#include "platform/text/CString.h"

enum class ListWritten { Written, Failed, Stopped };

// The job of writing one list: its title and the bytes it will hold.
FileJobRequest ListJobRequest(const std::vector<CString>& paths, const char* separator);

// Each path followed by the separator. The list is whole or not written:
// a failure or a stop leaves no partial file and an existing list as it was.
ListWritten WriteList(const CString& listPath, const std::vector<CString>& paths, const char* separator,
                      FileJob& job);

// The same with nobody watching; true when written.
bool WriteList(const CString& listPath, const std::vector<CString>& paths, const char* separator);
