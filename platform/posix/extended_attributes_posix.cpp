// Copying a replaced file's extended attributes on POSIX systems (Linux's
// calls), its access control list among them.
#include "platform/posix/extended_attributes.h"

#include "platform/file_faults.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The access control list as Linux keeps it, one extended attribute.
const char kAccessAcl[] = "system.posix_acl_access";

// Reads the extended attribute `name` of `fd` whole; false when it cannot.
bool read_attribute(int fd, const char* name, std::string& value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = fgetxattr(fd, name, &value[0], value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)  // grown meanwhile: asked again
            return false;
    }
    return false;
}

// The names of the extended attributes of `fd`, each ended by a zero byte.
bool list_attributes(int fd, std::string& names)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;  // a file system without them: none
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : flistxattr(fd, &names[0], names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

}  // namespace

SetAttributeCall g_set_attribute_call = system_set_attribute;

bool system_set_attribute(NativeFile file, const char* name, const void* value, std::size_t size)
{
    return fsetxattr(file, name, value, size, 0) == 0;
}

bool copy_extended_attributes(int from, int to)
{
    std::string names;
    if (!list_attributes(from, names))
        return false;
    bool has_acl = false;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        const bool acl = std::strcmp(name, kAccessAcl) == 0;
        std::string value;
        const bool copied = read_attribute(from, name, value) &&
                            g_set_attribute_call(to, name, value.data(), value.size());
        if (acl && !copied)
            return false;
        has_acl = has_acl || acl;
    }
    return has_acl || fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}
