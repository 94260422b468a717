// An edit in place whose access control list cannot be given to the new file
// is refused, so that it never opens the file to more users than before. The
// copy is made to fail through the attribute seam (platform/file_faults.h),
// each editor running in this process as pngchunk-cli runs it.
#include "in_process_cli.h"
#include "platform/file_faults.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kAccessAcl[] = "system.posix_acl_access";

// The attribute whose setting fails, as a file system or a policy may refuse it.
const char* g_refused_attribute = "";

bool set_all_but_refused(NativeFile file, const char* name, const void* value, std::size_t size)
{
    if (std::strcmp(name, g_refused_attribute) == 0) {
        errno = EPERM;
        return false;
    }
    return system_set_attribute(file, name, value, size);
}

struct Seam {
    explicit Seam(const char* refused)
    {
        g_refused_attribute = refused;
        g_set_attribute_call = set_all_but_refused;
    }
    ~Seam() { g_set_attribute_call = system_set_attribute; }
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;
};

bool quietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The attribute's bytes, or "<none>".
std::string attribute_of(const std::string& path, const char* name)
{
    char value[512];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
}

TEST(AclRefusal, AnEditThatCannotKeepTheAclReplacesNothing)
{
    TempFolder probe;
    write_file(probe / "f", "x");
    if (!quietly("setfacl -m u:nobody:rw '" + (probe / "f") + "'") ||
        setxattr((probe / "f").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no setfacl, or the test folder's file system has no ACLs or user attributes";
    const Bytes png = common_png().substr(0, 33) + chunk("tEXt", std::string("a\0b", 3)) + common_png().substr(33);
    const std::vector<std::vector<std::string>> editors = {
        {"strip", "-q", "-i", "f.png"},
        {"remove", "f.png", "tEXt", "-i"},
    };
    const struct {
        const char* refused;
        bool edited;  // the ACL kept, any other attribute only where it can be
    } refusals[] = {{kAccessAcl, false}, {"user.origin", true}};
    for (const std::vector<std::string>& editor : editors) {
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(editor[0] + ", " + refusal.refused + " refused");
            TempFolder folder;
            const std::string file = folder / "f.png";
            write_file(file, png);
            ASSERT_EQ(chmod(file.c_str(), 0600), 0);
            ASSERT_TRUE(quietly("setfacl -m u:nobody:rw '" + file + "'"));
            ASSERT_EQ(setxattr(file.c_str(), "user.origin", "camera", 6, 0), 0);
            const std::string acl = attribute_of(file, kAccessAcl);
            ASSERT_NE(acl, "<none>");

            std::vector<std::string> args = editor;
            for (std::string& arg : args)
                if (arg == "f.png")
                    arg = file;
            testing::internal::CaptureStderr();
            int status = 0;
            {
                Seam seam(refusal.refused);
                status = run_cli_in_process(args);
            }
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(attribute_of(file, kAccessAcl), acl) << "the file is open to whom it was";
            EXPECT_EQ(folder.names(), std::vector<std::string>{"f.png"}) << "nothing is left behind";
            if (refusal.edited) {
                EXPECT_EQ(status, 0) << err;
                EXPECT_EQ(read_file(file), common_png());
                EXPECT_EQ(attribute_of(file, "user.origin"), "<none>");
                continue;
            }
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, "pngchunk-cli: " + file +
                               ": its access control list cannot be given to the new file; nothing replaced\n");
            EXPECT_EQ(read_file(file), png) << "the original is untouched";
            EXPECT_EQ(attribute_of(file, "user.origin"), "camera");
        }
    }
}

}  // namespace
