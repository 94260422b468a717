#include "console/texts.h"

const char kTextSelectPng[] = "PNGファイルを選択";
const char kTextSelectOperation[] = "処理を選択(1:チャンク挿入 2:チャンク抽出) : ";
const char kTextSelectInsertFile[] = "挿入ファイルを選択";
const char kTextEnterChunkName[] = "挿入チャンク名を入力 : ";
const char kTextEnterSaveName[] = "保存ファイル名を入力";
const char kTextSelectChunk[] = "抽出チャンクを番号で選択 : ";
const char kTextEnterOutputName[] = "出力ファイル名を入力";
const char kTextWriteFailed[] = "ファイルの書き込みに失敗しました";
const char kTextOutputFailed[] = "標準出力に書き込めませんでした";

// The answer to --help, the only options the program knows.
const char* const kTextUsage[] = {
    "使い方: pngchunk [PNGファイル]",
    "PNGファイルのチャンクを番号付きで一覧表示し、次のどちらかを行います。",
    "  1: ファイルの内容を新しいチャンクとしてIENDの前に挿入し、新しいPNGファイルに保存",
    "  2: チャンクのデータをファイルに抽出",
    "PNGファイルを指定しないときは、最初に開くファイルを尋ねます。",
    "--help はこの説明を、--version はバージョンを表示します。",
    "「--help」という名前のファイルは「./--help」のように指定してください。",
    nullptr,
};

// Why the open prompt asks again (POSIX, at a terminal).
const char kTextNoSuchFile[] = "ファイルが見つかりません";
const char kTextIsFolder[] = "フォルダです。ファイルを選んでください";
const char kTextPathUnusable[] = "パスが長すぎるか、作業フォルダがありません(259バイトまで)";

// Display text and pattern, each zero-terminated, then the list's own zero.
const char png_filter_text[] = "PNGファイル (*.png)\0*.png\0";
const char all_files_filter_text[] = "すべてのファイル (*.*)\0*.*\0";
const FilterList png_filter = png_filter_text;
const FilterList all_files_filter = all_files_filter_text;
