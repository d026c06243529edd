#pragma once
// What the driver asks of the system by path: its arguments, the script file
// and the current folder, all as UTF-8 as the scripts and the layer speak it.
#include <istream>
#include <memory>
#include <string>
#include <vector>

std::vector<std::string> ProgramArguments(int argc, char** argv);
// Null when the file cannot be read.
std::unique_ptr<std::istream> OpenScript(const std::string& path);
bool ChangeFolder(const std::string& path);
