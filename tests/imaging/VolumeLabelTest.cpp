/*
 * Derives a volume label from an image's file name and its ISO 9660 form, then masters a one-file
 * image for each label and reads the label back from the ISO and Joliet volume descriptors. The
 * ISO form is uppercase, with every other character turned into an underscore, and is cut to 32
 * characters; Joliet keeps the label itself, cut to 16 characters. When MasterImage gets an empty
 * label, it takes the label from the output file name.
 */
#include <gtest/gtest.h>

#include "imaging/ImageMaster.h"
#include "imaging/VolumeLabel.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using namespace lumora::imaging;
using namespace imaging_test;

// One case: the image path, the label taken from it, that label's ISO 9660 id, and the Joliet text
// read back from the disc.
struct LabelCase {
    const char* path;
    const char* label;  // VolumeLabelFor
    const char* isoId;  // IsoVolumeId of that label
    const char* joliet; // what the Joliet descriptor keeps
};

// Only a last extension of .iso is dropped, in any case ("Disc 1.ISO" gives "Disc 1"). A name that
// is only ".iso" keeps it, and "archive.tar.iso" keeps ".tar".
const LabelCase kLabels[] = {
    {"/home/u/backup-2024.iso", "backup-2024", "BACKUP_2024", "backup-2024"},
    {"Disc 1.ISO", "Disc 1", "DISC_1", "Disc 1"},
    {"/x/写真 2024年.iso", "写真 2024年", "___2024_", "写真 2024年"},
    {"/x/\x8e\xca\x90\x5e.iso", "写真", "__", "写真"},
    {"/x/archive.tar.iso", "archive.tar", "ARCHIVE_TAR", "archive.tar"},
    {"/x/.hidden", ".hidden", "_HIDDEN", ".hidden"},
    {"/x/a_very_long_name_for_a_volume_label_indeed.iso", "a_very_long_name_for_a_volume_label_indeed",
     "A_VERY_LONG_NAME_FOR_A_VOLUME_LA", "a_very_long_name"},
    {"/x/.iso", ".iso", "_ISO", ".iso"},
    {"/x/noext", "noext", "NOEXT", "noext"},
};

TEST(VolumeLabel, FromTheImageName)
{
    for (const LabelCase& c : kLabels) {
        EXPECT_EQ(VolumeLabelFor(c.path), c.label) << c.path;
        EXPECT_EQ(IsoVolumeId(c.label), c.isoId) << c.path;
    }
    // An empty label has no characters to map, so the id falls back to CDROM.
    EXPECT_EQ(IsoVolumeId(""), "CDROM");
}

// The volume descriptors of ISO 9660 (sector 16) and Joliet (sector 17)
// carry the label at byte 40, 32 bytes wide.
TEST(VolumeLabel, DescriptorsHoldTheLabel)
{
    // The same single file and the same output path serve every label; each MasterImage overwrites
    // the previous image.
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "a.txt", "a"));
    for (const LabelCase& c : kLabels) {
        std::string output = dir / "label.iso";
        MasterResult result = MasterImage({{dir / "a.txt"}, c.label, output});
        ASSERT_EQ(result.outcome, MasterOutcome::Written) << c.path;
        auto iso = ReadFile(output, 16 * 2048 + 40, 32);
        ASSERT_TRUE(iso.has_value());
        // The id is padded with spaces to 32 bytes, and the padding is trimmed before comparing;
        // an all-space field gives npos + 1 = 0, so it compares as empty.
        EXPECT_EQ(iso->substr(0, iso->find_last_not_of(' ') + 1), c.isoId) << c.path;

        auto ucs2 = ReadFile(output, 17 * 2048 + 40, 32);
        ASSERT_TRUE(ucs2.has_value());
        std::u16string units;
        // Joliet stores 16-bit units high byte first, so bytes 0x00 0x44 make u'D'; an odd last
        // byte is ignored.
        for (std::size_t i = 0; i + 1 < ucs2->size(); i += 2)
            units += static_cast<char16_t>((static_cast<unsigned char>((*ucs2)[i]) << 8) |
                                           static_cast<unsigned char>((*ucs2)[i + 1]));
        // Trailing space units and zero units are padding, and both are dropped.
        while (!units.empty() && (units.back() == u' ' || units.back() == 0))
            units.pop_back();
        std::string utf8;
        // Encodes each unit as UTF-8 in up to 3 bytes, which covers these BMP labels; for example,
        // 0xE9 becomes 0xC3 0xA9.
        for (char16_t u : units) {
            if (u < 0x80) {
                utf8 += static_cast<char>(u);
            } else if (u < 0x800) {
                utf8 += static_cast<char>(0xC0 | (u >> 6));
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (u >> 12));
                utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        EXPECT_EQ(utf8, c.joliet) << c.path;
    }
}

// With an empty label, the descriptor must hold the id of the label from "family photos.iso", the
// same as an explicit VolumeLabelFor would give.
TEST(VolumeLabel, EmptyLabelComesFromTheImageName)
{
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "a.txt", "a"));
    std::string output = dir / "family photos.iso";
    ASSERT_EQ(MasterImage({{dir / "a.txt"}, "", output}).outcome, MasterOutcome::Written);
    auto iso = ReadFile(output, 16 * 2048 + 40, 32);
    ASSERT_TRUE(iso.has_value());
    EXPECT_EQ(iso->substr(0, iso->find_last_not_of(' ') + 1), IsoVolumeId(VolumeLabelFor(output)));
}

} // namespace
