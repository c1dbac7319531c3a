// kestrova serve against a peer in the same run: requests per second, the
// median and 99th-percentile latency, and the server's requests per second
// for each core it kept busy, for a Code 128 PNG label over kept
// connections, at 1 and 8 client threads. The peer is node's http module
// serving bwip-js's PNG of the same label (bench/bwip_peer.js). Captioned
// labels, at 8 client threads, on servers of one worker and of eight, show
// whether captions are drawn on every worker at once.
//
// scripts/bench-serve builds both and runs this; by hand it needs
// KESTROVA_COMMAND (the kestrova binary) and KESTROVA_PEER (the peer script,
// with bwip-js on NODE_PATH). Extra arguments go to Google Benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A free loopback port, as the kernel hands one out.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// One kept connection to a server on the loopback, made again when the
// server ends it.
class Client {
public:
    explicit Client(int port) : port_(port) {}

    // The answer to a GET of target, or nothing when none came.
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> Get(const std::string& target) {
        namespace http = boost::beast::http;
        for (int attempt = 0; attempt < 2; ++attempt) {
            boost::system::error_code error;
            if (!socket_.is_open()) {
                socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)}, error);
                if (error) return std::nullopt;
                buffer_.clear();
            }
            http::request<http::empty_body> request{http::verb::get, target, 11};
            request.set(http::field::host, "127.0.0.1");
            http::write(socket_, request, error);
            http::response<http::string_body> answer;
            if (!error) http::read(socket_, buffer_, answer, error);
            if (error) {
                socket_.close(error);
                continue;
            }
            if (!answer.keep_alive()) socket_.close(error);
            return answer;
        }
        return std::nullopt;
    }

private:
    int port_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_{io_};
    boost::beast::flat_buffer buffer_;
};

// A server process with its output discarded, so that writing its access
// log costs it what it costs in production and nothing here.
class ServerProcess {
public:
    ServerProcess(std::string name, std::vector<std::string> args, int port) : name_(std::move(name)), port_(port) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~ServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // Waits until it answers the label once.
    bool Ready(const std::string& target) const {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && Clock::now() < until) {
            Client client(port_);
            if (const auto answer = client.Get(target); answer && answer->result_int() == 200) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A line of /proc/PID/status as a number: its resident memory in kB.
    long ResidentKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
        }
        return -1;
    }

    long Threads() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Threads:")) return std::stol(line.substr(8));
        }
        return -1;
    }

    // The processor time the process has used, all its threads together.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command name, which ends with the last ')'.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stoull(field);
            if (i == 15) system = std::stoull(field);
        }
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    const std::string& Name() const { return name_; }
    int Port() const { return port_; }

private:
    std::string name_;
    int port_;
    pid_t pid_ = -1;
};

// The label of request i: Code 128, thirteen characters, as a parcel number
// would be, so that no answer is a copy of the one before.
std::string Target(const ServerProcess& server, unsigned i) {
    char text[16];
    std::snprintf(text, sizeof text, "PARCEL-%06u", i % 1000000);
    if (server.Name().starts_with("kestrova-caption")) return std::string("/label?symbology=20&caption&text=") + text;
    if (server.Name().starts_with("kestrova")) return std::string("/label?symbology=20&text=") + text;
    return std::string("/label?text=") + text;
}

