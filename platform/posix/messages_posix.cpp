// Message catalogues through glibc's gettext.
#include "platform/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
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

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// True when the variables leave no doubt that the texts are the program's
// own English: the locale for messages is C (where gettext ignores LANGUAGE),
// or C.UTF-8 or English with no LANGUAGE to say otherwise. Then no locale or
// catalogue need be loaded, which is most of a short run's start.
bool plainly_english()
{
    const char* locale = *variable("LC_ALL") != '\0'        ? variable("LC_ALL")
                         : *variable("LC_MESSAGES") != '\0' ? variable("LC_MESSAGES")
                                                            : variable("LANG");
    if (*locale == '\0' || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
        return true;
    if (*variable("LANGUAGE") != '\0')
        return false;
    const bool english = std::strncmp(locale, "en", 2) == 0 &&
                         (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
    return english || std::strncmp(locale, "C.", 2) == 0;
}

bool g_translating = false;

}  // namespace

void init_messages(const char* domain)
{
    g_domain = domain;
    if (plainly_english())
        return;
    g_translating = true;
    // Only what messages need: the language and the character set. The other
    // categories cost a file each to load at every start, and numbers must not
    // take a locale's form in any output.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(domain, catalogue_folder().c_str());
    textdomain(domain);
}

const char* translate(const char* english)
{
    return g_translating ? dgettext(g_domain, english) : english;
}

const char* translate_plural(const char* singular, const char* plural, std::uint64_t n)
{
    if (!g_translating)
        return n == 1 ? singular : plural;
    return dngettext(g_domain, singular, plural, static_cast<unsigned long>(n));
}
