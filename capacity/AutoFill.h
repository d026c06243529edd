#pragma once
// The automatic fill of one disc and the plan that spreads the files over
// discs, over the candidates the list offers; and what the user is told.
#include <optional>
#include <vector>

#include "capacity/DiscCandidates.h"
#include "platform/text/CString.h"

struct FillChoice {
    std::vector<int> rows;  // the rows the fill checks
    // When the time ran out before the fill was proven the best, how many
    // sectors it may be short of the best; 0 when proven.
    std::uint64_t unprovenSectors = 0;
};
// nullopt when the pinned files alone exceed the target, by their data or by
// their image. The image of the pinned and the chosen files, file system
// included, fits the target.
std::optional<FillChoice> ChooseFill(const DiscCandidates& candidates);

struct DiscPlan {
    std::size_t discCount = 0;
    // No plan needs fewer discs than lowerBound; provenMinimal when the plan has that many.
    std::size_t lowerBound = 0;
    bool provenMinimal = false;
    // For each disc that gets a memo (the first twenty), one flag per list row.
    std::vector<std::vector<char>> memoChecks;
};
DiscPlan PlanDiscMemos(const DiscCandidates& candidates, int rowCount, int memoLimit);

inline constexpr const char* kNoRowsText = "ファイルがありません。先に手順（１）でフォルダを読み込んでください。";
inline constexpr const char* kNoTargetText =
    "目標値が設定されていません。ディスクの種類を選ぶか、任意サイズを入力してください。";
inline constexpr const char* kNothingFitsText = "目標値に入るファイルがありません。メモとチェックはそのままです。";
inline constexpr const char* kPinnedOverTargetText =
    "チェック済みのファイルだけで目標値を超えています。チェックを減らしてから実行してください。";
// Their data is under the target, but not their image.
inline constexpr const char* kPinnedImageOverTargetText =
    "チェック済みのファイルだけで、ファイルシステムの分を含めるとディスクがいっぱいです。チェックを減らしてから実行してください。";
// Empty when every file fits the target alone.
CString TooLargeText(std::size_t count);
// Empty when the fill or the plan was proven the best.
CString UnprovenFillText(std::uint64_t sectors);
CString UnprovenPlanText(const DiscPlan& plan);
// Empty when every disc got a memo.
CString TooManyDiscsText(std::size_t discCount, int memoLimit);