// Sockets that hold connections without a request while a soak runs: half
// silent, half sending a head that never ends. The ones the server closes
// are opened again, so that their number stays.
class HostileSockets {
public:
    HostileSockets(int port, std::size_t count) : port_(port), sockets_(count, -1) {
        for (std::size_t i = 0; i < sockets_.size(); ++i) sockets_[i] = Open(i % 2 == 1);
        keeper_ = std::thread([this] { Keep(); });
    }
    ~HostileSockets() {
        stopping_ = true;
        keeper_.join();
        for (const int socket : sockets_) {
            if (socket >= 0) close(socket);
        }
    }
    HostileSockets(const HostileSockets&) = delete;
    HostileSockets& operator=(const HostileSockets&) = delete;

private:
    void Keep() {
        while (!stopping_) {
            for (std::size_t i = 0; i < sockets_.size(); ++i) {
                int& socket = sockets_[i];
                pollfd ended{socket, POLLIN, 0};
                if (socket >= 0 && poll(&ended, 1, 0) > 0) {
                    close(socket);
                    socket = -1;
                }
                if (socket < 0) socket = Open(i % 2 == 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    int Open(bool slow) const {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(socket);
            return -1;
        }
        constexpr std::string_view head = "GET /label?symbology=20&text=A HTTP/1.1\r\nX-Slow: ";
        if (slow) send(socket, head.data(), head.size(), MSG_NOSIGNAL);
        return socket;
    }

    int port_;
    std::vector<int> sockets_;
    std::atomic<bool> stopping_{false};
    std::thread keeper_;
};

// The soak runs beside 500 hostile sockets; one client beside 2,000 (1,000
// silent, 1,000 slow), against the default connection limit of 256, shows
// that idle and slow sockets give way to a request.
std::size_t HostileSocketsOf(const ServerProcess& server) {
    if (server.Name() == "kestrova-soak") return 500;
    if (server.Name() == "kestrova-beside-2000-hostile-sockets") return 2000;
    return 0;
}

// What the threads of one run gather for thread 0 to report.
struct RunShared {
    std::mutex mutex;
    std::vector<double> latencies;  // microseconds
    std::optional<std::barrier<>> done;
    double cpuAtStart = 0;
    Clock::time_point start;
    std::unique_ptr<HostileSockets> hostile;
    long residentKbBefore = 0, threadsBefore = 0;
};
RunShared shared;

void BM_Label(benchmark::State& state, const ServerProcess* server) {
    if (state.thread_index() == 0) {
        shared.latencies.clear();
        shared.done.emplace(state.threads());
        shared.cpuAtStart = server->CpuSeconds();
        shared.start = Clock::now();
        if (const std::size_t hostile = HostileSocketsOf(*server)) {
            shared.residentKbBefore = server->ResidentKb();
            shared.threadsBefore = server->Threads();
            shared.hostile = std::make_unique<HostileSockets>(server->Port(), hostile);
        }
    }
    Client client(server->Port());
    std::vector<double> latencies;
    unsigned i = static_cast<unsigned>(state.thread_index()) * 100000;
    for (auto _ : state) {
        const auto sent = Clock::now();
        const auto answer = client.Get(Target(*server, i++));
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (!answer || answer->result_int() != 200 || answer->body().compare(0, 4, "\x89PNG") != 0) {
            state.SkipWithError("a label was not answered");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    {
        const std::lock_guard lock(shared.mutex);
        shared.latencies.insert(shared.latencies.end(), latencies.begin(), latencies.end());
    }
    shared.done->arrive_and_wait();
    if (state.thread_index() != 0 || shared.latencies.empty()) return;

    const double seconds = std::chrono::duration<double>(Clock::now() - shared.start).count();
    const double cpu = server->CpuSeconds() - shared.cpuAtStart;
    std::vector<double>& all = shared.latencies;
    const auto percentile = [&all](double share) {
        const auto at = all.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(all.size() - 1));
        std::nth_element(all.begin(), at, all.end());
        return *at;
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["server_cores"] = cpu / seconds;
    state.counters["per_core_per_s"] = cpu > 0 ? static_cast<double>(all.size()) / cpu : 0;
    if (shared.hostile) {
        const long threadsDuring = server->Threads();
        shared.hostile.reset();
        // A moment for the closed sockets' connections to end.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.counters["rss_before_kb"] = static_cast<double>(shared.residentKbBefore);
        state.counters["rss_after_kb"] = static_cast<double>(server->ResidentKb());
        state.counters["threads_before"] = static_cast<double>(shared.threadsBefore);
        state.counters["threads_during"] = static_cast<double>(threadsDuring);
        state.counters["threads_after"] = static_cast<double>(server->Threads());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = std::getenv("KESTROVA_COMMAND");
    const char* peer = std::getenv("KESTROVA_PEER");
    if (command == nullptr || peer == nullptr) {
        std::cerr << "serve_bench: set KESTROVA_COMMAND to the kestrova binary and KESTROVA_PEER to bwip_peer.js\n";
        return 2;
    }
    const int kestrovaPort = FreePort();
    const ServerProcess kestrova("kestrova",
                                 {command, "serve", "--listen", "127.0.0.1:" + std::to_string(kestrovaPort)},
                                 kestrovaPort);
    // Captioned labels drawn by one worker and by eight: the eight should
    // draw them about eight times as fast, sharing no lock.
    const int oneWorkerPort = FreePort();
    const ServerProcess oneWorker("kestrova-caption-1-worker",
                                  {command, "serve", "--threads", "1", "--listen", "127.0.0.1:" + std::to_string(oneWorkerPort)},
                                  oneWorkerPort);
    const int eightWorkersPort = FreePort();
    const ServerProcess eightWorkers(
        "kestrova-caption-8-workers",
        {command, "serve", "--threads", "8", "--listen", "127.0.0.1:" + std::to_string(eightWorkersPort)}, eightWorkersPort);
    // A soak: 1 M labels from 8 clients while 500 hostile sockets stay open.
    const int soakPort = FreePort();
    const ServerProcess soak("kestrova-soak",
                             {command, "serve", "--max-connections", "1024", "--listen",
                              "127.0.0.1:" + std::to_string(soakPort)},
                             soakPort);
    const int hostilePort = FreePort();
    const ServerProcess hostile("kestrova-beside-2000-hostile-sockets",
                                {command, "serve", "--listen", "127.0.0.1:" + std::to_string(hostilePort)}, hostilePort);
    const int peerPort = FreePort();
    const ServerProcess bwip("bwip-js", {"node", peer, std::to_string(peerPort)}, peerPort);
    for (const ServerProcess* server : {&kestrova, &oneWorker, &eightWorkers, &soak, &hostile, &bwip}) {
        if (!server->Ready(Target(*server, 0))) {
            std::cerr << "serve_bench: " << server->Name() << " does not answer\n";
            return 1;
        }
        if (server == &soak) {
            benchmark::RegisterBenchmark("BM_Soak/kestrova", BM_Label, server)
                ->Threads(8)
                ->Iterations(125000)
                ->UseRealTime();
            continue;
        }
        if (server == &hostile) {
            benchmark::RegisterBenchmark("BM_LabelBesideHostileSockets/kestrova", BM_Label, server)
                ->Threads(1)
                ->Iterations(20000)
                ->UseRealTime();
            continue;
        }
        const bool captioned = server->Name().starts_with("kestrova-caption");
        for (const int threads : {1, 8}) {
            if (captioned && threads == 1) continue;
            benchmark::RegisterBenchmark(("BM_Label/" + server->Name()).c_str(), BM_Label, server)
                ->Threads(threads)
                ->UseRealTime()
                ->MinTime(2.0);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
