#pragma once
// The documents delivered with the program.
#include "platform/text/CString.h"

// Where a document is found: beside the executable, then in the installed
// data folder; the bare name when neither has it.
CString FindProgramDocument(const CString& relativePath);
