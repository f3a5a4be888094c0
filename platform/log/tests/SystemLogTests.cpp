#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/LoggingBridge/OSLogDestination.h"
#include "platform/log/SystemLog.h"

namespace {

// A syslog socket in a temporary folder that a test reads datagrams from.
class DatagramListener {
public:
    DatagramListener() {
        char tmpl[] = "/tmp/qtr-syslog-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/log";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind";
        timeval tv{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~DatagramListener() {
        ::close(fd_);
        std::filesystem::remove_all(dir_);
    }
    const std::string& path() const { return path_; }
    std::string receive() {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::string dir_, path_;
    int fd_ = -1;
};

TEST(SystemLog, CategoryLineReachesTheSyslogSocketVerbatimWithItsCategory) {
    DatagramListener listener;
    qtr::platform::setSystemLog(std::make_shared<qtr::platform::SyslogSocketLog>(listener.path()));
    auto logger = qtr::Logging::loggerWithID("audio");
    qtr::Logging::shared().setLoggingEnabled("audio", true);
    const std::string tricky = std::string("%n %s \"]\\ ") + static_cast<char>(0xFF) + "end";
    QTR_LOG_ERROR(logger, "device lost: {}", tricky);
    const std::string datagram = listener.receive();
    qtr::platform::setSystemLog(nullptr);
    ASSERT_FALSE(datagram.empty());
    EXPECT_EQ(datagram.rfind("<11>1 ", 0), 0u) << datagram;  // user facility, error
    EXPECT_NE(datagram.find(" io.dovovo.Dovovo6 "), std::string::npos);
    EXPECT_NE(datagram.find("[qtr@32473 category=\"audio\"]"), std::string::npos);
    EXPECT_NE(datagram.find("device lost: " + tricky), std::string::npos);
}

TEST(SystemLog, StructuredDataEscapesTheCategory) {
    const auto d = qtr::platform::SyslogSocketLog::composeDatagram("app id", "a\"b]c\\", qtr::platform::LogType::debug,
                                                                  "x");
    EXPECT_EQ(d.rfind("<15>1 ", 0), 0u);
    EXPECT_NE(d.find(" app_id "), std::string::npos);
    EXPECT_NE(d.find("category=\"a\\\"b\\]c\\\\\"] x"), std::string::npos) << d;
}

TEST(SystemLog, MissingSocketCountsAFailureAndNeverThrows) {
    qtr::platform::SyslogSocketLog log("/nonexistent/qtr/log");
    log.write("s", "c", qtr::platform::LogType::error, "line");
    EXPECT_EQ(log.failures(), 1u);
}

TEST(SystemLog, JournalFieldsCarryIdentifierCategoryPriorityAndTheLineAsData) {
    std::vector<std::string> sent;
    qtr::platform::JournalSystemLog journal([&](const struct iovec* iov, int n) {
        for (int i = 0; i < n; ++i) sent.emplace_back(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
        return 0;
    });
    const std::string line = std::string("two\nlines %s %n ") + '\0' + "tail";
    journal.write("io.dovovo.Dovovo6", "audioDaemon", qtr::platform::LogType::error, line);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "MESSAGE=" + line);
    EXPECT_EQ(sent[1], "PRIORITY=3");
    EXPECT_EQ(sent[2], "SYSLOG_IDENTIFIER=io.dovovo.Dovovo6");
    EXPECT_EQ(sent[3], "QTR_CATEGORY=audioDaemon");
    const std::pair<qtr::platform::LogType, int> priorities[] = {{qtr::platform::LogType::debug, 7},
                                                                 {qtr::platform::LogType::info, 6},
                                                                 {qtr::platform::LogType::defaultType, 5},
                                                                 {qtr::platform::LogType::error, 3},
                                                                 {qtr::platform::LogType::fault, 2}};
    for (const auto& [type, p] : priorities) EXPECT_EQ(qtr::platform::syslogPriority(type), p);
}

}  // namespace
