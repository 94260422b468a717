/*
 * Holds every message of pngchunk-cli as a Japanese literal with external linkage, so the rest of
 * the program refers to names and never to wording. The help describes the commands list, extract,
 * insert and remove; a change to a command's syntax touches kCliHelp and any usage error that
 * repeats it, such as kCliBadChunk's description of CHUNK.
 */
#include "cli/texts.h"

const char kCliName[] = "pngchunk-cli";

// One literal made of adjacent pieces, each ending in a line feed, which the compiler joins; the
// exit statuses it lists are 0 for success, 1 for file, data or write failures and 2 for usage
// errors.
const char kCliHelp[] =
    "使い方:\n"
    "  pngchunk-cli list [--json] FILE...\n"
    "  pngchunk-cli extract FILE CHUNK [-o OUT]\n"
    "  pngchunk-cli insert FILE TYPE [DATA] -o OUT [--force]\n"
    "  pngchunk-cli remove FILE CHUNK -o OUT [--force]\n"
    "  pngchunk-cli --help | --version\n"
    "\n"
    "サブコマンド:\n"
    "  list     チャンクの一覧 (番号、位置、種類、長さ、CRC とその照合結果) を表示します。\n"
    "  extract  チャンクのデータ部を OUT (省略時は標準出力) に書き出します。\n"
    "  insert   DATA を種類 TYPE のチャンクにして、最初の IEND の前に挿入した PNG を\n"
    "           OUT に書き出します。DATA を省略すると標準入力から読みます。\n"
    "  remove   チャンクを取り除いた PNG を OUT に書き出します。\n"
    "\n"
    "CHUNK は一覧の番号 (10進数) か、4バイトの種類 (その種類の最初のチャンク) です。\n"
    "FILE と DATA の - は標準入力、OUT の - は標準出力です。-- の後はすべてファイル名です。\n"
    "\n"
    "オプション:\n"
    "  -o, --output=OUT  書き出し先\n"
    "      --json        一覧を JSON Lines (1ファイル1行、UTF-8) で出力します (list)\n"
    "      --force       PNG の規則に合わない種類の挿入と、必須チャンクの削除を許します\n"
    "  -h, --help        この説明を表示します\n"
    "  -V, --version     バージョンを表示します\n"
    "\n"
    "終了ステータス:\n"
    "  0  成功\n"
    "  1  読めないファイル、PNG でない、チャンクがない、データが大きすぎる、書き込みの失敗\n"
    "  2  使い方の誤り\n";

const char kCliSeeHelp[] = "詳しくは pngchunk-cli --help を参照してください";
const char kCliStandardInput[] = "標準入力";
const char kCliStandardOutput[] = "標準出力";

// Of the usage errors, kCliMissingSubcommand, kCliMissingArguments, kCliMissingOutput and
// kCliStdinTwice end without ": ", so no argument is meant to follow them.
const char kCliMissingSubcommand[] = "サブコマンドを指定してください";
const char kCliUnknownSubcommand[] = "不明なサブコマンドです: ";
const char kCliUnknownOption[] = "不明なオプションです: ";
const char kCliMissingOptionValue[] = "オプションに値がありません: ";
const char kCliMissingArguments[] = "引数が足りません";
const char kCliExtraArgument[] = "余分な引数です: ";
const char kCliMissingOutput[] = "-o OUT で書き出し先を指定してください";
const char kCliStdinTwice[] = "標準入力 (-) は一度しか指定できません";
const char kCliBadChunk[] = "CHUNK は番号 (10進数) か4バイトの種類で指定してください: ";
const char kCliTypeNotFourBytes[] = "TYPE はちょうど4バイトで指定してください: ";
// These three TYPE messages each end by naming --force, which writes the type as given.
const char kCliTypeNotLetters[] =
    "TYPE は4文字の英字にしてください (--force で、そのまま書き込みます): ";
const char kCliTypeCritical[] =
    "TYPE の1文字目は小文字にしてください。大文字は必須チャンクで、知らないデコーダーは画像を拒否します (--force で、そのまま書き込みます): ";
const char kCliTypeReserved[] =
    "TYPE の3文字目は大文字にしてください。小文字は予約ビットが立ちます (--force で、そのまま書き込みます): ";
const char kCliRemoveCritical[] = "必須チャンクを削除するには --force を指定してください: ";

// The file failures from here through kCliWriteFailed are whole messages, except kCliNoSuchChunk,
// whose trailing ": " expects the chunk argument.
const char kCliNotFound[] = "ファイルが見つかりません";
const char kCliNoPermission[] = "アクセスが許可されていません";
const char kCliIsFolder[] = "フォルダーです";
const char kCliLocked[] = "他のプログラムが使用中です";
const char kCliReadFailed[] = "読み込みに失敗しました";
const char kCliNotPng[] = "PNG ファイルではありません";
const char kCliNoSuchChunk[] = "そのチャンクはありません: ";
const char kCliDataTooLarge[] = "データが大きすぎます (2147483647 バイトまで)";
const char kCliWriteFailed[] = "書き込みに失敗しました";

const char kCliListHeading[] = "  番号         位置 種類       長さ CRC      照合";
const char kCliListStopPrefix[] = "位置 ";
const char kCliListStopMiddle[] = " で終了: ";
const char kCliListStopSuffix[] = " バイトはどのチャンクにも含まれません";
