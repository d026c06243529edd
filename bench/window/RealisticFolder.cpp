/*
 * Builds, once for each row count, a folder under /tmp of sparse files with mixed Japanese and
 * English names, and gives the same names and sizes on every run. NameMaker draws every name from
 * one seeded generator, so the order of calls to Next and Folder fixes the names. A second
 * generator with its own seed draws the sizes. CreateUnique turns repeated names into numbered
 * copies rather than failing. EnsureRealisticFolder fills a temporary folder and renames it into
 * place only at the end.
 */
#include "bench/window/RealisticFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::array kJapaneseWords = {
    "写真",     "旅行",         "京都",     "運動会", "議事録", "会議資料", "見積書", "請求書",   "家族",     "誕生日",
    "卒業式",   "夏休み",       "花火大会", "新年会", "練習",   "録音",     "動画",   "資料",     "報告書",   "企画書",
    "東京",     "大阪",         "北海道",   "沖縄",   "桜",     "紅葉",     "子供",   "結婚式",   "アルバム", "ライブ",
    "ドライブ", "バックアップ", "お花見",   "発表会", "入学式", "温泉",     "富士山", "スキャン", "年賀状",   "レシピ",
};
constexpr std::array kEnglishWords = {
    "holiday", "report",  "final", "draft",    "meeting",   "notes",     "invoice", "summer",  "trip",  "birthday",
    "project", "backup",  "scan",  "family",   "concert",   "lecture",   "slides",  "budget",  "photo", "video",
    "garden",  "wedding", "beach", "mountain", "recording", "interview", "episode", "chapter", "demo",  "archive",
};
constexpr std::array kDocumentExtensions = {".pdf", ".docx", ".xlsx", ".pptx", ".txt", ".zip"};
constexpr std::array kMediaExtensions = {".mp4", ".mkv", ".mov", ".m4a", ".flac", ".mp3"};

class NameMaker {
public:
    explicit NameMaker(std::uint64_t seed) : m_random(seed) {}

    std::string Next()
    {
        // Eight equal cases: 0–1 Japanese (a quarter), 2 camera, 3–4 documents, 5–7 media.
        const int kind = Pick(8);
        if (kind < 2)
            return Japanese();
        if (kind == 2)
            return Camera();
        if (kind == 3 || kind == 4)
            return Words(kDocumentExtensions);
        return Words(kMediaExtensions);
    }

    std::string Folder()
    {
        return Pick(4) == 0 ? std::string(kJapaneseWords[Pick(kJapaneseWords.size())]) + " " + Year()
                            : std::string(kEnglishWords[Pick(kEnglishWords.size())]) + "-" + Year();
    }

private:
    int Pick(std::size_t count) { return static_cast<int>(m_random() % count); }
    std::string Number(int digits)
    {
        // Draws below 10^digits and left-pads with zeros, e.g. digits 4 and a draw of 42 give
        // "0042".
        std::string text = std::to_string(Pick(static_cast<std::size_t>(std::pow(10, digits))));
        return std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
    }
    // Years run from 2005 to 2024.
    std::string Year() { return std::to_string(2005 + Pick(20)); }

    // 旅行_京都_2019_0423.jpg, 議事録 2021年4月.docx and the like.
    std::string Japanese()
    {
        std::string name = kJapaneseWords[Pick(kJapaneseWords.size())];
        const int style = Pick(3);
        if (style == 0)
            return name + "_" + kJapaneseWords[Pick(kJapaneseWords.size())] + "_" + Year() + "_" + Number(4) + ".jpg";
        if (style == 1)
            return name + " " + Year() + "年" + std::to_string(1 + Pick(12)) + "月" + kDocumentExtensions[Pick(6)];
        return name + "（" + std::to_string(1 + Pick(300)) + "）" + kMediaExtensions[Pick(6)];
    }
    std::string Camera()
    {
        return Pick(2) == 0 ? "IMG_" + Year() + Number(4) + "_" + Number(6) + ".jpg" : "DSC" + Number(5) + ".JPG";
    }
    template <typename Extensions>
    std::string Words(const Extensions& extensions)
    {
        std::string name = kEnglishWords[Pick(kEnglishWords.size())];
        for (int more = Pick(4); more > 0; --more)
            name += (Pick(2) == 0 ? " " : "-") + std::string(kEnglishWords[Pick(kEnglishWords.size())]);
        if (Pick(2) == 0)
            name += " " + Year();
        if (Pick(3) == 0)
            name += " part " + std::to_string(1 + Pick(12));
        return name + extensions[Pick(extensions.size())];
    }

    // Every draw of a NameMaker comes from this generator, so adding or reordering a Pick call
    // changes all names after it.
    std::mt19937_64 m_random;
};

// Opens a new file under NAME, or under "NAME (2)" and so on when a file of
// that name is already there, as a file manager names a copy.
int CreateUnique(const fs::path& folder, const std::string& name)
{
    // Every generated name carries an extension, so the copy number goes before the last dot:
    // "trip.mp4" becomes "trip (2).mp4", then "trip (3).mp4".
    const auto dot = name.rfind('.');
    for (int copy = 1;; ++copy) {
        const std::string tried =
            copy == 1 ? name : name.substr(0, dot) + " (" + std::to_string(copy) + ")" + name.substr(dot);
        // O_EXCL makes the existence check and the creation one step; only EEXIST moves on to the
        // next copy number, and any other failure returns -1.
        const int fd = ::open((folder / tried).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

} // namespace

fs::path EnsureRealisticFolder(int rows)
{
    const fs::path folder = "/tmp/lumora-xbench-" + std::to_string(rows);
    // An existing folder is trusted as complete, because it only ever appears through the rename
    // below.
    if (fs::exists(folder))
        return folder;
    // The process id keeps two processes that build at once out of each other's way.
    const fs::path building = folder.string() + ".building-" + std::to_string(::getpid());
    fs::create_directories(building);
    // Sizes as the headless bench draws them, 1 KB up to a size that keeps the
    // set near 15 GB (four DVDs), log-uniformly.
    std::mt19937_64 sizes(7);
    // Shrinks with the row count, e.g. 100000 rows give 1 MiB and 1000 rows give 100 MiB, but
    // never falls below 4096 bytes.
    const double largest = std::max(4096.0, 1048576.0 * 100000.0 / rows);
    std::uniform_real_distribution<double> exponent(std::log(1024.0), std::log(largest));
    NameMaker names(26);
    for (int i = 0; i < rows; ++i) {
        const int fd = CreateUnique(building, names.Next());
        if (fd < 0) {
            std::perror("open");
            continue;
        }
        // Extending an empty file sets its size without writing data, so the file stays sparse.
        if (::ftruncate(fd, static_cast<off_t>(std::exp(exponent(sizes)))) != 0)
            std::perror("ftruncate");
        ::close(fd);
    }
    // Subfolders are no rows, but the scan meets them.
    for (int i = 0; i < std::max(3, rows / 20000); ++i) {
        const fs::path sub = building / names.Folder();
        std::error_code ignored;
        // A repeated folder name is reused; the error is deliberately ignored.
        fs::create_directory(sub, ignored);
        const int fd = CreateUnique(sub, names.Next());
        if (fd >= 0)
            ::close(fd);
    }
    std::error_code lost;
    // If the rename fails, this build is deleted and the path of the folder is still returned.
    fs::rename(building, folder, lost);
    if (lost)
        fs::remove_all(building);
    return folder;
}
