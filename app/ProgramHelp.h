#pragma once
// What `lumora --help` says on either system before its own options.
#include <string_view>

inline constexpr std::string_view kProgramSummary = R"(usage: lumora [OPTION]

Opens the Lumora window: list the files of a folder, check them against the
capacity of a DVD, a CD or a size you type, let 自動選択 fill one disc or
振り分け spread them over several, then move or copy the checked files into a
folder, write their paths into a CSV or text list, or write them into an
ISO image for a burning program. The window's texts are Japanese.

)";
