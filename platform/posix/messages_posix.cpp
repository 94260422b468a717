// Message catalogues through glibc's gettext.
#include "platform/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

const char* g_domain = "";

bool is_folder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the running program, from /proc; empty when unknown.
std::string program_folder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return "";
    *slash = '\0';
    return path;
}

// Beside the program first, so that a build tree and an unpacked package
// speak their own catalogues; then where the installation put them.
std::string catalogue_folder()
{
    const std::string folder = program_folder();
    if (!folder.empty()) {
        for (const char* relative : {"/locale", "/../share/locale"})
            if (is_folder(folder + relative))
                return folder + relative;
    }
    return PNGCHUNK_LOCALE_DIR;
}

}  // namespace

void init_messages(const char* domain)
{
    g_domain = domain;
    std::setlocale(LC_ALL, "");
    bindtextdomain(domain, catalogue_folder().c_str());
    textdomain(domain);
}

const char* translate(const char* english)
{
    return dgettext(g_domain, english);
}

const char* translate_plural(const char* singular, const char* plural, std::uint64_t n)
{
    return dngettext(g_domain, singular, plural, static_cast<unsigned long>(n));
}
