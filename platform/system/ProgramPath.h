#pragma once
// Where the running program's own file is, for what lies beside it.
#include "platform/text/CString.h"

// The program file's full path in UTF-8; empty when the system can't tell.
CString GetProgramPath();
