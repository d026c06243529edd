// The settings store file of Linux, which Windows has no counterpart of.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/dialog/SettingsFixture.h"

namespace fs = std::filesystem;

namespace {
TEST_F(Settings, ADamagedStoreFileOpensWithDefaults)
{
    const fs::path store = RegistryStorePath();
    std::string garbage;
    for (int i = 0; i < 8192; ++i)
        garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    {
        std::ofstream(store, std::ios::binary) << garbage;
    }
    const std::uint64_t movedBefore = RegistryGetStats().damagedStoresMovedAside;
    Open();
    EXPECT_EQ(Selection(1008), 0);
    EXPECT_EQ(Selection(1009), 0);
    EXPECT_EQ(Selection(1014), 0);
    EXPECT_EQ(Text(1000), "");
    EXPECT_EQ(Text(1006), "4596100");
    // The store works again afterwards.
    Select(1014, 2);
    EXPECT_EQ(StoredDword(kValueOperation), 2u);
    EXPECT_EQ(StoredDword(kValueUnit), 0u);
    // The damaged file is kept aside, not thrown away.
    EXPECT_EQ(RegistryGetStats().damagedStoresMovedAside, movedBefore + 1);
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(store.parent_path()))
        keptAside |= entry.path().filename().string().starts_with("registry.db.damaged-");
    EXPECT_TRUE(keptAside);
}
} // namespace
