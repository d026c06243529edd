#pragma once
// A file of a given size that costs no disk space where the file system can
// leave it sparse, so that tests can scan files of terabytes.
#include <cstdint>
#include <filesystem>

// False when the file could not be made or not given that size.
bool MakeSparseFile(const std::filesystem::path& file, std::uint64_t size);
