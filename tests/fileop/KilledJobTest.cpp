// The process dies at each system call of a clean run in turn: this test
// program starts itself again for every call, and the child ends at once when
// it reaches that call (its memory is lost, the page cache is not). No target
// is ever partial under its real name, no source is lost, and the next job
// into the folder removes what the dead one staged and finishes the work.
#include "tests/fileop/FourFileScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>

#include "platform/fileop/FileOperationBatch.h"
#include "tests/support/ChildProcess.h"

namespace fileop_test {
namespace {

// The four files in one call of several, or in a job's batch one call each.
enum class Shape { OneCall, Job };

constexpr char kRootArgument[] = "lumora-killed-root";
constexpr char kDieAtArgument[] = "lumora-killed-at";
constexpr int kDied = 86;
constexpr int kRanToTheEnd = 87;

// Windows starts a process slowly: there each run's calls are shared out
// among a few tests, every third call to each, so that none runs for long.
#ifdef _WIN32
constexpr std::size_t kSlices = 3;
#else
constexpr std::size_t kSlices = 1;
#endif

using KillParam = std::tuple<Shape, Mode, bool, std::size_t>;

void RunJob(const KillParam& param, const FourFileScene& scene)
{
    const auto [shape, mode, kernelCopy, slice] = param;
    const UINT func = mode == Mode::Copy ? FO_COPY : FO_MOVE;
    if (shape == Shape::OneCall) {
        Shell(func, scene.sources(), scene.out());
        return;
    }
    FileOperationBatch batch(CurrentFileOperationUi());
    for (const auto& source : scene.sources())
        Shell(batch, func, {source}, scene.out());
    batch.Commit();
}

// Every file done: each target whole, the sources kept by a copy and gone
// after a move, nothing temporary left.
void ExpectDone(const FourFileScene& scene)
{
    for (const auto& state : scene.ExpectEachFileSafe(false)) {
        EXPECT_TRUE(state.targetWhole);
        EXPECT_EQ(state.sourcePresent, scene.mode() == Mode::Copy);
    }
}

// A job after a dead one: what the dead one did is safe, and the job takes up
// what is not done yet (with the real calls) and removes what was staged.
void ExpectTheNextJobFinishes(const FourFileScene& scene)
{
    // Temporary files may stay behind a dead process; never a partial real name.
    const auto states = scene.ExpectEachFileSafe(true);
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (scene.mode() == Mode::Copy || states[i].sourcePresent)
            rest.push_back(scene.sources()[i]);
    }
    ScriptedUi ui;
    ui.replaceAnswer = true;
    Installed installed(nullptr, &ui);
    FileOperationBatch batch(&ui);
    for (const auto& source : rest)
        EXPECT_EQ(Shell(batch, scene.mode() == Mode::Copy ? FO_COPY : FO_MOVE, {source}, scene.out()), 0);
    batch.Commit();
    EXPECT_EQ(batch.failed(), 0);
    EXPECT_TRUE(ui.errors.empty());
    ExpectDone(scene);
}

// The child's side: the scene the parent made, the calls counted, the end at
// call number dieAt.
[[noreturn]] void RunUntilDeath(const KillParam& param, const std::string& root, std::size_t dieAt)
{
    const auto [shape, mode, kernelCopy, slice] = param;
    const FourFileScene scene =
        shape == Shape::OneCall ? FourFileScene(mode, 40, 50, root) : FourFileScene(mode, 60, 70, root);
    FaultSystemCalls fs = scene.MakeSystemCalls(kernelCopy);
    std::size_t seen = 0;
    fs.before = [&](const Call&) {
        if (seen++ == dieAt)
            EndThisProcessAbruptly(kDied);
    };
    ScriptedUi ui;
    ui.replaceAnswer = true;
    Installed installed(&fs, &ui);
    RunJob(param, scene);
    EndThisProcessAbruptly(kRanToTheEnd);
}

std::string CurrentTestFilter()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

class KilledJob : public testing::TestWithParam<KillParam> {};

TEST_P(KilledJob, DyingAtAnyCallLeavesNothingPartialAndTheNextJobCleansUp)
{
    const auto [shape, mode, kernelCopy, slice] = GetParam();
    if (const std::optional<std::string> root = ProgramArgument(kRootArgument)) {
        const std::optional<std::string> dieAt = ProgramArgument(kDieAtArgument);
        ASSERT_TRUE(dieAt.has_value());
        RunUntilDeath(GetParam(), *root, std::stoul(*dieAt));
    }
    std::size_t calls = 0;
    {
        const FourFileScene scene = shape == Shape::OneCall ? FourFileScene(mode, 40, 50) : FourFileScene(mode, 60, 70);
        FaultSystemCalls fs = scene.MakeSystemCalls(kernelCopy);
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        RunJob(GetParam(), scene);
        ExpectDone(scene);
        ASSERT_TRUE(ui.errors.empty());
        calls = fs.trace.size();
    }
    // At least four calls a file in one call: the run did reach every file.
    ASSERT_GT(calls, shape == Shape::OneCall ? 16u : 10u);
    int leftBehind = 0;
    // A few children at a time: each mostly waits for its start.
    constexpr std::size_t kAtOnce = 4;
    std::vector<std::size_t> mine;
    for (std::size_t k = slice; k < calls; k += kSlices)
        mine.push_back(k);
    for (std::size_t first = 0; first < mine.size(); first += kAtOnce) {
        std::deque<FourFileScene> scenes;
        std::deque<ChildProcess> children;
        for (std::size_t i = first; i < std::min(mine.size(), first + kAtOnce); ++i) {
            const std::size_t k = mine[i];
            const FourFileScene& scene =
                shape == Shape::OneCall ? scenes.emplace_back(mode, 40, 50) : scenes.emplace_back(mode, 60, 70);
            children.emplace_back(
                std::vector<std::string>{CurrentTestFilter(), std::string("--") + kRootArgument + "=" + scene.root(),
                                         std::string("--") + kDieAtArgument + "=" + std::to_string(k)},
                [&scene, k, param = GetParam()] { RunUntilDeath(param, scene.root(), k); });
        }
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "dies at call " << mine[first + i]);
            EXPECT_EQ(children[i].Wait(), kDied);
            leftBehind += HasPartial(List(scenes[i].out()));
            ExpectTheNextJobFinishes(scenes[i]);
        }
    }
    // A run that stages its copies must leave some behind when it dies; none
    // at all would mean the children never got that far.
    if (mode != Mode::MoveSame) {
        EXPECT_GT(leftBehind, 0);
    }
}

std::string KillName(const testing::TestParamInfo<KillParam>& info)
{
    const auto [shape, mode, kernelCopy, slice] = info.param;
    std::string name = std::string(shape == Shape::OneCall ? "OneCall_" : "Job_") + ModeName(mode) +
                       (kernelCopy ? "_KernelCopy" : "_ReadWrite");
    if (kSlices > 1)
        name += "_Part" + std::to_string(slice + 1);
    return name;
}

// Windows has no copy within the system: both ways of copying are one there.
#ifdef _WIN32
constexpr bool kKernelCopies[] = {false};
#else
constexpr bool kKernelCopies[] = {false, true};
#endif

std::vector<KillParam> KillParams()
{
    std::vector<KillParam> params;
    for (Shape shape : {Shape::OneCall, Shape::Job}) {
        for (Mode mode : {Mode::Copy, Mode::MoveAcross, Mode::MoveSame}) {
            for (bool kernelCopy : kKernelCopies) {
                for (std::size_t slice = 0; slice < kSlices; ++slice)
                    params.emplace_back(shape, mode, kernelCopy, slice);
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledJob, testing::ValuesIn(KillParams()), KillName);

} // namespace
} // namespace fileop_test
