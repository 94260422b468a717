// Copying a replaced file's access control list on Windows.
#include "platform/windows/security_descriptor.h"

#include <aclapi.h>

// Puts the DACL of `from` onto `to`, keeping whether it blocks inheritance from the parent folder;
// returns false when the read or the write fails.
bool copy_access(HANDLE from, HANDLE to)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    // If the control bits cannot be read, only DACL_SECURITY_INFORMATION is passed, with no
    // protection flag.
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    const DWORD set = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    // `dacl` points into `descriptor`, so the descriptor is freed only after SetSecurityInfo has
    // used it.
    LocalFree(descriptor);
    return set == ERROR_SUCCESS;
}
