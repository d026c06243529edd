/*
 * Holds the fixed texts and file formats of the packaging operations and maps the operation
 * combo's index to a PackagingOperation. The lookups are plain selections. PackagingRefusal
 * returns the message of the first unmet precondition. TextsFor, ListFormatFor and ImageFormatFor
 * return references to static tables that live for the whole run.
 */
#include "packaging/PackagingOperation.h"

namespace {
// The initializers follow the struct's field order.
const TransferTexts kMoveTexts { "選択されたファイルを移動しています...",
                                 "出力先フォルダが無いため、ファイルの移動が行えませんでした",
                                 "%d個のファイルを移動しました", "ファイルの移動が行えませんでした",
                                 "%d個のファイルを移動したところで中止しました。"
                                 "移動したファイルは出力先フォルダに残っています。" };
const TransferTexts kCopyTexts { "選択されたファイルをコピーしています...",
                                 "出力先フォルダが無いため、ファイルのコピーが行えませんでした",
                                 "%d個のファイルをコピーしました", "ファイルのコピーが行えませんでした",
                                 "%d個のファイルをコピーしたところで中止しました。" };
const ListFormat kCsvFormat { "package.csv", "csv", "CSVファイル(カンマ区切り)|*.csv||", ",",
                              "ファイル名 %s でCSVファイルを作成しました。" };
const ListFormat kTextFormat { "package.txt", "txt", "テキストファイル|*.txt||", "\r\n",
                               "ファイル名 %s でテキストファイルを作成しました。" };
const ImageFormat kImageFormat { "package.iso", "iso", "ISOイメージ (*.iso)|*.iso||",
                                 "ファイル名 %s でISOイメージを作成しました。", "ISOイメージの作成に失敗しました",
                                 "ISOイメージを作成しています...",
                                 "ISOイメージの作成を中止しました。ファイルは作成していません。" };
} // namespace

PackagingOperation OperationAt(int index)
{
    // Index 3, negative indices and any index above 6 all give ExportText; for example, -1 yields
    // ExportText.
    switch (index) {
    case 0:
        return PackagingOperation::Move;
    case 1:
        return PackagingOperation::Copy;
    case 2:
        return PackagingOperation::ExportCsv;
    case 4:
        return PackagingOperation::MasterImage;
    case 5:
        return PackagingOperation::MemoImages;
    case 6:
        return PackagingOperation::MemoFolders;
    default:
        return PackagingOperation::ExportText;
    }
}

const char* PackagingRefusal(int operationIndex, int rowCount, const CString& outputFolder)
{
    // The checks run in order, so with no operation chosen and no rows either, the operation
    // message is returned.
    if (operationIndex < 0)
        return "どのように処理するか選択してください";
    if (rowCount == 0)
        return "まずは手順（２）までを行ってください";
    if (outputFolder.GetLength() == 0)
        return "出力先のフォルダを選択してください";
    return nullptr;
}

const TransferTexts& TextsFor(PackagingOperation transfer)
{
    // Any operation other than Move, not only Copy, gets the copy texts.
    return transfer == PackagingOperation::Move ? kMoveTexts : kCopyTexts;
}

const ListFormat& ListFormatFor(PackagingOperation export_)
{
    // Anything but ExportCsv gets the text format.
    return export_ == PackagingOperation::ExportCsv ? kCsvFormat : kTextFormat;
}

const ImageFormat& ImageFormatFor()
{
    return kImageFormat;
}
