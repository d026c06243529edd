/*
 * Builds the program's two dialog templates and its icon in code, and hands them out by resource
 * id through one provider. The provider is made the first time it is asked for. It returns
 * pointers into its own members, so what it hands out lasts as long as the program. Ids it does
 * not know give null or an empty string.
 */
#include "resources/ProgramResources.h"

#include <cmath>

#include "resources/ResourceIds.h"

namespace {
using K = ControlKind;

// Short form of MakeControl, so the control tables stay one entry per line.
ControlTemplate C(ControlKind kind, int id, const char* text, int x, int y, int cx, int cy)
{
    return MakeControl(kind, id, text, x, y, cx, cy);
}

// A combo box with its list of choices, where the order of the items is the order of their
// indices.
ControlTemplate Combo(int id, std::vector<CString> items, int x, int y, int cx, int cy)
{
    ControlTemplate t = C(K::ComboBox, id, "", x, y, cx, cy);
    t.items = std::move(items);
    return t;
}

DialogTemplate MainDialog()
{
    // The settings code treats media value 4 as the typed size, and that is item 4 of the media
    // box here, so the order of the media items must stay in step with it.
    DialogTemplate d;
    d.id = IDD_PACKING_DIALOG;
    d.caption = "Lumora";
    d.fontName = "MS UI Gothic";
    d.fontPoints = 10;
    d.cx = 338;
    d.cy = 465;
    d.minimizeBox = true;
    d.folderDropEdit = IDC_SOURCE_FOLDER;
    // Template order is the tab order.
    d.controls = {
        C(K::Static, -1, "（１）ファイルの入ったフォルダを指定してください。指定が終わったら「（１）完了」ボタンを押してください。", 7, 6, 324, 18),
        C(K::Edit, IDC_SOURCE_FOLDER, "", 7, 26, 214, 14),
        C(K::Button, IDC_BROWSE_SOURCE, "参照", 225, 26, 40, 14),
        C(K::Button, IDC_SCAN, "（１）完了", 269, 26, 62, 14),
        C(K::Static, -1, "（２）パッケージ化するファイルをチェックして選んでください。（各項目をクリックするとソートできます）", 7, 45, 210, 18),
        C(K::Static, -1, "選択したファイルの総容量", 9, 299, 92, 9),
        C(K::ListView, IDC_FILE_LIST, "", 3, 66, 332, 206),
        C(K::Edit, IDC_TOTAL, "", 110, 297, 64, 13),
        C(K::Static, -1, "単位", 180, 299, 20, 9),
        C(K::Edit, IDC_TARGET, "", 110, 313, 64, 13),
        C(K::GroupBox, -1, "容量計算", 3, 284, 333, 119),
        Combo(IDC_UNIT, { "KB", "MB", "GB" }, 202, 297, 50, 60),
        C(K::Static, -1, "目標値", 9, 315, 28, 9),
        C(K::Static, -1, "過不足", 70, 331, 30, 9),
        C(K::Button, IDC_ADD_MEMO, "現在のファイルの組み合わせをメモする", 12, 357, 136, 14),
        C(K::GroupBox, -1, "メモ（今の組み合わせを一時的に記憶し、他の組み合わせを試したい場合に利用してください）", 7, 345, 325, 55),
        C(K::ListBox, IDC_MEMO_LIST, "", 152, 357, 176, 40),
        C(K::Static, -1, "（３）パッケージの処理方法を選んでください。「（３）完了」ボタンを押すと処理が実行されます。", 7, 406, 324, 9),
        Combo(IDC_OPERATION, { "まとめて指定したフォルダに移動する", "まとめて指定したフォルダにコピーする",
                      "選択したファイルの一覧をCSVファイルに出力する", "選択したファイルの一覧をテキストファイルに出力する",
                      "ISOイメージを作成する", "メモごとにISOイメージを作成する",
                      "メモごとにフォルダに分けてコピーする" },
              7, 418, 324, 80),
        C(K::Edit, IDC_OUTPUT_FOLDER, "", 82, 434, 205, 14),
        C(K::Button, IDC_BROWSE_OUTPUT, "参照", 291, 434, 40, 14),
        C(K::Static, -1, "出力先フォルダの指定", 7, 436, 74, 9),
        C(K::Button, IDC_RUN_PACKAGING, "（３）完了", 134, 451, 70, 13),
        C(K::RichEdit, IDC_DIFFERENCE, "", 110, 329, 64, 13),
        Combo(IDC_MEDIA,
              { "DVD-R", "DVD-RAM", "CD-R 700", "CD-R 650", "任意サイズ", "DVD±R DL", "BD-R 25GB", "BD-R 50GB" },
              40, 313, 66, 80),
        C(K::Button, IDC_EXIT, "終了", 288, 451, 47, 13),
        C(K::Button, IDC_CLEAR_CHECKS, "クリア", 299, 48, 32, 14),
        C(K::Button, IDC_ABOUT, "バージョン/ヘルプ/その他", 3, 451, 100, 13),
        C(K::Button, IDC_CHECK_HIGHLIGHTED, "一括", 263, 48, 32, 14),
        C(K::Button, IDC_CLEAR_MEMOS, "メモクリア", 12, 375, 64, 14),
        C(K::Progress, IDC_FILL_BAR, "", 3, 273, 332, 6),
        C(K::Button, IDC_AUTO_FILL, "自動選択", 221, 48, 38, 14),
        C(K::Button, IDC_PLAN_DISCS, "振り分け", 80, 375, 68, 14),
    };
    return d;
}

DialogTemplate AboutDialog()
{
    DialogTemplate d;
    d.id = IDD_ABOUTBOX;
    d.caption = "Lumora";
    d.fontName = "MS UI Gothic";
    d.fontPoints = 9;
    d.cx = 258;
    d.cy = 168;
    ControlTemplate note = C(K::Static, -1,
        "このソフトウェアは無料でお使いいただけますが、皆様のご厚意による寄付を歓迎しています。\r\n"
        "ソフトウェアの開発には、多くの手間と費用がかかっています。\r\n"
        "一人でも多くの方に使っていただけるよう、無料で公開しています。\r\n"
        "今後の改良や不具合の修正のため、お役に立ったと感じられた方は、\r\n"
        "気持ちだけでも寄付をしていただけると幸いです。\r\n"
        "寄付の方法は、右の「寄付の方法」ボタンからご覧いただけます。",
        17, 59, 230, 56);
    // The note's text carries its own line breaks, so the control is made multi-line.
    note.multiline = true;
    d.controls = {
        C(K::Icon, -1, "", 11, 17, 20, 20),
        C(K::Static, -1, "Lumora", 40, 14, 118, 8),
        C(K::DefaultButton, IDOK, "OK", 193, 145, 50, 16),
        C(K::Static, -1, "Version 1.0L00", 165, 14, 56, 8),
        C(K::Button, IDC_OPEN_MANUAL, "説明書", 7, 143, 76, 18),
        note,
        C(K::Button, IDC_OPEN_DONATION_NOTE, "寄付の方法", 193, 117, 50, 14),
    };
    return d;
}

// The program icon: a writable disc, its recorded part in blue.
IconResource DiscIcon()
{
    IconResource icon;
    icon.id = IDR_MAINFRAME;
    icon.pixels.resize(32 * 32, 0);
    // The centre falls between pixels 15 and 16, so the disc is symmetric on the 32-pixel grid.
    const double centre = 15.5;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double dx = x - centre, dy = y - centre;
            double r = std::sqrt(dx * dx + dy * dy);
            std::uint32_t colour = 0;
            // Only the ring from radius 3.5 to 15.5 is drawn; the hole in the middle and the
            // corners keep 0.
            if (r <= 15.5 && r >= 3.5) {
                double angle = std::atan2(dy, dx);
                // The recorded sector covers angles between -1.2 and 2.6 radians outside the hub,
                // and rows grow downward, so positive angles lie below the centre. Pixel (25, 15)
                // has dx 9.5, dy -0.5, r about 9.51 and angle about -0.05, so it is blue. Pixel
                // (30, 15) is at r about 14.51, which is past 14.5, so it takes the rim colour
                // instead.
                bool recorded = angle > -1.2 && angle < 2.6 && r > 6.5;
                colour = r > 14.5 ? 0xFF404A5Au
                         : recorded ? 0xFF2F7FD8u
                                    : 0xFFD8DEE6u;
                // Inside radius 6.5 the hub colour replaces whatever was chosen above.
                if (r < 6.5)
                    colour = 0xFF9AA4B0u;
            }
            icon.pixels[static_cast<std::size_t>(y * 32 + x)] = colour;
        }
    }
    return icon;
}

class Resources final : public ResourceProvider {
public:
    Resources() : m_main(MainDialog()), m_about(AboutDialog()), m_icon(DiscIcon()) {}
    const DialogTemplate* FindDialog(int id) const override
    {
        if (id == IDD_PACKING_DIALOG)
            return &m_main;
        if (id == IDD_ABOUTBOX)
            return &m_about;
        return nullptr;
    }
    CString LoadString(int id) const override
    {
        return id == IDS_ABOUTBOX ? CString("バージョン情報 Zelvano(&A)...") : CString();
    }
    // The icon handle is the address of the icon member.
    HICON LoadIcon(int id) const override { return id == IDR_MAINFRAME ? &m_icon : nullptr; }

private:
    DialogTemplate m_main;
    DialogTemplate m_about;
    IconResource m_icon;
};
} // namespace

const ResourceProvider& ProgramResources()
{
    // Built on the first call; C++ runs this initialisation once, even when threads call at the
    // same time.
    static const Resources resources;
    return resources;
}
