// kestrova serve, run as a site runs it: the built command listening on a
// free loopback port, asked by real clients (curl, Python's urllib and
// http.client, and plain sockets for what clients never send).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/label_files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/processes.h"
#include "tests/support/programs.h"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::PngSignature;
using testing::ReadFile;

// Long enough for a loaded machine or a sanitizer build; a server that works
// answers at once.
constexpr auto Patience = std::chrono::seconds(20);

struct Ran {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs a program with its arguments as given (no shell), in folder.
Ran RunProgram(const std::vector<std::string>& args, const fs::path& folder) {
    const std::string out = (folder / "run.out").string(), err = (folder / "run.err").string();
    if (args[0] != KESTROVA_COMMAND) testing::ListedProgram(args[0]);
    Ran ran;
    ran.Status = testing::WaitForProgram(testing::StartProgram(args, {.Out = out, .Err = err})).Status;
    ran.Out = ReadFile(out);
    ran.Err = ReadFile(err);
    return ran;
}

// kestrova serve on a free loopback port, its stderr gathered as it comes.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& options) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {KESTROVA_COMMAND, "serve", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&files, pipeEnds[1], STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        close(pipeEnds[1]);
        reader_ = std::thread([this, end = pipeEnds[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(end, buffer, sizeof buffer)) > 0) {
                const std::lock_guard lock(mutex_);
                log_.append(buffer, static_cast<std::size_t>(n));
                grown_.notify_all();
            }
            close(end);
        });
        const std::string listening = "listening on http://127.0.0.1:";
        if (WaitForLog(listening)) port_ = std::stoi(Log().substr(Log().find(listening) + listening.size()));
    }
    ~ServerProcess() {
        if (pid_ > 0 && !stopped_) Stop(SIGKILL);
        if (reader_.joinable()) reader_.join();
    }

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

    std::string Log() {
        const std::lock_guard lock(mutex_);
        return log_;
    }
    // Waits until text has been logged times times.
    bool WaitForLog(const std::string& text, int times = 1) {
        std::unique_lock lock(mutex_);
        return grown_.wait_for(lock, Patience, [&] {
            int found = 0;
            for (std::size_t at = log_.find(text); at != std::string::npos; at = log_.find(text, at + 1)) ++found;
            return found >= times;
        });
    }

    // Signals the server and returns its exit status.
    int Stop(int signal = SIGTERM) {
        stopped_ = true;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        if (reader_.joinable()) reader_.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool stopped_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable grown_;
    std::string log_;
};

// A plain TCP connection to the server, for requests no client would send.
class RawConnection {
public:
    explicit RawConnection(int port) : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(socket_); }

    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) { ASSERT_EQ(send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

    // Everything the server sends until it closes the connection.
    std::string ReadToEnd() {
        std::string got;
        while (ReadSome(got)) {
        }
        return got;
    }

    // Whether nothing arrives for a while.
    bool QuietFor(std::chrono::milliseconds span) {
        pollfd wait{socket_, POLLIN, 0};
        return poll(&wait, 1, static_cast<int>(span.count())) == 0;
    }

    // Everything until the end, read as a slow client reads: 4 KiB, then a
    // pause, and again.
    std::string ReadToEndSlowly(std::chrono::milliseconds pause, std::size_t reads) {
        std::string got;
        for (std::size_t i = 0; ReadSome(got); ++i) {
            if (i % reads == 0) std::this_thread::sleep_for(pause);
        }
        return got;
    }

    // The status line and fields of an answer, and what came with them; the
    // rest of the body is left unread.
    std::string ReadHead() {
        std::string got;
        while (got.find("\r\n\r\n") == std::string::npos) {
            if (!ReadSome(got)) break;
        }
        return got;
    }

    // One answer whose body has a Content-Length, leaving the connection open.
    std::string ReadAnswer() {
        std::string got;
        std::size_t headEnd;
        while ((headEnd = got.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadSome(got)) return got;
        }
        const std::string field = "Content-Length: ";
        const std::size_t length = got.find(field);
        const std::size_t size = headEnd + 4 + (length < headEnd ? std::stoul(got.substr(length + field.size())) : 0);
        while (got.size() < size && ReadSome(got)) {
        }
        return got;
    }

private:
    // Appends what arrives; false at the end of the connection, or when
    // nothing comes in time.
    bool ReadSome(std::string& got) {
        pollfd wait{socket_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) <= 0) {
            got += "<nothing more in time>";
            return false;
        }
        char buffer[4096];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int socket_;
    bool connected_ = false;
};

// What a client got: status and headers, and the body in a file.
struct Got {
    int Status = -1;
    std::string Type, Length, Tag, Cache;
    std::vector<std::string> Warnings;  // the X-Kestrova-Warning fields
    std::string Body;
};

class ServeTest : public ::testing::Test {
protected:
    // What the command writes for these options, in a file of that extension.
    std::string CommandFile(const std::vector<std::string>& options, const std::string& extension) {
        std::vector<std::string> args = {KESTROVA_COMMAND};
        args.insert(args.end(), options.begin(), options.end());
        const fs::path file = root_ / ("expected-" + std::to_string(files_++) + "." + extension);
        args.push_back(file.string());
        const Ran ran = RunProgram(args, root_);
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        return file.string();
    }

    // The command's own message for options that it refuses.
    std::string CommandMessage(const std::vector<std::string>& options) {
        std::vector<std::string> args = {KESTROVA_COMMAND};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back((root_ / "refused.png").string());
        const Ran ran = RunProgram(args, root_);
        EXPECT_NE(ran.Status, 0);
        // Every line the command says of the label, without its name.
        const std::string prefix = "kestrova: ";
        std::string said;
        std::istringstream lines(ran.Err);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix)) said += line.substr(prefix.size()) + "\n";
        }
        return said.empty() ? "<" + ran.Err + ">" : said;
    }

    Got Curl(const std::string& url, const std::vector<std::string>& extra = {}) {
        const fs::path body = root_ / "curl.body", headers = root_ / "curl.headers";
        // curl leaves the file alone when an answer has no body.
        fs::remove(body);
        std::vector<std::string> args = {"curl", "-s", "-S", "--max-time", "20", "-o", body.string(), "-D",
                                         headers.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        const Ran ran = RunProgram(args, root_);
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        Got got;
        std::istringstream lines(ReadFile(headers));
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t colon = line.find(": ");
            if (line.starts_with("HTTP/1.1 ")) got.Status = std::stoi(line.substr(9));
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            const std::string value = line.substr(colon + 2);
            if (name == "content-type") got.Type = value;
            if (name == "content-length") got.Length = value;
            if (name == "etag") got.Tag = value;
            if (name == "cache-control") got.Cache = value;
            if (name == "x-kestrova-warning") got.Warnings.push_back(value);
        }
        got.Body = ReadFile(body);
        return got;
    }

    Got Python(const std::string& url, const std::string& method = "GET", const std::vector<std::string>& headers = {}) {
        const fs::path body = root_ / "python.body";
        std::vector<std::string> args = {"python3", KESTROVA_SERVE_CLIENT, "fetch", url, body.string(), method};
        args.insert(args.end(), headers.begin(), headers.end());
        const Ran ran = RunProgram(args, root_);
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        Got got;
        std::istringstream fields(ran.Out.substr(0, ran.Out.find('\n')));
        std::string status;
        std::getline(fields, status, '\t');
        got.Status = status.empty() ? -1 : std::stoi(status);
        std::getline(fields, got.Type, '\t');
        std::getline(fields, got.Length, '\t');
        std::getline(fields, got.Tag, '\t');
        std::getline(fields, got.Cache, '\t');
        got.Body = ReadFile(body);
        return got;
    }

    const testing::TemporaryFolder folder_{"kestrova-serve"};
    const fs::path& root_ = folder_.Path();
    int files_ = 0;
};

