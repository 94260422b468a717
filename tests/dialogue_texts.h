// The console dialogue's texts and the shape of a run, spelled out for the
// tests independently of the program's own copy, in UTF-8 with LF line ends.
#pragma once

#include <string>

// The dialogue's texts, spelled out here independently of the program's copy.
inline const std::string kSelectPng = "PNGファイルを選択\n";
inline const std::string kPngPrompt = "PNGファイル (*.png) : ";
inline const std::string kAllPrompt = "すべてのファイル (*.*) : ";
inline const std::string kMenu = "処理を選択(1:チャンク挿入 2:チャンク抽出) : \n";
inline const std::string kSelectInsert = "挿入ファイルを選択\n";
inline const std::string kNamePrompt = "挿入チャンク名を入力 : ";
inline const std::string kSaveName = "保存ファイル名を入力\n";
inline const std::string kSelectChunk = "抽出チャンクを番号で選択 : ";
inline const std::string kOutputName = "出力ファイル名を入力\n";
inline const std::string kWriteFailed = "ファイルの書き込みに失敗しました\n";

inline const std::string kCommonListing =
    "0 : IHDR       13 byte\n"
    "1 : IDAT       12 byte\n"
    "2 : IEND        0 byte\n";

// What every run that loads an image prints up to the operation.
inline std::string loaded(const std::string& path, const std::string& listing)
{
    return path + "\n\n" + listing + "\n" + kMenu;
}

// The insertion's dialogue from the file chooser to the save chooser.
inline std::string insertion(const std::string& inserted_path, const std::string& name)
{
    return kSelectInsert + kAllPrompt + inserted_path + "\n\n\n" + kNamePrompt + name + "\n\n" +
           kSaveName + kPngPrompt;
}

inline std::string extraction()
{
    return kSelectChunk + kOutputName + kAllPrompt;
}
