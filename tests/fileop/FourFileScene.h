#pragma once
// Four sources of different sizes; "b.bin" already has an older file in the
// output folder, which the user agrees to replace. Shared by the tests of
// batched placing, whether the files come in one call or one call each.
#include "tests/fileop/FileOpTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fileop_test {

enum class Mode { Copy, MoveAcross, MoveSame };

inline const char* ModeName(Mode mode)
{
    static const char* const names[] = {"Copy", "MoveAcross", "MoveSame"};
    return names[static_cast<int>(mode)];
}

class FourFileScene {
public:
    // The seeds make each test's bytes its own.
    FourFileScene(Mode mode, unsigned contentSeed, unsigned oldSeed)
        : mode_(mode), root_(std::in_place), rootPath_(root_->path()), in_(root_->Make("in")), out_(root_->Make("out"))
    {
        Describe(contentSeed, oldSeed);
        for (std::size_t i = 0; i < names_.size(); ++i)
            WriteFile(sources_[i], contents_[i]);
        WriteFile(out_ + "/b.bin", old_);
    }
    // The scene another process made under root, with the same seeds; it
    // stays when this one is gone.
    FourFileScene(Mode mode, unsigned contentSeed, unsigned oldSeed, const std::string& root)
        : mode_(mode), rootPath_(root), in_(root + "/in"), out_(root + "/out")
    {
        Describe(contentSeed, oldSeed);
    }

    FaultSystemCalls MakeSystemCalls(bool kernelCopy = true) const
    {
        FaultSystemCalls fs(in_, out_, "b.bin");
        fs.maxTransfer = 64 * 1024;
        if (!kernelCopy) {
            fs.faults.push_back({Op::CopyFileRange, Role::Any, 0, SysError::CrossDevice});
        }
        if (mode_ == Mode::MoveAcross) {
            fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
            fs.faults.push_back({Op::Rename, Role::Other, 0, SysError::CrossDevice});
        }
        return fs;
    }

    struct FileState {
        bool targetWhole = false;
        bool sourcePresent = false;
    };

    // Each file on its own: the source whole, or (a move) gone with its copy
    // whole; the target absent, as before, or whole. Tells how each file ended.
    std::vector<FileState> ExpectEachFileSafe(bool partialsAllowed) const
    {
        if (!partialsAllowed) {
            EXPECT_FALSE(HasPartial(List(out_))) << "temporary file left";
        }
        std::vector<FileState> states;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            SCOPED_TRACE(names_[i]);
            auto source = ReadFile(sources_[i]);
            auto target = ReadFile(out_ + "/" + names_[i]);
            bool targetWhole = target == contents_[i];
            bool targetBefore = names_[i] == "b.bin" ? target == old_ : !target.has_value();
            EXPECT_TRUE(targetWhole || targetBefore) << "target neither as before nor whole";
            if (mode_ == Mode::Copy || !source.has_value()) {
                EXPECT_TRUE(mode_ == Mode::Copy ? source == contents_[i] : targetWhole) << "bytes lost";
            } else {
                EXPECT_EQ(source, contents_[i]);
            }
            states.push_back({targetWhole, source.has_value()});
        }
        return states;
    }

    Mode mode() const { return mode_; }
    const std::string& root() const { return rootPath_; }
    const std::string& out() const { return out_; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& contents() const { return contents_; }
    const std::vector<std::string>& sources() const { return sources_; }

private:
    void Describe(unsigned contentSeed, unsigned oldSeed)
    {
        const std::size_t sizes[] = {5000, 70000, 1, 300000};
        const char* const names[] = {"a.bin", "b.bin", "c.bin", "d.bin"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            names_.push_back(names[i]);
            contents_.push_back(Content(sizes[i], contentSeed + static_cast<unsigned>(i)));
            sources_.push_back(in_ + "/" + names[i]);
        }
        old_ = Content(999, oldSeed);
    }

    Mode mode_;
    std::optional<TempFolder> root_;
    std::string rootPath_;
    std::string in_;
    std::string out_;
    std::vector<std::string> names_;
    std::vector<std::string> contents_;
    std::vector<std::string> sources_;
    std::string old_;
};

}  // namespace fileop_test