struct Label {
    std::string Query;
    std::vector<std::string> Options;  // the command's for the same label
    std::string Extension;
    std::string Type;
};

// Every setting, each format, percent-encoded UTF-8, '+' for a space, and a
// warning that still draws the label.
const std::vector<Label> GoodLabels = {
    {"symbology=20&text=ABC", {"--symbology", "20", "--text", "ABC"}, "png", "image/png"},
    {"symbology=20&text=KESTROVA-128&border-width=12&char-size=20&text-align=9&format=bmp",
     {"--symbology", "20", "--text", "KESTROVA-128", "--border-width", "12", "--char-size", "20", "--text-align", "9"},
     "bmp",
     "image/bmp"},
    {"format=gif&symbology=8&text=CODE39", {"--symbology", "8", "--text", "CODE39"}, "gif", "image/gif"},
    {"symbology=20&text=%C3%84pfel+%E2%82%AC", {"--symbology", "20", "--text", "\xC3\x84pfel \xE2\x82\xAC"}, "png",
     "image/png"},
    {"symbology=3&text=1234567890&rotate-angle=90&white-space-width=5",
     {"--symbology", "3", "--text", "1234567890", "--rotate-angle", "90", "--white-space-width", "5"},
     "png",
     "image/png"},
    {"symbology=20&text=5&prefix=No.%20&suffix=%20kg&char-size=16&text-align=9&border-width=10&output-options=4"
     "&fore-color=AA0000&back-color=%23FFFFCC&char-set=arial&format=gif",
     {"--symbology", "20", "--text", "5", "--prefix", "No. ", "--suffix", " kg", "--char-size", "16", "--text-align",
      "9", "--border-width", "10", "--output-options", "4", "--fore-color", "AA0000", "--back-color", "#FFFFCC",
      "--char-set", "arial"},
     "gif",
     "image/gif"},
    {"symbology=0&text=ABC&format=png", {"--symbology", "0", "--text", "ABC"}, "png", "image/png"},
    {"symbology=code128&text=ABC&format=svg", {"--symbology", "code128", "--text", "ABC"}, "svg", "image/svg+xml"},
    {"symbology=qrcode&text=https%3A%2F%2Fexample.com%2F%C3%A4&ec-level=Q&scale=3",
     {"--symbology", "qrcode", "--text", "https://example.com/\xC3\xA4", "--ec-level", "Q", "--scale", "3"}, "png",
     "image/png"},
    {"symbology=ean13&text=590123412345&caption&scale=2&dpi=300",
     {"--symbology", "ean13", "--text", "590123412345", "--caption", "--scale", "2", "--dpi", "300"},
     "png",
     "image/png"},
    {"symbology=code39&text=LABEL&height=30&caption=yes&format=bmp",
     {"--symbology", "code39", "--text", "LABEL", "--height", "30", "--caption"},
     "bmp",
     "image/bmp"},
};

TEST_F(ServeTest, CurlAndUrllibGetTheCommandsBytes) {
    ServerProcess server({"--threads", "2", "--io-threads", "3"});
    ASSERT_NE(server.Port(), 0) << server.Log();
    for (const Label& label : GoodLabels) {
        SCOPED_TRACE(label.Query);
        const std::string expected = ReadFile(CommandFile(label.Options, label.Extension));
        ASSERT_FALSE(expected.empty());
        const std::string url = server.Url("/label?" + label.Query);
        for (const Got& got : {Curl(url), Python(url)}) {
            EXPECT_EQ(got.Status, 200);
            EXPECT_EQ(got.Type, label.Type);
            EXPECT_EQ(got.Length, std::to_string(expected.size()));
            EXPECT_EQ(got.Cache, "public, max-age=31536000, immutable");
            EXPECT_FALSE(got.Tag.empty());
            EXPECT_TRUE(got.Body == expected) << got.Body.size() << " bytes, " << expected.size() << " expected";
        }
    }
    EXPECT_EQ(server.Stop(), 0);
}

