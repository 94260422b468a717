// The Windows common dialogs, in their 8-bit form: the filter, the title and
// the returned path are all in the process code page.
#include "platform/console_io.h"
#include "platform/file_choosers.h"

#include <windows.h>

#include <commdlg.h>

#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(OPENFILENAMEA) == 88, "the 32-bit OPENFILENAMEA record is 88 bytes");
#endif

namespace {

enum class Dialog { open, save };

int run_dialog(PathBuffer& path, FilterList filter, const char* title, Dialog dialog)
{
    // The title line the caller printed must be on the console before the
    // dialog takes over; a dialogue that cannot be shown opens no dialog.
    if (!flush_output())
        return 0;
    OPENFILENAMEA settings;
    std::memset(&settings, 0, sizeof settings);
    settings.lStructSize = sizeof settings;
    settings.hwndOwner = nullptr;
    settings.lpstrFilter = filter;
    settings.lpstrFile = path.text;
    settings.nMaxFile = kPathCapacity;
    settings.lpstrTitle = title;
    // The open dialog insists on an existing file; the save dialog only on an
    // existing folder, so that a new name can be given.
    settings.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;  // 0x1004
    if (dialog == Dialog::save) {
        settings.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;  // 0x0804
        settings.lpstrDefExt = "";
        return GetSaveFileNameA(&settings);
    }
    return GetOpenFileNameA(&settings);
}

}  // namespace

int choose_open_file(PathBuffer& path, FilterList filter, const char* title)
{
    return run_dialog(path, filter, title, Dialog::open);
}

int choose_save_file(PathBuffer& path, FilterList filter, const char* title)
{
    return run_dialog(path, filter, title, Dialog::save);
}
