#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"
#include "settings/SavedSettings.h"
#include "tests/support/TempFolder.h"

namespace {
class SavedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { RegistrySetStorePath((m_config.path() / "registry.db").string()); }
    void TearDown() override { RegistrySetStorePath(""); }
    TempFolder m_config;
};

TEST_F(SavedSettingsTest, NothingStoredGivesTheDefaults)
{
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.unit, 0u);
    EXPECT_EQ(saved.media, 0u);
    EXPECT_FALSE(saved.target);
    EXPECT_EQ(saved.operation, 0u);
    EXPECT_FALSE(saved.sourceFolder);
}

TEST_F(SavedSettingsTest, WhatIsSavedComesBack)
{
    const CString typed = "4.3";
    SaveMeterChoices(2, 4, &typed);
    SaveOperation(3);
    SaveSourceFolder("/data/\x95\x5C videos");
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.unit, 2u);
    EXPECT_EQ(saved.media, 4u);
    ASSERT_TRUE(saved.target);
    EXPECT_EQ(saved.target->str(), "4.3");
    EXPECT_EQ(saved.operation, 3u);
    ASSERT_TRUE(saved.sourceFolder);
    EXPECT_EQ(saved.sourceFolder->str(), "/data/\x95\x5C videos");
}

TEST_F(SavedSettingsTest, TheTypedTargetIsReadOnlyForTheTypedDiscKind)
{
    const CString typed = "700";
    SaveMeterChoices(1, 4, &typed);
    SaveMeterChoices(1, 2, nullptr);
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.media, 2u);
    EXPECT_FALSE(saved.target);
    SaveMeterChoices(1, 4, nullptr);
    EXPECT_EQ(LoadSavedSettings().target->str(), "700");
}

TEST_F(SavedSettingsTest, TheOperationAloneDoesNotCreateTheKey)
{
    SaveOperation(2);
    EXPECT_EQ(LoadSavedSettings().operation, 0u);
    SaveSourceFolder("/x");
    SaveOperation(2);
    EXPECT_EQ(LoadSavedSettings().operation, 2u);
}

TEST_F(SavedSettingsTest, AFolderTooLongForItsBufferIsNotRead)
{
    const std::string longFolder = "/" + std::string(kSourceFolderBufferSize, 'a');
    SaveSourceFolder(CString(longFolder));
    EXPECT_FALSE(LoadSavedSettings().sourceFolder);
}
} // namespace
