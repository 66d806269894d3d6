// Certificates are checked: a page from an https server whose certificate no trusted
// authority signed is no page at all. The server is openssl's own test server on loopback,
// with a certificate made for this test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <curl/curl.h>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "support/temp_folder.h"
#include "web/web_client.h"
#include "web_test_support.h"

namespace lilan::testing {
namespace {

// `openssl s_server -www` with a fresh self-signed certificate for 127.0.0.1, on a port that
// was free a moment before. It answers every GET with a small status page.
class SelfSignedServer {
public:
    SelfSignedServer() {
        cert_ = temp_.file("cert.pem");
        const std::string key = temp_.file("key.pem");
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key + "' -out '" + cert_ + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        port_ = closedPort();
        const std::string accept = std::to_string(port_);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
                     cert_.c_str(), "-key", key.c_str(), nullptr);
            ::_exit(127);
        }
        waitUntilListening();
    }
    ~SelfSignedServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    std::string address() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string& certificate() const { return cert_; }

private:
    void waitUntilListening() const {
        for (int attempt = 0; attempt < 500; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port_));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("openssl s_server did not start");
    }

    TempFolder temp_;
    std::string cert_;
    int port_ = 0;
    pid_t pid_ = -1;
};

size_t keep(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The same page fetched by a client told to trust exactly this certificate: the server works,
// so a refusal can only come from the check.
std::string fetchTrusting(const std::string& address, const std::string& certificate) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? body : std::string();
}

TEST(Certificates, AServerThatNoAuthoritySignedGivesNoPage) {
    SelfSignedServer server;
    ASSERT_NE(fetchTrusting(server.address(), server.certificate()).find("<HTML>"), std::string::npos);

    WebClient web(std::chrono::seconds(10));
    EXPECT_EQ(web.visit(server.address()), "");
    EXPECT_EQ(web.lastOutcome().failure, FetchFailure::Transport);
    EXPECT_EQ(web.lastOutcome().status, 0);
}

} // namespace
} // namespace lilan::testing
