#pragma once
// The system's own A functions, as a program built for code page 932 calls
// them: names and text in the ANSI code page, not the program's UTF-8.
#include <string>

#include "platform/registry/Registry.h"

LONG SystemAnsiQueryValue(HKEY key, const std::string& name, DWORD& type, std::string& bytes);
LONG SystemAnsiSetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes);
