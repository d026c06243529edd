/*
 * Checks that FormatTwoDecimals, CString::Format and ParseLeadingReal keep using a decimal point
 * while LC_NUMERIC is set to a German locale that writes a decimal comma. The fixture tries the
 * installed locale first. Failing that, it builds the locale with localedef into a temporary
 * folder named by LOCPATH, and it skips the test whenever any of this fails. TearDown puts the
 * numeric locale back to "C", restores or removes LOCPATH, and deletes the folder.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/text/CString.h"

namespace {

// A windowing toolkit sets the global locale from the environment at start;
// a locale with a decimal comma must not change how numbers are written or read.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            return;
        // Not installed: compile it into a private folder when the sources are there.
        char pattern[] = "/tmp/lumora-locale-XXXXXX";
        if (!::mkdtemp(pattern))
            GTEST_SKIP() << "no temporary folder";
        m_folder = pattern;
        std::string command = "localedef -i de_DE -f UTF-8 " + m_folder + "/de_DE.UTF-8 >/dev/null 2>&1";
        // A nonzero exit status from localedef is tolerated when the LC_NUMERIC file was still
        // written.
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(m_folder + "/de_DE.UTF-8/LC_NUMERIC"))
            GTEST_SKIP() << "no locale with a decimal comma can be made here";
        // Whether LOCPATH was set is stored apart from its value, so TearDown can tell an unset
        // variable from an empty one.
        const char* old = std::getenv("LOCPATH");
        m_hadLocPath = old != nullptr;
        m_oldLocPath = old ? old : "";
        ::setenv("LOCPATH", m_folder.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_SKIP() << "the decimal-comma locale does not load";
    }
    void TearDown() override
    {
        std::setlocale(LC_NUMERIC, "C");
        // The folder name is empty when the installed locale loaded, so there is no LOCPATH or
        // folder to undo.
        if (!m_folder.empty()) {
            if (m_hadLocPath)
                ::setenv("LOCPATH", m_oldLocPath.c_str(), 1);
            else
                ::unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

private:
    std::string m_folder;
    bool m_hadLocPath = false;
    std::string m_oldLocPath;
};

TEST_F(DecimalCommaLocale, NumbersAreWrittenAndReadWithADecimalPoint)
{
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    // Stops the test unless the C library itself now writes a comma, showing that the locale is
    // really in force.
    ASSERT_EQ(std::string(probe), "0,50") << "the locale is not in force";

    const struct {
        double value;
        const char* text;
    } writes[] = { { 0.5, "0.50" }, { 0.125, "0.13" }, { 1.005, "1.00" }, { 3072.0, "3072.00" }, { -0.001, "-0.00" } };
    for (const auto& w : writes)
        EXPECT_EQ(FormatTwoDecimals(w.value), w.text) << w.value;
    CString cell;
    cell.Format("%.2f 余裕", 4.5);
    EXPECT_EQ(cell, "4.50 余裕");

    const struct {
        const char* text;
        double value;
    } reads[] = { { "1.5", 1.5 }, { "0.63", 0.63 }, { " 4.38 GB", 4.38 }, { "1,5", 1.0 } };
    for (const auto& r : reads)
        EXPECT_DOUBLE_EQ(ParseLeadingReal(r.text), r.value) << r.text;
}

} // namespace
