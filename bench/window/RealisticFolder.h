#pragma once
// A folder of sparse files with names such as people keep: a quarter Japanese,
// camera, document and music names of the usual lengths, and a few subfolders.
#include <filesystem>

// Makes the folder for ROWS files once (under /tmp) and returns it; later calls
// find it. The same ROWS always gives the same names and sizes.
std::filesystem::path EnsureRealisticFolder(int rows);