// The command refuses these too; the answer carries its message.
const std::vector<std::pair<std::string, std::vector<std::string>>> RefusedLabels = {
    {"symbology=13&text=12AB", {"--symbology", "13", "--text", "12AB"}},
    {"symbology=20", {"--symbology", "20"}},
    {"symbology=abc&text=ABC", {"--symbology", "abc", "--text", "ABC"}},
    {"symbology=20&text=A&border-width=-1", {"--symbology", "20", "--text", "A", "--border-width", "-1"}},
    {"symbology=20&text=A&text-align=16", {"--symbology", "20", "--text", "A", "--text-align", "16"}},
    {"symbology=20&text=A&fore-color=red", {"--symbology", "20", "--text", "A", "--fore-color", "red"}},
    {"symbology=77&text=1", {"--symbology", "77", "--text", "1"}},
    {"symbology=55&text=1", {"--symbology", "55", "--text", "1"}},
    {"symbology=57&text=1", {"--symbology", "57", "--text", "1"}},
    {"symbology=20&text=%E4%B8%AD", {"--symbology", "20", "--text", "\xE4\xB8\xAD"}},
    {"symbology=20&text=%FF", {"--symbology", "20", "--text", "\xFF"}},
    {"symbology=code12&text=1", {"--symbology", "code12", "--text", "1"}},
    {"symbology=20&text=A&format=jpg", {"--symbology", "20", "--text", "A", "--format", "jpg"}},
    {"symbology=20&text=A&scale=11", {"--symbology", "20", "--text", "A", "--scale", "11"}},
    {"symbology=qr&text=A&symbol-version=41", {"--symbology", "qr", "--text", "A", "--symbol-version", "41"}},
    {"symbology=qr&text=A&ec-level=Z", {"--symbology", "qr", "--text", "A", "--ec-level", "Z"}},
};

// The command's refusal as the server words it: the query parameter's name
// for the option's, and /symbologies for the command's list.
std::string InQueryWords(std::string message) {
    for (std::size_t at = message.find("error: --"); at != std::string::npos; at = message.find("error: --", at)) {
        message.erase(at + 7, 2);
    }
    const std::string listing = "kestrova --list-symbologies";
    for (std::size_t at = message.find(listing); at != std::string::npos; at = message.find(listing, at)) {
        message.replace(at, listing.size(), "/symbologies");
    }
    return message;
}

TEST_F(ServeTest, ARefusedLabelIsA400WithTheCommandsMessage) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    for (const auto& [query, options] : RefusedLabels) {
        SCOPED_TRACE(query);
        const std::string message = InQueryWords(CommandMessage(options));
        const std::string url = server.Url("/label?" + query);
        for (const Got& got : {Curl(url), Python(url)}) {
            EXPECT_EQ(got.Status, 400);
            EXPECT_EQ(got.Type, "text/plain; charset=utf-8");
            EXPECT_EQ(got.Body, message);
        }
    }
    EXPECT_EQ(server.Stop(), 0);
}

// SIGHUP, which operators send to reload, is logged and changes nothing:
// the server answers after it, and stops as ever.
TEST_F(ServeTest, AHangUpIsLoggedAndTheServerGoesOn) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    EXPECT_EQ(Curl(server.Url("/label?symbology=code128&text=ABC")).Status, 200);
    kill(server.Pid(), SIGHUP);
    ASSERT_TRUE(server.WaitForLog("SIGHUP: nothing to reload")) << server.Log();
    kill(server.Pid(), SIGHUP);
    ASSERT_TRUE(server.WaitForLog("SIGHUP: nothing to reload", 2)) << server.Log();
    EXPECT_EQ(Curl(server.Url("/label?symbology=code128&text=ABC")).Status, 200);
    EXPECT_EQ(server.Stop(), 0);
}

// A drawn label's warnings, as the command prints them, in the query's words.
TEST_F(ServeTest, ALabelsWarningsComeAsHeaderFields) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const struct {
        std::string Query;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"symbology=107&text=A", {"warning: Symbology out of range, using Code 128"}},
        {"symbology=qrcode&text=A&layers=3&mask=2",
         {"warning: layers applies to aztec only; ignored"}},
        {"symbology=code128&text=ABC", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        const Got got = Curl(server.Url("/label?" + c.Query));
        EXPECT_EQ(got.Status, 200);
        EXPECT_EQ(got.Warnings, c.Warnings);
    }
    EXPECT_EQ(server.Stop(), 0);
}

struct Refusal {
    std::string Target;
    int Status;
    std::string Body;
};

