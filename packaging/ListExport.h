#pragma once
// Writing the paths of the checked files into a list file.
#include <vector>

#include "platform/text/CString.h"

// Each path followed by the separator. The list is whole or not written:
// false leaves no partial file and an existing list as it was.
bool WriteList(const CString& listPath, const std::vector<CString>& paths, const char* separator);
