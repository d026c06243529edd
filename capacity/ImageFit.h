#pragma once
// How the fill and the plan measure the image of a set of files against the
// target: exactly where laying it out is cheap, else by the bound, which is
// never below it; and how a set over the target is made to fit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "imaging/ImageLayout.h"

// The exact image for sets of up to exactLimit files, else the bound. Sets
// past what an image can address (8 TiB) are measured by the bound: the
// layout cannot place them, and its work would grow with their sizes.
std::uint64_t MeasuredImageSectors(const std::vector<lumora::imaging::ImageEntry>& entries, std::size_t exactLimit);

// Whether the image of the set fits capacity sectors, measured as above; a
// set whose data leaves room for its file system twice over fits unmeasured.
bool ImageFits(const std::vector<lumora::imaging::ImageEntry>& entries, std::uint64_t capacity,
               std::size_t exactLimit);

// Images laid out for one file, by what decides their size: the file's data
// and the bytes of its records.
using AloneFitMemo = std::map<std::array<std::uint64_t, 5>, std::uint64_t>;

// Whether an image of this file alone fits capacity sectors: the rule by
// which a file can go on a disc at all. Files near the target are laid out
// (below 8 TiB); with a memo, files that lay out alike are laid out once.
bool ImageAloneFits(const lumora::imaging::ImageEntry& entry, std::uint64_t capacity,
                    AloneFitMemo* memo = nullptr);

// Drops files of chosen (indices into files), those of least data first,
// until the image of base and the files left fits capacity, and appends the
// dropped ones to dropped. Returns that image; it is over capacity only when
// base alone does not fit, or keepOne kept the last file.
std::uint64_t ShrinkToFit(const std::vector<lumora::imaging::ImageEntry>& base,
                          const std::vector<lumora::imaging::ImageEntry>& files, std::vector<std::size_t>& chosen,
                          std::uint64_t capacity, std::size_t exactLimit, bool keepOne,
                          std::vector<std::size_t>& dropped);