TEST_F(ServeTest, QueriesAndPagesOfItsOwnAreRefusedWithAReason) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const std::vector<Refusal> refusals = {
        {"/label?symbology=20&text=A&colour=red", 400, "error: unknown parameter 'colour'\n"},
        {"/label?output=a.png&text=A", 400, "error: unknown parameter 'output'\n"},
        {"/label?symbology=20&text=A&text=B", 400, "error: the parameter 'text' is given twice\n"},
        // As a batch column says it: the command takes the flag without a value.
        {"/label?symbology=20&text=A&caption=maybe", 400, "error: caption: 'maybe' is not yes or no\n"},
        {"/label?symbology=20&text=A&scale=0", 400, "error: scale: '0' is not a whole number from 1 to 10\n"},
        // 80,136 by 100 pixels: more than the server draws, though the command would.
        {"/label?symbology=20&text=ABC&white-space-width=20000", 400, "error: picture too large\n"},
        // A caption that would take a tenth of a second to draw, before it is drawn.
        {"/label?symbology=20&text=ABC&char-size=600", 413,
         "error: a caption 600 pixels high (char-size times scale) is over this server's --max-caption-size 256\n"},
        {"/label?symbology=20&text=ABC&char-size=100&scale=3", 413,
         "error: a caption 300 pixels high (char-size times scale) is over this server's --max-caption-size 256\n"},
        {"/labels", 404,
         "error: no such page: /, /label, /symbologies, /openapi.json, /metrics and /healthz are served\n"},
        {"/label?text=" + std::string(5000, 'A'), 414, "error: the request target is over 4096 bytes\n"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Target.substr(0, 80));
        for (const Got& got : {Curl(server.Url(refusal.Target)), Python(server.Url(refusal.Target))}) {
            EXPECT_EQ(got.Status, refusal.Status);
            EXPECT_EQ(got.Body, refusal.Body);
        }
    }
    const Got deleted = Curl(server.Url("/label?text=A"), {"-X", "DELETE"});
    EXPECT_EQ(deleted.Status, 405);
    EXPECT_EQ(deleted.Body, "error: /label answers GET and HEAD only\n");
    EXPECT_EQ(Python(server.Url("/healthz"), "PUT").Status, 405);
    EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC&char-size=100&scale=2")).Status, 200);
    const Got posted = Curl(server.Url("/label?symbology=20&text=A"), {"--data", "text=B"});
    EXPECT_EQ(posted.Status, 413);
    EXPECT_EQ(posted.Body, "error: a request here has no body\n");
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServeTest, HeadRevalidationListAndHealth) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const std::string url = server.Url("/label?symbology=20&text=ABC");
    const Got first = Curl(url);
    ASSERT_EQ(first.Status, 200);
    EXPECT_TRUE(first.Body.starts_with(PngSignature));

    // The same query gives the same bytes under the same tag.
    const Got again = Python(url);
    EXPECT_EQ(again.Tag, first.Tag);
    EXPECT_TRUE(again.Body == first.Body);
    EXPECT_NE(Curl(server.Url("/label?symbology=20&text=ABD")).Tag, first.Tag);

    // curl -I writes the head where the body would go.
    for (const Got& head : {Curl(url, {"-I"}), Python(url, "HEAD")}) {
        EXPECT_EQ(head.Status, 200);
        EXPECT_EQ(head.Length, first.Length);
        EXPECT_EQ(head.Tag, first.Tag);
        EXPECT_EQ(head.Body.find(PngSignature), std::string::npos);
    }
    for (const std::string& field : {first.Tag, "W/" + first.Tag, "\"other\", " + first.Tag, std::string("*")}) {
        SCOPED_TRACE(field);
        for (const Got& got : {Curl(url, {"-H", "If-None-Match: " + field}),
                               Python(url, "GET", {"If-None-Match: " + field})}) {
            EXPECT_EQ(got.Status, 304);
            EXPECT_EQ(got.Tag, first.Tag);
            EXPECT_TRUE(got.Body.empty());
        }
    }
    EXPECT_EQ(Curl(url, {"-H", "If-None-Match: \"other\""}).Status, 200);

    const Got list = Python(server.Url("/symbologies"));
    EXPECT_EQ(list.Status, 200);
    EXPECT_EQ(list.Type, "application/json");
    const Ran parsed = RunProgram({"python3", "-c",
                            "import json,sys; entries = json.load(open(sys.argv[1]));"
                            "print(len(entries), *[e['name'] + ' ' + e['use'] for e in entries if e['number'] in (20, 5)])",
                            (root_ / "python.body").string()},
                           root_);
    EXPECT_EQ(parsed.Out, "106  alias of 2 (matrix-2of5) code128 encodes it\n") << parsed.Err;

    const Got health = Curl(server.Url("/healthz"));
    EXPECT_EQ(health.Status, 200);
    EXPECT_EQ(health.Body, "ok\n");
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServeTest, EightThreadsOfClientsOnKeptConnectionsGetEveryAnswerRight) {
    ServerProcess server({"--threads", "4"});
    ASSERT_NE(server.Port(), 0) << server.Log();
    std::ofstream cases(root_ / "cases.tsv");
    for (const Label& label : GoodLabels) {
        cases << "/label?" << label.Query << '\t' << CommandFile(label.Options, label.Extension) << '\n';
    }
    cases.close();
    const Ran ran = RunProgram({"python3", KESTROVA_SERVE_CLIENT, "parallel", "127.0.0.1", std::to_string(server.Port()),
                         "8", "500", (root_ / "cases.tsv").string()},
                        root_);
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_EQ(ran.Out, "answers 4000 wrong 0\n");
    EXPECT_EQ(server.Stop(), 0);

    // One log line per answer, each with its status and size.
    std::istringstream lines(server.Log());
    std::string line;
    int answered = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("GET /label?") && line.find(" 200 ") != std::string::npos) ++answered;
    }
    EXPECT_EQ(answered, 4000);
}

TEST_F(ServeTest, AHalfSentRequestHoldsNoOneElseAndEndsIn408) {
    ServerProcess server({"--threads", "1", "--timeout", "2"});
    ASSERT_NE(server.Port(), 0) << server.Log();
    RawConnection stalled(server.Port());
    ASSERT_TRUE(stalled.Connected());
    stalled.Send("GET /label?symbology=20&te");
    {
        RawConnection vanished(server.Port());
        vanished.Send("GET /label?sym");
    }

    for (int i = 0; i < 5; ++i) EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC")).Status, 200);
    const std::string answer = stalled.ReadToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_EQ(server.Stop(), 0);
    // The others were answered while the stalled client still held its
    // connection, not after it was cut off.
    const std::string log = server.Log();
    EXPECT_LT(log.rfind("GET /label?symbology=20&text=ABC 200 "), log.find(" 408 ")) << log;
}

