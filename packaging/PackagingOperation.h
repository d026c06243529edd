#pragma once
// The final command: which operation the user chose, whether it can run, and
// the texts each operation shows.
#include "platform/text/CString.h"

enum class PackagingOperation { Move = 0, Copy = 1, ExportCsv = 2, ExportText = 3, MasterImage = 4,
                                MemoImages = 5, MemoFolders = 6 };

// Index 4 masters an image; the stored indices 0-3 keep their meaning.
PackagingOperation OperationAt(int index);

// What keeps the command from running, in the order it is checked; nullptr when it can run.
const char* PackagingRefusal(int operationIndex, int rowCount, const CString& outputFolder);

struct TransferTexts {
    const char* progressTitle;
    const char* refusal;     // the output folder is missing and was not created
    const char* doneFormat;  // "%d" files moved or copied
    const char* noneText;    // not one file was
    const char* stoppedFormat; // "%d" files moved or copied before the user stopped the job
};
const TransferTexts& TextsFor(PackagingOperation transfer);

struct ListFormat {
    const char* fileName;
    const char* extension;
    const char* filter;
    // What follows each path: a comma, or the CR LF of a text-mode line.
    const char* separator;
    const char* successFormat;
};
const ListFormat& ListFormatFor(PackagingOperation export_);

// The image file: its default name, the save dialog's filter and the texts.
struct ImageFormat {
    const char* fileName;
    const char* extension;
    const char* filter;
    const char* successFormat;
    const char* failedText;
    const char* progressTitle;
    const char* cancelledText;
};
const ImageFormat& ImageFormatFor();

inline constexpr const char* kCreateFolderQuestion = "指定されたフォルダは存在しません。作成しますか？";
inline constexpr const char* kListFailedText = "ファイルの作成に失敗しました";
inline constexpr const char* kListProgressTitle = "ファイルの一覧を作成しています...";
inline constexpr const char* kListStoppedText = "一覧の作成を中止しました。ファイルは作成していません。";
