// A write refused for the file's size is told as the limit it met: the session's file size
// limit when one is set (named with its size), else the file system's. Other errors keep
// FFmpeg's text.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/resource.h>

#include "platform/media/FfmpegFile.h"

namespace qtr::platform::ffmpeg {
namespace {

TEST(FileErrorText, AFileTooLargeNamesTheLimitItMet) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct Case {
        rlim_t limit;
        const char* text;
    };
    const Case cases[] = {
        {rlim_t{2} << 20, "the file reached the file size limit of this session (2 MB, ulimit -f)"},
        {rlim_t{1536} << 10, "the file reached the file size limit of this session (1 MB, ulimit -f)"},
        {rlim_t{800} << 10, "the file reached the file size limit of this session (800 KB, ulimit -f)"},
        {RLIM_INFINITY, "the file is as large as its file system allows (File too large)"},
    };
    for (const auto& c : cases) {
        if (c.limit != RLIM_INFINITY && before.rlim_max != RLIM_INFINITY && c.limit > before.rlim_max) continue;
        if (c.limit == RLIM_INFINITY && before.rlim_max != RLIM_INFINITY) continue;  // cannot be raised here
        struct rlimit set = before;
        set.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &set), 0);
        EXPECT_EQ(errorText(AVERROR(EFBIG)), c.text);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    }
    EXPECT_EQ(errorText(AVERROR(ENOSPC)), "No space left on device");
}

}  // namespace
}  // namespace qtr::platform::ffmpeg