TEST_F(ServeTest, HeadersThatNeverEndAreCutOffAt431) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    RawConnection flood(server.Port());
    std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    while (head.size() < 40 * 1024) head += "X-Filler: " + std::string(100, 'x') + "\r\n";
    flood.Send(head);
    const std::string answer = flood.ReadToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << answer.substr(0, 200);
    // One field of 40,000 bytes is too large a head too, not too long a target.
    RawConnection big(server.Port());
    big.Send("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n");
    const std::string bigAnswer = big.ReadToEnd();
    EXPECT_TRUE(bigAnswer.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << bigAnswer.substr(0, 200);
    // An HTTP/1.1 request without its Host, or with two, is refused.
    for (const std::string hosts : {"", "Host: x\r\nHost: y\r\n"}) {
        RawConnection client(server.Port());
        client.Send("GET /healthz HTTP/1.1\r\n" + hosts + "\r\n");
        const std::string refused = client.ReadToEnd();
        EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 ")) << refused.substr(0, 200);
        EXPECT_NE(refused.find("error: an HTTP/1.1 request has one Host field"), std::string::npos);
    }
    // Empty lines before a request line are ignored, before the first
    // request and between two; other bytes there are still refused.
    RawConnection leading(server.Port());
    leading.Send("\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n"
                 "Connection: close\r\n\r\n");
    const std::string both = leading.ReadToEnd();
    EXPECT_TRUE(both.starts_with("HTTP/1.1 200 OK\r\n")) << both.substr(0, 200);
    EXPECT_NE(both.find("HTTP/1.1 200 OK\r\n", 10), std::string::npos) << both;
    RawConnection garbage(server.Port());
    garbage.Send("\r\nxx\r\n\r\n");
    EXPECT_TRUE(garbage.ReadToEnd().starts_with("HTTP/1.1 400 "));
    // A target too long stays 414.
    RawConnection longTarget(server.Port());
    longTarget.Send("GET /label?text=" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string targetAnswer = longTarget.ReadToEnd();
    EXPECT_TRUE(targetAnswer.starts_with("HTTP/1.1 414 ")) << targetAnswer.substr(0, 200);
    EXPECT_EQ(server.Stop(), 0);
}

// 8 million pixels: a BMP of 24 MB, more than the loopback's socket buffers
// hold, so that a client that does not read keeps its answer in progress.
const std::string LargeLabel = "/label?symbology=20&text=ABC&white-space-width=20000&format=bmp";
const std::vector<std::string> LargeLabelsAllowed = {"--max-pixels", "16000000"};

// Every answer past 4 KiB counts against the bytes waiting for their
// readers: a BMP of some 30 KB is refused under a budget smaller than it,
// while a small answer, such as a refusal, always goes.
TEST_F(ServeTest, MiddlingAnswersCountAgainstTheUnsentBudget) {
    ServerProcess server({"--max-unsent-bytes", "5000"});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const Got bmp = Curl(server.Url("/label?symbology=20&text=ABC&format=bmp"));
    EXPECT_EQ(bmp.Status, 503);
    EXPECT_EQ(bmp.Body, "error: too many answers are waiting for their clients; try again later\n");
    EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC&format=svg")).Status, 200);
    EXPECT_EQ(Curl(server.Url("/healthz")).Status, 200);
    EXPECT_EQ(server.Stop(), 0);
}

// A client that reads a large answer slowly, taking longer than the send
// timeout for the whole but never pausing that long, gets all of it.
TEST_F(ServeTest, ASlowReaderOfALargeAnswerIsServedWhole) {
    std::vector<std::string> options = {"--send-timeout", "1"};
    options.insert(options.end(), LargeLabelsAllowed.begin(), LargeLabelsAllowed.end());
    ServerProcess server(options);
    ASSERT_NE(server.Port(), 0) << server.Log();
    RawConnection slow(server.Port());
    slow.Send("GET " + LargeLabel + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto started = std::chrono::steady_clock::now();
    // 4 KiB reads, 20 ms after every 64 of them: 12.5 MB/s, two seconds for the 24 MB.
    const std::string answer = slow.ReadToEndSlowly(std::chrono::milliseconds(20), 64);
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 200);
    const std::size_t headEnd = answer.find("\r\n\r\n");
    const std::size_t length = std::stoul(answer.substr(answer.find("Content-Length: ") + 16));
    EXPECT_EQ(answer.size() - headEnd - 4, length);
    EXPECT_EQ(server.Stop(), 0);
}

std::string Request(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST_F(ServeTest, AtTheLimitIdleConnectionsGiveWayAndNewOnesWaitForBusyOnes) {
    std::vector<std::string> options = {"--max-connections", "2", "--timeout", "30"};
    options.insert(options.end(), LargeLabelsAllowed.begin(), LargeLabelsAllowed.end());
    ServerProcess server(options);
    ASSERT_NE(server.Port(), 0) << server.Log();
    // The log line of an answer shows that the server holds its connection idle.
    int answered = 0;
    const auto idle = [&](RawConnection& held) {
        held.Send(Request("/healthz"));
        EXPECT_TRUE(held.ReadAnswer().starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(server.WaitForLog("GET /healthz 200 ", ++answered));
    };
    RawConnection first(server.Port()), second(server.Port());
    idle(first);
    idle(second);
    // A third takes the place of the one idle longest, which is closed.
    RawConnection third(server.Port());
    idle(third);
    EXPECT_EQ(first.ReadToEnd(), "") << server.Log();
    // Two clients that take no more than the head of a large answer keep
    // both places busy: a new connection then waits, unanswered, until one
    // of them ends.
    auto busy = std::make_unique<RawConnection>(server.Port());
    RawConnection alsoBusy(server.Port());
    for (RawConnection* held : {busy.get(), &alsoBusy}) {
        held->Send(Request(LargeLabel));
        const std::string head = held->ReadHead();
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head.substr(0, 300) << server.Log();
    }
    EXPECT_EQ(second.ReadToEnd(), "");
    RawConnection later(server.Port());
    later.Send(Request("/healthz"));
    EXPECT_TRUE(later.QuietFor(std::chrono::milliseconds(500)));
    busy.reset();
    EXPECT_TRUE(later.ReadAnswer().starts_with("HTTP/1.1 200 OK\r\n")) << server.Log();
    EXPECT_EQ(server.Stop(), 0);
}

// Silent sockets and ones that send a head a little at a time, many more
// than the limit, never keep out a client that sends its request.
TEST_F(ServeTest, SilentAndSlowSocketsNeverLockOutARequest) {
    ServerProcess server({"--max-connections", "16", "--timeout", "30"});
    ASSERT_NE(server.Port(), 0) << server.Log();
    std::vector<std::unique_ptr<RawConnection>> hostile;
    for (int i = 0; i < 200; ++i) {
        hostile.push_back(std::make_unique<RawConnection>(server.Port()));
        ASSERT_TRUE(hostile.back()->Connected());
        if (i % 2 == 1) hostile.back()->Send("GET /label?symbology=20&text=A HTTP/1.1\r\nX-Slow: ");
        if (i % 50 == 0) {
            EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC")).Status, 200);
        }
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC")).Status, 200);
    hostile.clear();
    EXPECT_EQ(server.Stop(), 0);
}

// Bytes that are no HTTP/1.1 request, or one whose end cannot be known, get
// one answer and the connection's end: what follows them is never read as a
// request of its own.
TEST_F(ServeTest, AMalformedOrAmbiguousHeadGetsOneAnswerAndTheEnd) {
    struct Case {
        std::string Head;
        std::string StatusLine;
    };
    const Case cases[] = {
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {std::string("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Zero: a") + '\0' + "b\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /healthz?\x1B[2J HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"BREW /healthz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\n"},
    };
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Head.substr(0, 60));
        RawConnection client(server.Port());
        client.Send(c.Head + Request("/healthz"));
        const std::string answer = client.ReadToEnd();
        EXPECT_TRUE(answer.starts_with(c.StatusLine)) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << answer;
    }
    EXPECT_EQ(Curl(server.Url("/healthz"), {"-X", "BREW"}).Body, "error: BREW is not a method this server knows\n");
    // The target's limit: 4,096 bytes are read, one more is refused.
    for (const std::size_t length : {std::size_t{4096}, std::size_t{4097}}) {
        const std::string target = "/healthz?" + std::string(length - 9, 'a');
        RawConnection client(server.Port());
        client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(client.ReadToEnd().starts_with(length == 4096 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 414 URI Too Long\r\n"))
            << length;
    }
    EXPECT_EQ(server.Stop(), 0);
}

// Labels are small: a range, one or many, is answered with the whole picture.
TEST_F(ServeTest, RangesGetTheWholePicture) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const std::string url = server.Url("/label?symbology=20&text=ABC");
    const Got whole = Curl(url);
    for (const std::string ranges : {"bytes=0-10", "bytes=0-,0-,0-,0-", "bytes=-5"}) {
        const Got got = Curl(url, {"-H", "Range: " + ranges});
        EXPECT_EQ(got.Status, 200) << ranges;
        EXPECT_TRUE(got.Body == whole.Body) << ranges;
    }
    EXPECT_EQ(server.Stop(), 0);
}

// A client that does not read holds an answer until the timeout, and the log
// says how much of it went; answers waiting for such clients have a budget,
// past which a new large one is refused.
TEST_F(ServeTest, AnswersNobodyReadsAreCutOffLoggedAndBudgeted) {
    std::vector<std::string> options = {"--timeout", "6", "--max-unsent-bytes", "30000000"};
    options.insert(options.end(), LargeLabelsAllowed.begin(), LargeLabelsAllowed.end());
    ServerProcess server(options);
    ASSERT_NE(server.Port(), 0) << server.Log();
    RawConnection stalled(server.Port()), refused(server.Port());
    stalled.Send(Request(LargeLabel));
    EXPECT_TRUE(stalled.ReadHead().starts_with("HTTP/1.1 200 OK\r\n"));
    refused.Send(Request(LargeLabel));
    EXPECT_TRUE(refused.ReadToEnd().starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
    ASSERT_TRUE(server.WaitForLog(" cut off after ")) << server.Log();
    const std::string log = server.Log();
    const std::size_t line = log.rfind('\n', log.find(" cut off after "));
    EXPECT_NE(log.find("GET " + LargeLabel + " 200 ", line), std::string::npos) << log;
    // With the stalled answer gone, the budget has room again.
    RawConnection later(server.Port());
    later.Send(Request(LargeLabel));
    EXPECT_TRUE(later.ReadHead().starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServeTest, AStopSignalLetsTheRequestInProgressFinishThenExitsZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServerProcess server({"--timeout", "60"});
        ASSERT_NE(server.Port(), 0) << server.Log();
        // A first answer on each shows that the server holds the connections.
        RawConnection idle(server.Port()), busy(server.Port()), half(server.Port());
        for (RawConnection* held : {&idle, &busy, &half}) {
            held->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_TRUE(held->ReadAnswer().starts_with("HTTP/1.1 200 OK\r\n"));
        }
        busy.Send("GET /label?symbology=20&text=ABC HTTP/1.1\r\nHost: x\r\n");
        half.Send("GET /healthz HTTP/1.1\r\nHo");
        const int port = server.Port();
        std::thread stopper([&] { EXPECT_EQ(server.Stop(signal), 0); });
        ASSERT_TRUE(server.WaitForLog("stopping"));
        busy.Send("\r\n");
        const std::string answer = busy.ReadToEnd();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
        EXPECT_NE(answer.find(PngSignature), std::string::npos);
        EXPECT_EQ(idle.ReadToEnd(), "");
        // A head that does not arrive whole within a moment is not waited for
        // to the timeout.
        EXPECT_TRUE(half.ReadToEnd().starts_with("HTTP/1.1 408 Request Timeout\r\n"));
        stopper.join();
        EXPECT_NE(server.Log().find("kestrova: stopped\n"), std::string::npos);
        EXPECT_FALSE(RawConnection(port).Connected());
    }
}

TEST_F(ServeTest, TheAccessLogShowsBytesOutsideAsciiEscaped) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    RawConnection client(server.Port());
    client.Send("GET /healthz?\\x\xC2\x9B HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(client.ReadToEnd().starts_with("HTTP/1.1 200 OK\r\n"));
    // Control bytes are refused before the log sees a target.
    RawConnection controls(server.Port());
    controls.Send("GET /healthz?\x1B[2J\x07 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(controls.ReadToEnd().starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    EXPECT_NE(log.find("GET /healthz?\\x5Cx\\xC2\\x9B 200 3 "), std::string::npos) << log;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F; }),
              0);
}

// The page where a person tries labels works as a plain GET form: the label
// it shows, its URL and its command line draw the same bytes, and a refused
// text shows the server's reason under the field.
TEST_F(ServeTest, TheLabelPageShowsTheLabelItsUrlAndCommandOrTheRefusal) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const Got empty = Curl(server.Url("/"));
    EXPECT_EQ(empty.Status, 200);
    EXPECT_EQ(empty.Type, "text/html; charset=utf-8");
    for (const std::string field : {"name=\"symbology\"", "name=\"text\"", "name=\"scale\"", "name=\"caption\"",
                                    "name=\"ec-level\"", "<option selected>code128</option>", "<form id=\"form\" method=\"get\""}) {
        EXPECT_NE(empty.Body.find(field), std::string::npos) << field;
    }
    EXPECT_EQ(empty.Body.find("http://"), std::string::npos) << "the page loads nothing from elsewhere";

    const Got refused = Curl(server.Url("/?symbology=ean13&text=12AB"));
    EXPECT_NE(refused.Body.find("<span id=\"message\" role=\"alert\">error: invalid characters in data"), std::string::npos)
        << refused.Body;

    const Got shown = Curl(server.Url("/?symbology=code128&text=Hi+%3Cthere%3E&caption=yes&format=gif"));
    const std::string source = "src=\"/label?symbology=code128&amp;text=Hi%20%3Cthere%3E&amp;caption=yes&amp;format=gif\"";
    EXPECT_NE(shown.Body.find(source), std::string::npos) << shown.Body;
    const std::string command = "<code id=\"command\">kestrova --symbology code128 --text &#39;Hi &lt;there&gt;&#39; "
                                "--caption --format gif label.gif</code>";
    EXPECT_NE(shown.Body.find(command), std::string::npos) << shown.Body;
    const Got label = Curl(server.Url("/label?symbology=code128&text=Hi%20%3Cthere%3E&caption=yes&format=gif"));
    EXPECT_EQ(label.Status, 200);
    EXPECT_TRUE(label.Body == ReadFile(CommandFile({"--symbology", "code128", "--text", "Hi <there>", "--caption",
                                                     "--format", "gif"}, "gif")));
    EXPECT_EQ(server.Stop(), 0);
}

// The same page in a real browser (headless Chromium through Selenium): a
// typed text shows its label, whose URL gives the command's bytes, and a
// refused one shows the server's message under the field.
TEST_F(ServeTest, TheLabelPageWorksInABrowser) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    // Debian's Selenium belongs to Debian's Python.
    const Ran ran = RunProgram({"/usr/bin/python3", KESTROVA_SERVE_BROWSER, server.Url("")}, root_);
    ASSERT_EQ(ran.Status, 0) << ran.Err;
    std::map<std::string, std::string> offered;
    std::istringstream lines(ran.Out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) offered[line.substr(0, tab)] = line.substr(tab + 1);
    }
    EXPECT_EQ(offered["url"], server.Url("/label?symbology=code128&text=KESTROVA-42")) << ran.Out;
    EXPECT_EQ(offered["command"], "kestrova --symbology code128 --text KESTROVA-42 label.png");
    const Got label = Curl(offered["url"]);
    EXPECT_EQ(label.Status, 200);
    EXPECT_TRUE(label.Body == ReadFile(CommandFile({"--symbology", "code128", "--text", "KESTROVA-42"}, "png")));
    std::string refusal = Curl(server.Url("/label?symbology=ean13&text=12AB")).Body;
    while (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
    for (std::size_t at = refusal.find('\n'); at != std::string::npos; at = refusal.find('\n', at)) refusal.replace(at, 1, "\\n");
    EXPECT_EQ(offered["message"], refusal);
    EXPECT_EQ(offered["hidden"], "True");
    EXPECT_EQ(server.Stop(), 0);
}

// The API's description lists every setting that /label takes, by the names
// the command's --help gives, and is valid JSON.
TEST_F(ServeTest, TheOpenApiDescriptionListsEverySetting) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const Got described = Curl(server.Url("/openapi.json"));
    EXPECT_EQ(described.Status, 200);
    EXPECT_EQ(described.Type, "application/json");
    std::ofstream(root_ / "openapi.json") << described.Body;
    const Ran parsed = RunProgram({"python3", "-c",
                                   "import json,sys; d = json.load(open(sys.argv[1])); assert d['openapi'] == '3.1.0';"
                                   "print(*sorted(p['name'] for p in d['paths']['/label']['get']['parameters']));"
                                   "print(*sorted(d['paths']));"
                                   "s = {p['name']: p['schema'] for p in d['paths']['/label']['get']['parameters']};"
                                   "print(*(sorted(s[n].items()) for n in sys.argv[2:]), sep='\\n')",
                                   (root_ / "openapi.json").string(), "scale", "dpi", "white-space-width",
                                   "symbol-version", "caption", "eci", "fore-color", "text"},
                                  root_);
    ASSERT_EQ(parsed.Status, 0) << parsed.Err;
    // The command's label options: every long option of --help but its own.
    const Ran help = RunProgram({KESTROVA_COMMAND, "--help"}, root_);
    std::vector<std::string> names;
    std::istringstream lines(help.Out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  --")) continue;
        const std::string name = line.substr(4, line.find(' ', 4) - 4);
        const bool batchOnly = name == "batch" || name == "jobs" || name == "shard" || name == "skip-existing" || name == "output-dir" ||
                               name == "sheet" || name == "sheet-file" || name == "delimiter";
        const bool commandOnly = name == "version" || name == "print-rows" || name == "list-symbologies" || name == "text-file" ||
                                 name == "print-element-strings";
        if (!commandOnly && !batchOnly) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::string expected;
    for (const std::string& name : names) expected += (expected.empty() ? "" : " ") + name;
    EXPECT_GT(names.size(), 20u);
    // Ranges and defaults are the ones the command checks and takes.
    EXPECT_EQ(parsed.Out, expected + "\n/healthz /label /metrics /symbologies\n" +
                              "[('default', 1), ('maximum', 10), ('minimum', 1), ('type', 'integer')]\n"
                              "[('default', 96), ('maximum', 100000), ('minimum', 1), ('type', 'integer')]\n"
                              "[('default', 20), ('maximum', 32767), ('minimum', 0), ('type', 'integer')]\n"
                              "[('maximum', 40), ('minimum', 1), ('type', 'integer')]\n"
                              "[('default', 'no'), ('enum', ['yes', 'no', '']), ('type', 'string')]\n"
                              "[('default', 'yes'), ('enum', ['yes', 'no', '']), ('type', 'string')]\n"
                              "[('default', '000000'), ('pattern', '^[0-9A-Fa-f]{6}$'), ('type', 'string')]\n"
                              "[('default', ''), ('type', 'string')]\n");
    EXPECT_EQ(server.Stop(), 0);
}

// One sample of the exposition: its name with its labels, and its value.
std::map<std::string, double> Samples(const std::string& text) {
    std::map<std::string, double> samples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
        const std::size_t space = line.rfind(' ');
        EXPECT_NE(space, std::string::npos) << line;
        const std::string key = line.substr(0, space);
        // A metric name, and labels as name="value" pairs in braces.
        const std::size_t brace = key.find('{');
        const std::string name = key.substr(0, brace);
        EXPECT_FALSE(name.empty()) << line;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
            << line;
        if (brace != std::string::npos) {
            EXPECT_TRUE(key.ends_with("\"}") && key.find("=\"", brace) != std::string::npos) << line;
        }
        std::size_t used = 0;
        samples[key] = std::stod(line.substr(space + 1), &used);
        EXPECT_EQ(used, line.size() - space - 1) << line;
    }
    return samples;
}

TEST_F(ServeTest, MetricsParseAndMoveWithTheRequests) {
    ServerProcess server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    const Got before = Curl(server.Url("/metrics"));
    EXPECT_EQ(before.Status, 200);
    EXPECT_TRUE(before.Type.starts_with("text/plain; version=0.0.4")) << before.Type;
    const auto first = Samples(before.Body);
    EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC&format=svg")).Status, 200);
    EXPECT_EQ(Curl(server.Url("/label?symbology=20&text=ABC&scale=0")).Status, 400);
    // A number out of range draws Code 128, and is counted so.
    EXPECT_EQ(Curl(server.Url("/label?symbology=30000&text=ABC&format=svg")).Status, 200);
    auto second = Samples(Curl(server.Url("/metrics")).Body);
    const auto moved = [&](const std::string& key) {
        const auto was = first.find(key);
        return second[key] - (was == first.end() ? 0 : was->second);
    };
    EXPECT_EQ(moved("kestrova_requests_total{path=\"/label\",status=\"200\"}"), 2);
    EXPECT_EQ(moved("kestrova_requests_total{path=\"/label\",status=\"400\"}"), 1);
    EXPECT_EQ(moved("kestrova_requests_total{path=\"/metrics\",status=\"200\"}"), 1);
    EXPECT_EQ(moved("kestrova_labels_total{symbology=\"code128\",format=\"svg\"}"), 2);
    EXPECT_EQ(moved("kestrova_request_duration_seconds_count"), 4);
    EXPECT_EQ(second["kestrova_request_duration_seconds_bucket{le=\"+Inf\"}"], second["kestrova_request_duration_seconds_count"]);
    EXPECT_GT(moved("kestrova_sent_bytes_total"), 100);
    EXPECT_GE(second["kestrova_connections_open"], 1);
    EXPECT_EQ(second["kestrova_worker_queue_length"], 0);
    EXPECT_EQ(server.Stop(), 0);
}

// With --allow-origin, pages of that origin may fetch labels and the list;
// without it, nothing changes.
TEST_F(ServeTest, CrossOriginAnswersOnlyForTheOriginsAllowed) {
    const auto header = [](const std::string& answer, const std::string& name) {
        const std::size_t at = answer.find("\r\n" + name + ": ");
        if (at == std::string::npos) return std::string("<none>");
        const std::size_t start = at + name.size() + 4;
        return answer.substr(start, answer.find("\r\n", start) - start);
    };
    const auto ask = [](int port, const std::string& head) {
        RawConnection client(port);
        client.Send(head + "Host: x\r\nConnection: close\r\n\r\n");
        return client.ReadToEnd();
    };
    ServerProcess allowing({"--allow-origin", "https://shop.example", "--allow-origin", "https://other.example"});
    ServerProcess plain({});
    ASSERT_NE(allowing.Port(), 0) << allowing.Log();
    ASSERT_NE(plain.Port(), 0) << plain.Log();
    for (const std::string target : {"/label?symbology=20&text=A", "/label?symbology=20&text=A&scale=0", "/symbologies"}) {
        SCOPED_TRACE(target);
        const std::string shop = ask(allowing.Port(), "GET " + target + " HTTP/1.1\r\nOrigin: https://shop.example\r\n");
        EXPECT_EQ(header(shop, "Access-Control-Allow-Origin"), "https://shop.example");
        EXPECT_EQ(header(shop, "Vary"), "Origin");
        const std::string evil = ask(allowing.Port(), "GET " + target + " HTTP/1.1\r\nOrigin: https://evil.example\r\n");
        EXPECT_EQ(header(evil, "Access-Control-Allow-Origin"), "<none>");
        // Every answer of a server that allows some origins varies with the Origin,
        // so that a shared cache never gives the shop another origin's copy.
        EXPECT_EQ(header(evil, "Vary"), "Origin");
        EXPECT_EQ(header(ask(allowing.Port(), "GET " + target + " HTTP/1.1\r\n"), "Vary"), "Origin");
        EXPECT_EQ(header(ask(plain.Port(), "GET " + target + " HTTP/1.1\r\nOrigin: https://shop.example\r\n"),
                         "Access-Control-Allow-Origin"),
                  "<none>");
    }
    const std::string preflight = "OPTIONS /label?symbology=20&text=A HTTP/1.1\r\nOrigin: https://shop.example\r\n"
                                  "Access-Control-Request-Method: GET\r\n";
    const std::string allowed = ask(allowing.Port(), preflight);
    EXPECT_TRUE(allowed.starts_with("HTTP/1.1 204 No Content\r\n")) << allowed;
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Origin"), "https://shop.example");
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Methods"), "GET, HEAD");
    EXPECT_TRUE(ask(plain.Port(), preflight).starts_with("HTTP/1.1 405 Method Not Allowed\r\n"));
    // The health page is for the site's own monitoring, never for pages.
    EXPECT_EQ(header(ask(allowing.Port(), "GET /healthz HTTP/1.1\r\nOrigin: https://shop.example\r\n"),
                     "Access-Control-Allow-Origin"),
              "<none>");
    EXPECT_EQ(allowing.Stop(), 0);
    EXPECT_EQ(plain.Stop(), 0);
}

TEST_F(ServeTest, UsageErrorsAndAnAddressInUse) {
    struct Case {
        std::vector<std::string> Options;
        int Status;
        std::string Message;
    };
    ServerProcess running({});
    ASSERT_NE(running.Port(), 0) << running.Log();
    const std::string taken = "127.0.0.1:" + std::to_string(running.Port());
    for (const Case& c : {
             Case{{"--threads", "0"}, 2, "kestrova: error: --threads: Value 0 not in range 1 to 1024\n"},
             Case{{"--io-threads", "65"}, 2, "kestrova: error: --io-threads: Value 65 not in range 1 to 64\n"},
             Case{{"--listen", "8080"}, 2,
                  "kestrova: error: --listen: '8080' is not ADDRESS:PORT with a numeric IPv4 address, an IPv6 address "
                  "in brackets, or localhost\n"},
             Case{{"--listen", "example.com:80"}, 2,
                  "kestrova: error: --listen: 'example.com:80' is not ADDRESS:PORT with a numeric IPv4 address, an "
                  "IPv6 address in brackets, or localhost\n"},
             Case{{"--text", "ABC"}, 2, "kestrova: error: The following arguments were not expected: ABC --text\n"},
             Case{{"--listen", taken}, 1, "kestrova: error: cannot listen on " + taken + ": Address already in use\n"},
         }) {
        std::vector<std::string> args = {KESTROVA_COMMAND, "serve"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const Ran ran = RunProgram(args, root_);
        EXPECT_EQ(ran.Status, c.Status) << c.Options.back();
        EXPECT_EQ(ran.Err.substr(0, ran.Err.find('\n') + 1), c.Message);
    }
    EXPECT_EQ(running.Stop(), 0);
}

}  // namespace
}  // namespace kestrova
